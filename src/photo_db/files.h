// The file operations of the photo store and its upkeep, with the operating system's error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "support/result.h"
#include "support/unique_fd.h"

namespace velmora::photo_db {

// Where a photo's files wait for their row: the photos folder's ".incoming".
inline std::filesystem::path incoming_dir_of(const std::filesystem::path& photos_dir) {
  return photos_dir / ".incoming";
}

// A file opened for writing (created or emptied); closed when it goes.
class OutputFile {
 public:
  static Result<OutputFile> create(const std::filesystem::path& path);

  Status write_all(std::span<const std::uint8_t> bytes);
  // Closes the file, reporting what the last write-back said.
  Status close();

 private:
  explicit OutputFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Gives a file a new name in the same file system, replacing any file of that name.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one file: a missing file is an error too.
Status remove_file(const std::filesystem::path& path);

// The file's size when a metadata query on the path succeeds (symbolic links followed).
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path);

// Files just written that no row points to yet: removed when this goes, unless kept.
class UnreferencedFiles {
 public:
  UnreferencedFiles() = default;
  UnreferencedFiles(const UnreferencedFiles&) = delete;
  UnreferencedFiles& operator=(const UnreferencedFiles&) = delete;
  ~UnreferencedFiles();

  void add(std::filesystem::path path) { paths_.push_back(std::move(path)); }
  void keep() { paths_.clear(); }

 private:
  std::vector<std::filesystem::path> paths_;
};

}  // namespace velmora::photo_db
