#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velmora {

// The whole file, or the operating system's text for why it cannot be read ("Is a directory").
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// The whole file, or the errno value of why it cannot be read.
Result<std::vector<std::uint8_t>, int> read_file_bytes_or_errno(const std::filesystem::path& path);

// Writes every byte to the descriptor, going on after short and interrupted writes; answers 0, or
// the errno of the write that failed.
int write_all(int fd, std::span<const std::uint8_t> bytes);
inline int write_all(int fd, std::string_view bytes) {
  return write_all(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace velmora
