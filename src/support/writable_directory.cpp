/*
 * Picks the first candidate directory that can be created and written to, checked by writing a
 * small probe file and then removing it; `choose_writable_directory` tries each resolved candidate
 * in order through `can_create_and_write`.
 */
#include "support/writable_directory.h"

#include <fstream>
#include <string>

namespace velmora {
namespace fs = std::filesystem;

bool can_create_and_write(const fs::path& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return false;
  const fs::path probe = directory / ".test_write";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!(out << "test") || !out.flush()) return false;
  }
  std::error_code ignored;
  // The probe has already been written, so a failure to remove it does not make the directory
  // count as unwritable.
  fs::remove(probe, ignored);
  return true;
}

Result<fs::path> choose_writable_directory(std::span<const Result<fs::path>> candidates) {
  std::string last_error;
  for (const auto& candidate : candidates) {
    if (!candidate) {
      last_error = candidate.error();
      continue;
    }
    if (can_create_and_write(*candidate)) return *candidate;
  }
  return fail(std::move(last_error));
}

}  // namespace velmora
