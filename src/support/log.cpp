#include "support/log.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace velmora::log {
namespace {

constexpr std::size_t kMostPieces = 8;

// The pieces and the line break in one writev(2): the kernel has the line at once, whatever comes
// next, and nothing is allocated. A short write goes on from where it stopped.
void write_line(int fd, std::initializer_list<std::string_view> pieces) noexcept {
  std::array<iovec, kMostPieces + 1> parts{};
  std::size_t count = 0;
  for (const auto piece : pieces) {
    if (count == kMostPieces) break;
    parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  static constexpr char kBreak = '\n';
  parts[count++] = {const_cast<char*>(&kBreak), 1};
  iovec* next = parts.data();
  while (count > 0) {
    const auto written = ::writev(fd, next, static_cast<int>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    auto done = static_cast<std::size_t>(written);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

}  // namespace

void out(std::string_view line) noexcept {
  write_line(STDOUT_FILENO, {line});
}

void err(std::string_view line) noexcept {
  write_line(STDERR_FILENO, {line});
}

void err(std::initializer_list<std::string_view> pieces) noexcept {
  write_line(STDERR_FILENO, pieces);
}

std::string escaped(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0U;
    std::array<char, 8> code{};
    if (byte < 0x20 || byte == 0x7f) {
      std::snprintf(code.data(), code.size(), "\\x%02x", byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // a C1 control in UTF-8
      std::snprintf(code.data(), code.size(), "\\u%04x", next);
      ++at;
    } else {
      kept.push_back(text[at]);
      continue;
    }
    kept.append(code.data());
  }
  return kept;
}

}  // namespace velmora::log
