// One policy for decoding images that come from outside the program (imported and uploaded photos,
// pages sent to the printer): which formats are read, by which libvips loaders, and how large a
// picture may be before any of it is decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vips/vips8>

#include "support/result.h"

namespace velmora::image_policy {

// The largest picture decoded: 268,435,456 pixels (16384 x 16384). The largest photos real cameras
// make are about 200 million pixels (16320 x 12240 from 200-megapixel phone sensors; medium-format
// backs reach 151 million), and the page cannot draw a canvas larger than this anyway. A header
// that claims more is refused before decoding: a 35-byte GIF can claim 65535 x 65535 pixels.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{16384} * 16384;

// The most memory a decoder may hold a picture in whole, in bytes: some decode the whole picture
// before giving a row (a GIF, an interlaced PNG, a HEIF image; a progressive JPEG keeps its
// coefficients, 2 bytes a sample). Streamed pictures need no such room; held whole, the largest would take
// gigabytes though its file is a few kilobytes. 512 MiB leaves room for the rest of storing it.
inline constexpr std::uint64_t kMaxBytesDecodedWhole = std::uint64_t{512} << 20;

enum class Format { kJpeg, kPng, kGif, kWebp, kTiff, kHeif, kBmp };

struct OpenedImage {
  vips::VImage image;  // the header is read; pixels are decoded as they are asked for
  Format format;
};

// Whether the format's decoder can scale the picture down while it reads (OpenOptions::shrink),
// which spares holding it whole at its full size: JPEG and WebP.
bool shrinks_on_load(Format format);

struct OpenOptions {
  int shrink = 1;              // 2, 4 or 8: let a decoder that shrinks on load scale down while it reads
  bool random_access = false;  // rows may be read in any order (to turn the picture), not only top down
};

// Opens the bytes with the libvips loader trusted for them: JPEG, PNG, GIF, WebP, TIFF and HEIF by
// their own loaders, BMP through ImageMagick only when the bytes are a bitmap (libvips has no
// loader of its own for it). Anything else (SVG, PDF, PostScript, raw camera files, every other
// format ImageMagick would parse) is refused, and so is a picture above kMaxPixels or one its
// decoder would hold whole in more than kMaxBytesDecodedWhole. Reading is
// sequential unless asked otherwise; a JPEG whose decoder reports corrupt data (a file cut short and closed
// again, a header that claims more rows than the data holds) fails when its pixels are read, like a truncated
// file of any format. The error is a text for the operator.
Result<OpenedImage> open_image(std::span<const std::uint8_t> bytes, const OpenOptions& options = {});

// The picture's EXIF orientation, 1 (as stored) to 8; a missing or unknown value is 1.
int exif_orientation(const vips::VImage& image);

// "BM" followed by a file header and one of the known DIB header sizes; "BM" alone starts too many
// files that are no bitmap.
bool is_bitmap(std::span<const std::uint8_t> bytes);

// The libvips error buffer and the exception's text as one line; empties the buffer.
std::string vips_error_text(const vips::VError& error);

}  // namespace velmora::image_policy
