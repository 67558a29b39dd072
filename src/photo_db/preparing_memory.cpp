#include "photo_db/preparing_memory.h"

#include <vips/vips8>

#include "photo_db/thumbnail.h"
#include "support/image_policy.h"

namespace velmora::photo_db {
namespace {

using image_policy::Format;

bool is_interlaced(const vips::VImage& image) {
  return image.get_typeof("interlaced") != 0 && image.get_int("interlaced") != 0;
}

// What storing a picture holds for each pixel it decodes, from the peaks of the largest pictures of
// each kind stored alone: a streamed PNG 1.7 bytes a pixel of its 3, a 16-bit TIFF with its web
// view copy 11.6 of 6, a WebP decoded at a quarter 12 of 3, a 12-megapixel HEIF image 28 of 3, a
// GIF 6.3 whatever its bands (it decodes into RGBA).
std::uint64_t bytes_per_pixel(const vips::VImage& image, Format format) {
  const auto own = static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_PEL(image.get_image()));
  switch (format) {
    case Format::kPng:
      return is_interlaced(image) ? 2 * own : own;
    case Format::kGif:
      return 8;
    case Format::kWebp:
    case Format::kBmp:
      return 4 * own;
    case Format::kHeif:
      return 10 * own;
    case Format::kJpeg:  // the shrunk picture and the resampler's copy; a progressive one's
                         // coefficients instead, 2 bytes a sample at the full size
    case Format::kTiff:  // the decoded rows and the web view's copy
      return 2 * own;
  }
  return 2 * own;
}

}  // namespace

std::uint64_t memory_to_prepare(std::span<const std::uint8_t> data) {
  const auto opened = image_policy::open_image(data);
  if (!opened) return data.size();
  const vips::VImage& image = opened->image;
  const bool progressive = opened->format == Format::kJpeg && is_interlaced(image);
  const int shrink =
      image_policy::shrinks_on_load(opened->format) && !progressive
          ? thumbnail_shrink_on_load({image.width(), image.height()}, image_policy::exif_orientation(image))
          : 1;
  const auto side = [shrink](int pixels) {
    return static_cast<std::uint64_t>((pixels + shrink - 1) / shrink);
  };
  const std::uint64_t decoded = side(image.width()) * side(image.height());
  return data.size() + decoded * bytes_per_pixel(image, opened->format);
}

}  // namespace velmora::photo_db
