#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/result.h"

namespace velmora {

// The whole file, or the operating system's text for why it cannot be read ("Is a directory").
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// The whole file, or the errno value of why it cannot be read.
Result<std::vector<std::uint8_t>, int> read_file_bytes_or_errno(const std::filesystem::path& path);

}  // namespace velmora
