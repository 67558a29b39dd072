// The program's commands, each written once: every commands/*.cpp gives the table rows of its own
// commands (reading the arguments, calling into the subsystem and answering the call with the
// result or the worded error), and the command table joins them.
#pragma once

#include <cstddef>
#include <span>

#include "app/dispatcher.h"

namespace velmora::app::commands {

// A command's entry and its place in the table (from 1), the order in which names are compared.
struct CommandRow {
  std::size_t place;
  CommandEntry entry;
};

// Window, platform, file, link and diagnostic commands.
std::span<const CommandRow> shell_rows();
// Printers, colour and the print job.
std::span<const CommandRow> printing_rows();
// The upload server.
std::span<const CommandRow> server_rows();
// The photo library and its catalogues.
std::span<const CommandRow> photo_rows();

}  // namespace velmora::app::commands
