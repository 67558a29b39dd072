#include "support/log.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

namespace velmora::log {
namespace {

constexpr std::size_t kMostPieces = 8;
// Room for a line escaped without allocating, when there is no memory for it: it is cut there.
constexpr std::size_t kStackLineBytes = 4096;

// The length of the control character that begins at `at`: 1 for C0 and DEL, 2 for C1 in UTF-8,
// 0 for any other character.
std::size_t control_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7f) return 1;
  const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0U;
  return byte == 0xc2 && next >= 0x80 && next <= 0x9f ? 2 : 0;
}

bool holds_controls(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (control_at(text, at) != 0) return true;
  }
  return false;
}

// Writes `text` through `append(part)`, its control characters as their codes (\xNN, \u00NN).
template <class Append>
void escape_into(std::string_view text, Append&& append) {
  std::size_t plain = 0;  // where the run of characters written as they came began
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto length = control_at(text, at);
    if (length == 0) continue;
    std::array<char, 8> code{};
    const auto value = static_cast<unsigned char>(text[at + length - 1]);
    std::snprintf(code.data(), code.size(), length == 1 ? "\\x%02x" : "\\u%04x", value);
    append(text.substr(plain, at - plain));
    append(std::string_view(code.data()));
    at += length - 1;
    plain = at + 1;
  }
  append(text.substr(plain));
}

// The pieces and the line break in one writev(2): the kernel has the line at once, whatever comes
// next, and nothing is allocated. A short write goes on from where it stopped.
void write_whole(int fd, std::initializer_list<std::string_view> pieces) noexcept {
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

// Every line is one line, whatever text it carries: its control characters are written as their
// codes. A line without any (nearly all) is written as it stands, without allocating.
void write_line(int fd, std::initializer_list<std::string_view> pieces) noexcept {
  if (std::ranges::none_of(pieces, holds_controls)) return write_whole(fd, pieces);
  try {
    std::string line;
    for (const auto piece : pieces) escape_into(piece, [&](std::string_view part) { line.append(part); });
    return write_whole(fd, {line});
  } catch (const std::bad_alloc&) {
    std::array<char, kStackLineBytes> line{};
    std::size_t used = 0;
    for (const auto piece : pieces) {
      escape_into(piece, [&](std::string_view part) {
        const auto taken = std::min(part.size(), line.size() - used);
        std::copy_n(part.data(), taken, line.data() + used);
        used += taken;
      });
    }
    write_whole(fd, {std::string_view(line.data(), used)});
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
  escape_into(text, [&](std::string_view part) { kept.append(part); });
  return kept;
}

}  // namespace velmora::log
