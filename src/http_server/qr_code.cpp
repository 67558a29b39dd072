/*
 * Turns text, typically the upload address built by upload_address_text from the LAN address
 * lan_address finds, into a QR symbol shown as a base64 PNG data URL. qr_segments splits the text
 * into numeric, alphanumeric and byte runs and merges neighbours while that costs no more bits.
 * encode turns those runs into library segments and tries each version group in turn, because the
 * character-count widths differ between groups. The symbol's modules are drawn as greyscale pixels
 * and encoded with spng.
 */
#include "http_server/qr_code.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spng.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <qrcodegen.hpp>

#include "support/base64.h"
#include "support/unique_fd.h"

namespace velmora::http_server {
namespace {

constexpr int kPixelsPerModule = 8;
constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

SegmentMode narrowest_mode(char c) {
  if (c >= '0' && c <= '9') return SegmentMode::kNumeric;
  if (kAlphanumeric.find(c) != std::string_view::npos) return SegmentMode::kAlphanumeric;
  return SegmentMode::kByte;
}

// The version groups of the QR standard, each with its own character-count widths.
constexpr std::array<std::array<int, 2>, 3> kVersionGroups = {{{1, 9}, {10, 26}, {27, 40}}};

// Rows are indexed by the mode's numeric value and columns by version group, so versions 1, 10 and
// 27 fall in columns 0, 1 and 2; row 2 is the byte width, 8 bits up to version 9 and 16 after.
int count_bits(SegmentMode mode, int version) {
  const int group = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  constexpr int widths[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
  return widths[static_cast<int>(mode)][group];
}

// A 4-bit mode indicator, the count field, then the data. Numeric "12345" at version 1 gives 10 +
// 7 = 17 data bits, so 4 + 10 + 17 = 31.
std::size_t segment_bits(const TextSegment& segment, int version) {
  const auto n = segment.text.size();
  std::size_t data = 0;
  switch (segment.mode) {
    case SegmentMode::kNumeric:
      data = 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0);
      break;
    case SegmentMode::kAlphanumeric:
      data = 11 * (n / 2) + 6 * (n % 2);
      break;
    case SegmentMode::kByte:
      data = 8 * n;
      break;
  }
  return 4 + static_cast<std::size_t>(count_bits(segment.mode, version)) + data;
}

qrcodegen::QrSegment to_library_segment(const TextSegment& segment) {
  switch (segment.mode) {
    case SegmentMode::kNumeric:
      return qrcodegen::QrSegment::makeNumeric(segment.text.c_str());
    case SegmentMode::kAlphanumeric:
      return qrcodegen::QrSegment::makeAlphanumeric(segment.text.c_str());
    case SegmentMode::kByte:
      break;
  }
  return qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(segment.text.begin(), segment.text.end()));
}

// The symbol at level M in the smallest version that holds the text, or the encoder's refusal.
Result<qrcodegen::QrCode> encode(std::string_view text) {
  std::string refusal;
  // Segments are measured at the group's first version, which is exact for every version in the
  // group. A length_error means the text does not fit that group, so the next is tried; only the
  // last refusal is reported.
  for (const auto& [first, last] : kVersionGroups) {
    std::vector<qrcodegen::QrSegment> segments;
    for (const auto& segment : qr_segments(text, first)) segments.push_back(to_library_segment(segment));
    try {
      return qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, first, last, -1,
                                               false);
    } catch (const std::length_error& error) {
      refusal = error.what();
    }
  }
  return fail(refusal);
}

struct SpngContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
struct MallocFree {
  void operator()(void* memory) const { std::free(memory); }
};

// Eight bits per pixel, one byte per pixel, so pixels must hold side × side bytes; spng hands back
// a malloc'd buffer, which png frees on every return path.
Result<std::string> encode_grey_png(const std::vector<std::uint8_t>& pixels, std::uint32_t side) {
  const std::unique_ptr<spng_ctx, SpngContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) return fail("out of memory");
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = side;
  header.height = side;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  int error = spng_set_ihdr(context.get(), &header);
  if (error == 0) {
    error =
        spng_encode_image(context.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  if (error != 0) return fail(spng_strerror(error));
  std::size_t size = 0;
  const std::unique_ptr<void, MallocFree> png(spng_get_png_buffer(context.get(), &size, &error));
  if (!png) return fail(spng_strerror(error));
  return std::string(static_cast<const char*>(png.get()), size);
}

}  // namespace

// Connecting a UDP socket sends no packet, but it makes the kernel choose a route and a source
// address, which getsockname then reads. Any failed step, including an unparsable probe address,
// gives "localhost".
std::string lan_address(std::string_view probe_address) {
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return "localhost";
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(80);
  const std::string probe_text(probe_address);
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, probe_text.c_str(), &probe.sin_addr) != 1 ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&probe), sizeof(probe)) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      !::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text))) {
    return "localhost";
  }
  return text;
}

std::string upload_address_text(std::string_view address, std::string_view key, std::uint16_t port) {
  return "http://" + std::string(address) + ":" + std::to_string(port) + "/?key=" + std::string(key);
}

std::vector<TextSegment> qr_segments(std::string_view text, int version) {
  std::vector<TextSegment> segments;
  for (const char c : text) {
    const auto mode = narrowest_mode(c);
    if (segments.empty() || segments.back().mode != mode) segments.push_back({mode, {}});
    segments.back().text.push_back(c);
  }
  // Merge a neighbouring pair into the wider mode of the two while that saves bits.
  for (bool merged = true; merged;) {
    merged = false;
    // "A1" starts as alphanumeric "A" (4 + 9 + 6 = 19 bits) and numeric "1" (4 + 10 + 4 = 18). As
    // one alphanumeric segment it costs 4 + 9 + 11 = 24, at most 37, so the two merge. Ties merge
    // too. The outer loop repeats until a whole pass merges nothing.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      TextSegment joined{std::max(segments[i].mode, segments[i + 1].mode),
                         segments[i].text + segments[i + 1].text};
      if (segment_bits(joined, version) <=
          segment_bits(segments[i], version) + segment_bits(segments[i + 1], version)) {
        segments[i] = std::move(joined);
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        merged = true;
      }
    }
  }
  return segments;
}

Result<std::string> qr_code_data_url(std::string_view text) {
  const auto code = encode(text);
  if (!code) return fail("Failed to generate QR code: " + code.error());
  const int modules = code->getSize();
  const auto side = static_cast<std::uint32_t>(modules * kPixelsPerModule);
  // Every pixel starts white (255); only dark modules are blacked out below, one
  // kPixelsPerModule-wide row at a time. A 21-module symbol gives a 168-pixel side.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 255);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (!code->getModule(x, y)) continue;
      for (int row = 0; row < kPixelsPerModule; ++row) {
        const auto start = (static_cast<std::size_t>(y * kPixelsPerModule + row) * side) +
                           static_cast<std::size_t>(x * kPixelsPerModule);
        std::memset(pixels.data() + start, 0, kPixelsPerModule);
      }
    }
  }
  const auto png = encode_grey_png(pixels, side);
  if (!png) return fail("Failed to encode PNG: " + png.error());
  return "data:image/png;base64," + base64::encode(*png);
}

}  // namespace velmora::http_server
