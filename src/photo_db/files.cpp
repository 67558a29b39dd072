/*
 * Wraps the POSIX calls the photo store needs, turning each failing call's errno into a Status or
 * Result that carries the system's error text. OutputFile owns a descriptor from create until
 * close. UnreferencedFiles unlinks the paths it collected when it is destroyed, unless keep
 * emptied the list first.
 */
#include "photo_db/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "support/file_io.h"
#include "support/text.h"

namespace velmora::photo_db {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return fail(os_error_text(errno));
  return OutputFile(std::move(fd));
}

Status OutputFile::write_all(std::span<const std::uint8_t> bytes) {
  if (const int error = velmora::write_all(fd_.get(), bytes); error != 0) return fail(os_error_text(error));
  return {};
}

Status OutputFile::close() {
  // Releasing first leaves the UniqueFd empty, so the descriptor is closed here only once; EINTR
  // counts as success.
  const int rc = ::close(fd_.release());
  if (rc != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

UnreferencedFiles::~UnreferencedFiles() {
  for (const auto& path : paths_) ::unlink(path.c_str());
}

}  // namespace velmora::photo_db
