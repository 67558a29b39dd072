#include "support/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/text.h"
#include "support/unique_fd.h"

namespace velmora {

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  auto bytes = read_file_bytes_or_errno(path);
  if (!bytes) return fail(os_error_text(bytes.error()));
  return std::move(bytes).value();
}

Result<std::vector<std::uint8_t>, int> read_file_bytes_or_errno(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(errno);
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  // One byte more than the file holds, so that reading up to the end needs no second buffer.
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + (1 << 16));
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace velmora
