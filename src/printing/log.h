// Where the print job writes its progress lines.
#pragma once

#include <functional>
#include <string_view>

namespace velmora::printing {

// Receives one line at a time, without its line break.
using Log = std::function<void(std::string_view line)>;

// Writes each line to standard output at once (the native side's log).
Log stdout_log();

}  // namespace velmora::printing
