#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velmora {

// The largest file the program reads whole on behalf of the page or a sender: 256 MiB. Above the
// largest real camera photo (a 200-megapixel JPEG is under 100 MB, a 60-megapixel 8-bit TIFF about
// 180 MB), and small enough that its Base64 text (a third more) can still cross to the page.
inline constexpr std::uint64_t kMaxReadFileSize = std::uint64_t{256} << 20;

// The whole of a regular file of at most `max_size` bytes, or the text of why not: the operating
// system's ("No such file or directory", "Is a directory"), "Not a regular file" for a FIFO, a
// device or a socket, or "File too large" with the limit. The file is opened without blocking and
// never waited on, so a FIFO nobody writes to or an endless device is refused at once.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t max_size = kMaxReadFileSize);

// The same, failing with an errno value: EINVAL for a file that is not a regular one, EFBIG for one
// above `max_size`.
Result<std::vector<std::uint8_t>, int> read_file_bytes_or_errno(const std::filesystem::path& path,
                                                                std::uint64_t max_size = kMaxReadFileSize);

// Writes every byte to the descriptor, going on after short and interrupted writes; answers 0, or
// the errno of the write that failed.
int write_all(int fd, std::span<const std::uint8_t> bytes);
inline int write_all(int fd, std::string_view bytes) {
  return write_all(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace velmora
