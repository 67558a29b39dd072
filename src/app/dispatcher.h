// The command dispatcher: the table of the program's 38 commands, matched by name in table order.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/command_call.h"

namespace velmora::app {

enum class CommandKind {
  kSync,  // runs inside the dispatcher, on the event-loop thread that delivered the call
  kTask,  // runs as a task on the asynchronous runtime
};

using CommandBody = void (*)(CommandCall& call);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandBody run;
};

// Every command, in the order in which names are compared.
std::span<const CommandEntry> command_table();

// The entry of the command that has this name, compared byte for byte, or nothing.
const CommandEntry* find_command(std::string_view name);

// Runs or starts the command the call names and answers true; answers false and leaves the call
// untouched when no command has that name.
bool dispatch_command(CommandCall& call);

// The shell's answer for a name that is no command.
std::string command_not_found(std::string_view name);

}  // namespace velmora::app
