// Choosing the folder that holds the photo library.
#pragma once

#include <filesystem>
#include <span>

#include "support/result.h"

namespace velmora::photo_db {

// The first candidate that can be created (with its parents) and written to, probed with the file
// ".test_write". Candidates that fail are skipped silently; with none left the error is the text of
// the last candidate that could not be resolved (empty when every candidate resolved).
Result<std::filesystem::path> choose_writable_directory(
    std::span<const Result<std::filesystem::path>> candidates);

}  // namespace velmora::photo_db
