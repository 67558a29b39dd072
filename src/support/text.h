#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for the page: its bytes, with invalid UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

// The operating system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

}  // namespace velmora
