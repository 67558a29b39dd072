// Choosing a folder the program can keep its files in: the photo library, the web view's storage.
#pragma once

#include <filesystem>
#include <span>

#include "support/result.h"

namespace velmora {

// Whether the directory can be created (with its parents) and written to, probed with the file
// ".test_write", which is removed again.
bool can_create_and_write(const std::filesystem::path& directory);

// The first candidate that can be created (with its parents) and written to, probed with the file
// ".test_write". Candidates that fail are skipped silently; with none left the error is the text of
// the last candidate that could not be resolved (empty when every candidate resolved).
Result<std::filesystem::path> choose_writable_directory(
    std::span<const Result<std::filesystem::path>> candidates);

}  // namespace velmora
