// The web view decodes JPEG, PNG, GIF, WebP, AVIF and BMP, but neither TIFF nor HEIF coded with
// anything but AV1: a photo of such a kind could enter the library and never print. It is stored as
// a copy the web view decodes instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace velmora::photo_db {

struct WebViewCopy {
  std::vector<std::uint8_t> bytes;
  std::string format;  // "png" or "jpg": the stored file's extension and the photo's format
};

// Nothing when the web view decodes the bytes as they are. Otherwise the photo turned upright by its
// EXIF orientation (as its thumbnail is), in sRGB or grey, with its colour profile: a PNG when it
// has an alpha channel or more than 8 bits a sample (16 bits then), else a JPEG of quality 95
// without chroma subsampling. A 16-bit PNG above `max_size` bytes gives way to 8 bits; a copy that
// still does not fit is refused. The error is the image library's text, or the size.
Result<std::optional<WebViewCopy>> make_web_view_copy(std::span<const std::uint8_t> data,
                                                      std::uint64_t max_size);

}  // namespace velmora::photo_db
