/*
 * Picks the first candidate directory that can be created and written to, probing each with a
 * small file that is removed afterwards.
 */
#include "photo_db/app_directory.h"

#include <fstream>
#include <string>

namespace velmora::photo_db {
namespace {

namespace fs = std::filesystem;

bool can_write_in(const fs::path& directory) {
  const fs::path probe = directory / ".test_write";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!(out << "test") || !out.flush()) return false;
  }
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

}  // namespace

Result<fs::path> choose_writable_directory(std::span<const Result<fs::path>> candidates) {
  std::string last_error;
  for (const auto& candidate : candidates) {
    if (!candidate) {
      last_error = candidate.error();
      continue;
    }
    std::error_code error;
    fs::create_directories(*candidate, error);
    // Create or write failures leave last_error as it was, so only a candidate that failed to
    // resolve names the error.
    if (error || !can_write_in(*candidate)) continue;
    return *candidate;
  }
  return fail(std::move(last_error));
}

}  // namespace velmora::photo_db
