/*
 * Classifies an image from its leading bytes and maps kinds and file names to the extensions
 * stored photos use. sniff_image_kind tries fixed signatures in turn, then the bitmap check, then
 * the rarer formats that count only as kOther. The extension helpers expect lower-case names,
 * which ascii_lower supplies.
 */
#include "photo_db/image_kind.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "support/image_policy.h"

namespace velmora::photo_db {
namespace {

constexpr std::array<std::string_view, 8> kAcceptedExtensions = {"jpg", "jpeg", "png", "bmp",
                                                                 "gif", "webp", "tif", "tiff"};

// Chars and bytes are compared as unsigned values, because literal bytes above 0x7f may be
// negative where char is signed. The size check means a four-byte match at offset 8 needs at least
// 12 bytes.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t offset = 0) {
  if (bytes.size() < offset + prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool is_other_image(std::span<const std::uint8_t> bytes) {
  // The ICO entry is built with an explicit length because its NUL bytes would otherwise end the
  // literal early.
  constexpr std::array<std::string_view, 6> kSignatures = {
      std::string_view("\x00\x00\x01\x00", 4),  // ICO
      "#?RADIANCE",                             // Radiance HDR
      "\x76\x2f\x31\x01",                       // OpenEXR
      "qoif",                                   // QOI
      "farbfeld",                               // farbfeld
      "DDS ",                                   // DirectDraw surface
  };
  if (std::ranges::any_of(kSignatures, [&](std::string_view s) { return starts_with(bytes, s); }))
    return true;
  // ISO base media with an image brand: AVIF and HEIF.
  if (starts_with(bytes, "ftyp", 4)) {
    return std::ranges::any_of(std::array<std::string_view, 4>{"avif", "avis", "heic", "mif1"},
                               [&](std::string_view brand) { return starts_with(bytes, brand, 8); });
  }
  // Netpbm: "P1" to "P7" and white space.
  return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
         (bytes[2] == ' ' || bytes[2] == '\n' || bytes[2] == '\r' || bytes[2] == '\t');
}

}  // namespace

ImageKind sniff_image_kind(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageKind::kPng;
  if (starts_with(bytes, "\xff\xd8\xff")) return ImageKind::kJpeg;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageKind::kGif;
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return ImageKind::kWebp;
  // An explicit length of 4 keeps each signature's NUL byte inside the view.
  if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
    return ImageKind::kTiff;
  }
  if (image_policy::is_bitmap(bytes)) return ImageKind::kBmp;
  if (is_other_image(bytes)) return ImageKind::kOther;
  return ImageKind::kUnknown;
}

std::string_view extension_for(ImageKind kind) {
  switch (kind) {
    case ImageKind::kPng:
      return "png";
    case ImageKind::kGif:
      return "gif";
    case ImageKind::kWebp:
      return "webp";
    case ImageKind::kTiff:
      return "tif";
    case ImageKind::kBmp:
      return "bmp";
    default:
      // Reached by kJpeg and also by kOther and kUnknown, so every kind not listed above is stored
      // as jpg.
      return "jpg";
  }
}

bool is_accepted_extension(std::string_view name) {
  // An exact, case-sensitive match: "JPG" is refused, so callers lower the name first.
  return std::ranges::find(kAcceptedExtensions, name) != kAcceptedExtensions.end();
}

std::optional<std::string> stored_extension(std::string_view name) {
  if (!is_accepted_extension(name)) return std::nullopt;
  if (name == "jpeg") return "jpg";
  if (name == "tiff") return "tif";
  return std::string(name);
}

std::optional<std::string> extension_of(std::string_view path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  // The last dot decides: "pic.tar.gz" gives "gz", and ".profile" has its dot at 0 and gives none.
  // ".." is ruled out by name, since its last dot is at 1.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters change; other bytes, including those of UTF-8 sequences, pass through
    // untouched, and the locale plays no part.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace velmora::photo_db
