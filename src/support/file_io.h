#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/result.h"

namespace velmora {

// The whole file, or the operating system's text for why it cannot be read ("Is a directory").
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace velmora
