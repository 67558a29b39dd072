/*
 * Reads whole regular files under a size limit and writes whole buffers to descriptors.
 * read_regular_file does the work for both readers: it classifies the path by stat, opens it,
 * classifies it again by fstat, then reads until end of file. It reports failure as an errno
 * together with a Refusal kind; read_file_bytes turns that into a text and
 * read_file_bytes_or_errno keeps only the errno.
 */
#include "support/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/text.h"
#include "support/unique_fd.h"

namespace velmora {

namespace {

enum class Refusal { kNone, kNotRegular, kTooLarge };

struct ReadFailure {
  int error_number;
  Refusal refusal;
};

Result<std::vector<std::uint8_t>, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                                 std::uint64_t max_size) {
  const auto refused = [](Refusal why) {
    // Refusals carry an errno as well, EFBIG for size and EINVAL otherwise, which is what
    // read_file_bytes_or_errno passes on.
    return fail(ReadFailure{why == Refusal::kTooLarge ? EFBIG : EINVAL, why});
  };
  // Looked at before opening, so that opening a device has no effect at all, and again after.
  struct stat info {};
  // A failing stat is not an error here; open then reports the missing file with its own errno.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return refused(Refusal::kNotRegular);
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return fail(ReadFailure{errno, Refusal::kNone});
  if (::fstat(file.get(), &info) != 0) return fail(ReadFailure{errno, Refusal::kNone});
  // A directory passes the first check, so it is caught here as EISDIR and reaches the page as the
  // system's text.
  if (S_ISDIR(info.st_mode)) return fail(ReadFailure{EISDIR, Refusal::kNone});
  if (!S_ISREG(info.st_mode)) return refused(Refusal::kNotRegular);
  // The reported size is checked before a buffer of that size is allocated.
  if (static_cast<std::uint64_t>(info.st_size) > max_size) return refused(Refusal::kTooLarge);

  // One byte more than the file holds, so that reading up to the end needs no second buffer; a file
  // that grows while it is read is cut off at the limit.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A full buffer means the file has grown past its reported size. With max_size 100 and a
    // 50-byte file, the 51-byte buffer grows to min(51 + 65536, 101) = 101; a 101st byte is
    // refused.
    if (filled == bytes.size()) {
      if (filled > max_size) return refused(Refusal::kTooLarge);
      bytes.resize(std::min<std::uint64_t>(bytes.size() + (1 << 16), max_size + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFailure{errno, Refusal::kNone});
    }
    filled += static_cast<std::size_t>(n);
  }
  // The last read can fill the buffer up to max_size + 1 bytes, so the limit is checked again
  // after the loop.
  if (filled > max_size) return refused(Refusal::kTooLarge);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_size) {
  auto bytes = read_regular_file(path, max_size);
  if (bytes) return std::move(bytes).value();
  // Refusals become this module's own texts; only kNone goes through os_error_text.
  switch (bytes.error().refusal) {
    case Refusal::kNotRegular:
      return fail("Not a regular file");
    case Refusal::kTooLarge:
      return fail("File too large: the limit is " + std::to_string(max_size) + " bytes");
    case Refusal::kNone:
      break;
  }
  return fail(os_error_text(bytes.error().error_number));
}

Result<std::vector<std::uint8_t>, int> read_file_bytes_or_errno(const std::filesystem::path& path,
                                                                std::uint64_t max_size) {
  auto bytes = read_regular_file(path, max_size);
  if (!bytes) return fail(bytes.error().error_number);
  return std::move(bytes).value();
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write moves past the bytes already written, and the rest is written again.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace velmora
