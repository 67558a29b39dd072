#include "photo_db/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vips/vips8>

#include "photo_db/vips_pixels.h"
#include "support/image_policy.h"

namespace velmora::photo_db {
namespace {

using vips::VImage;

constexpr int kBoxSide = 1500;
// libvips refuses Catmull-Rom masks much wider than this; larger reductions go in several steps.
constexpr double kMaxReductionPerStep = 256.0;
constexpr int kMaxResampleSteps = 8;

// Orientations 5 to 8 turn the photo by a quarter.
PixelSize displayed(PixelSize stored, int orientation) {
  return orientation >= 5 ? PixelSize{stored.height, stored.width} : stored;
}

// The largest shrink-on-load factor that still leaves at least twice the target each way, so that
// the last resample does the real work.
int shrink_for(PixelSize stored, PixelSize target) {
  for (const int shrink : {8, 4, 2}) {
    const int width = (stored.width + shrink - 1) / shrink, height = (stored.height + shrink - 1) / shrink;
    if (width >= 2 * target.width && height >= 2 * target.height) return shrink;
  }
  return 1;
}

Result<VImage> resample(VImage image, PixelSize target) {
  for (int step = 0; step < kMaxResampleSteps; ++step) {
    if (image.width() == target.width && image.height() == target.height) return image;
    const double hscale =
        std::max(static_cast<double>(target.width) / image.width(), 1.0 / kMaxReductionPerStep);
    const double vscale =
        std::max(static_cast<double>(target.height) / image.height(), 1.0 / kMaxReductionPerStep);
    image = image.resize(
        hscale, VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_CUBIC)->set("gap", 0.0));
  }
  return fail("resampling did not reach " + std::to_string(target.width) + "x" +
              std::to_string(target.height));
}

Result<Thumbnail> thumbnail_of(std::span<const std::uint8_t> data, const image_policy::OpenedImage& opened) {
  VImage image = opened.image;
  const bool is_jpeg = opened.format == image_policy::Format::kJpeg;
  const int orientation = image_policy::exif_orientation(image);
  const PixelSize stored{image.width(), image.height()};
  const PixelSize photo = displayed(stored, orientation);
  const PixelSize target = displayed(thumbnail_size(photo), orientation);  // in stored orientation

  // A WebP decoder holds the whole picture: at a quarter of the size it takes a sixteenth.
  if (const int shrink = image_policy::shrinks_on_load(opened.format) ? shrink_for(stored, target) : 1;
      shrink > 1) {
    auto shrunk = image_policy::open_image(data, {.shrink = shrink});
    if (!shrunk) return fail(std::move(shrunk).error());
    image = shrunk->image;
  }
  // The resampler reads through a cache that only warns about tiles that fail to decode, so a
  // damaged JPEG would come out grey in places: it is decoded (at its shrunk size) first, where
  // the decoder's complaint fails the store.
  if (is_jpeg) image = image.copy_memory();
  image = on_white(image);
  // The colour profile is applied on the smaller of the two: a small photo enlarged to 1,500
  // pixels would otherwise go through Little CMS pixel by pixel at the thumbnail's size.
  if (static_cast<std::int64_t>(image.width()) * image.height() <
      static_cast<std::int64_t>(target.width) * target.height)
    image = from_embedded_profile(image);
  auto resampled = resample(image, target);
  if (!resampled) return fail(std::move(resampled).error());

  // Computing the small image pulls every pixel of the photo through the decoder, so a damaged file
  // fails here, before anything is written. Turning needs the whole small image at hand.
  VImage thumbnail = to_rgb8(*resampled);
  if (orientation != 1) {
    thumbnail = thumbnail.copy_memory();
    thumbnail.set(VIPS_META_ORIENTATION, orientation);
    thumbnail = thumbnail.autorot();
  }
  return Thumbnail{photo, {thumbnail.width(), thumbnail.height()}, pixel_bytes(thumbnail)};
}

}  // namespace

PixelSize thumbnail_box(PixelSize photo) {
  const auto w = static_cast<float>(photo.width), h = static_cast<float>(photo.height);
  if (photo.width > photo.height) return {kBoxSide, static_cast<int>(h / w * static_cast<float>(kBoxSide))};
  return {static_cast<int>(w / h * static_cast<float>(kBoxSide)), kBoxSide};
}

PixelSize thumbnail_size(PixelSize photo) {
  const PixelSize box = thumbnail_box(photo);
  if (box == photo) return photo;
  const double ratio =
      std::min(static_cast<double>(box.width) / photo.width, static_cast<double>(box.height) / photo.height);
  const auto scaled = [ratio](int side) {
    return std::max(1, static_cast<int>(std::llround(static_cast<double>(side) * ratio)));
  };
  return {scaled(photo.width), scaled(photo.height)};
}

int thumbnail_shrink_on_load(PixelSize stored, int orientation) {
  return shrink_for(stored, displayed(thumbnail_size(displayed(stored, orientation)), orientation));
}

Result<Thumbnail> make_thumbnail(std::span<const std::uint8_t> data) {
  auto opened = image_policy::open_image(data);
  if (!opened) return fail(std::move(opened).error());
  try {
    return thumbnail_of(data, *opened);
  } catch (const vips::VError& error) {
    return fail(image_policy::vips_error_text(error));
  }
}

}  // namespace velmora::photo_db
