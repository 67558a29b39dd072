// Printer names as the page sends them.
#pragma once

#include <string>
#include <string_view>

namespace velmora::printing {

// The text without white space (any Unicode White_Space character) at either end.
std::string_view trim_white_space(std::string_view text);

// The name without trailing U+0000 characters, then trimmed.
std::string clean_printer_name(std::string_view name);

}  // namespace velmora::printing
