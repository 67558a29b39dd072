// Decoding a photo and making its thumbnail with libvips.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace velmora::photo_db {

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The box a thumbnail must fit: 1500 on the longer side, the other side scaled in 32-bit floating
// point and cut to whole pixels (so a very long, thin photo gets a box 0 pixels high).
PixelSize thumbnail_box(PixelSize photo);

// The thumbnail's size: the photo's own when it equals the box, else the photo scaled to fit the
// box with its aspect ratio kept, rounded, at least 1 pixel each way.
PixelSize thumbnail_size(PixelSize photo);

// The factor a JPEG or WebP as stored (before its EXIF orientation) is shrunk by while it is
// decoded for its thumbnail; 1 for none.
int thumbnail_shrink_on_load(PixelSize stored, int orientation);

struct Thumbnail {
  PixelSize photo;                // as displayed, after its EXIF orientation
  PixelSize size;                 // of the thumbnail
  std::vector<std::uint8_t> rgb;  // 8-bit RGB, row by row
};

// Decodes the whole photo (the format judged from the bytes) and makes its thumbnail's pixels:
// turned upright by its EXIF orientation, its colours converted from its embedded colour profile
// to sRGB, transparent pixels laid on white, resampled with Catmull-Rom. The error is the image
// library's text.
Result<Thumbnail> make_thumbnail(std::span<const std::uint8_t> data);

}  // namespace velmora::photo_db
