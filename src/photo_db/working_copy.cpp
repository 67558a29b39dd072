/*
 * Cuts a rectangle, given in the upright photo as shown, out of the stored pixels and resamples it
 * to the page's size as raw 8-bit RGB or RGBA bytes. working_copy opens the photo once and hands
 * it to copy_of, which checks the request (fits_any_photo, then the shown bounds), maps the
 * rectangle's corners into the stored orientation and, for a JPEG, reopens the data scaled down
 * while decoding. Cutting and resizing happen in the stored orientation, so only the small result
 * is turned upright. Failures are split into kDoesNotFit for the request and kUnreadable for the
 * photo or the image library.
 */
#include "photo_db/working_copy.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "photo_db/vips_pixels.h"
#include "support/image_policy.h"

namespace velmora::photo_db {
namespace {

using vips::VImage;

// Orientations 5 to 8 swap the axes, so the shown photo's width is the stored height.
bool turns_a_quarter(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// The rectangle in stored pixels, as fractional coordinates: (x0, y0) is its top-left corner and
// (x1, y1) its bottom-right.
struct Corners {
  double x0, y0, x1, y1;
};

// Where a point of the shown photo lies in the stored one (stored size w x h), for each EXIF
// orientation: the inverse of what turning the photo upright does.
std::pair<double, double> stored_point(int orientation, double x, double y, double w, double h) {
  switch (orientation) {
    case 2:
      return {w - x, y};
    case 3:
      return {w - x, h - y};
    case 4:
      return {x, h - y};
    case 5:
      return {y, x};
    case 6:
      return {y, h - x};
    case 7:
      return {w - y, h - x};
    case 8:
      return {w - y, x};
    default:
      return {x, y};
  }
}

// Example: orientation 6, stored 4000x3000, rect x 100, y 200, 300x400: corner (100, 200) maps to
// (200, 2900) and (400, 600) to (600, 2600), so min and max give 200..600 by 2600..2900, a
// transposed 400x300 rectangle.
Corners stored_rect(int orientation, PhotoRect rect, PixelSize stored) {
  const auto [ax, ay] = stored_point(orientation, rect.x, rect.y, stored.width, stored.height);
  const auto [bx, by] =
      stored_point(orientation, rect.x + rect.width, rect.y + rect.height, stored.width, stored.height);
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// The largest shrink-on-load factor that still leaves the rectangle at least `size` each way.
int jpeg_shrink_for(double width, double height, PixelSize size) {
  // Example: a 4000x3000 stored rectangle with a 600x400 target: 4000 / 8 = 500 is too narrow,
  // 4000 / 4 = 1000 and 3000 / 4 = 750 both fit, so 4.
  for (const int shrink : {8, 4, 2}) {
    if (width / shrink >= size.width && height / shrink >= size.height) return shrink;
  }
  return 1;
}

WorkingCopyError does_not_fit(std::string text) {
  return {WorkingCopyError::Kind::kDoesNotFit, std::move(text)};
}

WorkingCopyError unreadable(std::string text) {
  return {WorkingCopyError::Kind::kUnreadable, std::move(text)};
}

Result<std::vector<std::uint8_t>, WorkingCopyError> copy_of(std::span<const std::uint8_t> data,
                                                            const image_policy::OpenedImage& opened,
                                                            PhotoRect rect, PixelSize size) {
  const int orientation = image_policy::exif_orientation(opened.image);
  const PixelSize stored{opened.image.width(), opened.image.height()};
  // The bounds check below uses this size, the one shown_photo reports.
  const PixelSize shown = turns_a_quarter(orientation) ? PixelSize{stored.height, stored.width} : stored;
  // The photo-independent checks come first and are reported as the asker's fault.
  if (auto fits = fits_any_photo(rect, size); !fits) return fail(does_not_fit(std::move(fits).error()));
  if (rect.x + rect.width > shown.width || rect.y + rect.height > shown.height)
    return fail(does_not_fit("The rectangle does not lie within the photo of " + std::to_string(shown.width) +
                             "x" + std::to_string(shown.height) + " pixels"));

  // Everything happens in the stored orientation; the small result is turned upright at the end.
  const Corners corners = stored_rect(orientation, rect, stored);
  // The target is turned with the axes, so that after the final turn it becomes `size` again.
  const PixelSize target = turns_a_quarter(orientation) ? PixelSize{size.height, size.width} : size;
  VImage image = opened.image;
  if (opened.format == image_policy::Format::kJpeg) {
    if (const int shrink = jpeg_shrink_for(corners.x1 - corners.x0, corners.y1 - corners.y0, target);
        shrink > 1) {
      // The whole photo is opened again with the decoder scaling it down.
      auto shrunk = image_policy::open_image(data, {.shrink = shrink});
      if (!shrunk) return fail(unreadable(std::move(shrunk).error()));
      image = shrunk->image;
    }
  }
  // With a 4-times shrink of a 4000-pixel-wide photo to 1000 pixels, sx is 0.25 and the stored
  // corners scale by it.
  const double sx = static_cast<double>(image.width()) / stored.width;
  const double sy = static_cast<double>(image.height()) / stored.height;
  // Outer corners are floored and inner ones ceiled so the piece covers the whole rectangle; the
  // clamps keep it inside the image and at least one pixel each way even when scaled corners round
  // past an edge.
  const int left = std::clamp(static_cast<int>(std::floor(corners.x0 * sx)), 0, image.width() - 1);
  const int top = std::clamp(static_cast<int>(std::floor(corners.y0 * sy)), 0, image.height() - 1);
  const int right = std::clamp(static_cast<int>(std::ceil(corners.x1 * sx)), left + 1, image.width());
  const int bottom = std::clamp(static_cast<int>(std::ceil(corners.y1 * sy)), top + 1, image.height());
  VImage piece = image.extract_area(left, top, right - left, bottom - top);
  if (piece.width() != target.width || piece.height() != target.height) {
    const double hscale = static_cast<double>(target.width) / piece.width();
    const auto vscale = VImage::option()->set("vscale", static_cast<double>(target.height) / piece.height());
    // Premultiplying keeps transparent pixels from bleeding colour into their neighbours;
    // unpremultiplying gives fractional samples, which are rounded and cast back to the piece's
    // own format.
    piece = piece.has_alpha()
                ? piece.premultiply().resize(hscale, vscale).unpremultiply().rint().cast(piece.format())
                : piece.resize(hscale, vscale);
  }
  piece = piece.has_alpha() ? to_rgba8(piece) : to_rgb8(piece);
  if (orientation != 1) {
    // The small piece is rendered to memory first, so turning it, which reads out of order, does
    // not rerun the decode and resize.
    piece = piece.copy_memory();
    piece.set(VIPS_META_ORIENTATION, orientation);
    piece = piece.autorot();
  }
  // A resize may land a pixel off its target; the page gets exactly the size it asked for.
  if (piece.width() != size.width || piece.height() != size.height) {
    // Only a piece short of the size needs this; the missing edge repeats the neighbouring pixels.
    piece = piece.embed(0, 0, size.width, size.height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return pixel_bytes(piece);
}

}  // namespace

// Reads only what opening gives, with the size turned for quarter-turn orientations as copy_of
// turns it.
Result<ShownPhoto> shown_photo(std::span<const std::uint8_t> data) {
  auto opened = image_policy::open_image(data);
  if (!opened) return fail(std::move(opened).error());
  const PixelSize stored{opened->image.width(), opened->image.height()};
  return ShownPhoto{turns_a_quarter(image_policy::exif_orientation(opened->image))
                        ? PixelSize{stored.height, stored.width}
                        : stored,
                    opened->image.has_alpha()};
}

// Checks only what holds for every photo; the upper bounds against the actual photo are checked in
// copy_of.
Status fits_any_photo(PhotoRect rect, PixelSize size) {
  if (rect.width < 1 || rect.height < 1 || rect.x < 0 || rect.y < 0)
    return fail("The rectangle must lie within the photo and be at least one pixel each way");
  if (size.width < 1 || size.height < 1 || size.width > rect.width || size.height > rect.height)
    return fail("The working copy must be at least one pixel and no larger than its rectangle");
  return {};
}

Result<std::vector<std::uint8_t>, WorkingCopyError> working_copy(std::span<const std::uint8_t> data,
                                                                 PhotoRect rect, PixelSize size) {
  auto opened = image_policy::open_image(data);
  if (!opened) return fail(unreadable(std::move(opened).error()));
  // Library errors raised anywhere in the pipeline become kUnreadable, as do opening failures
  // above.
  try {
    return copy_of(data, *opened, rect, size);
  } catch (const vips::VError& error) {
    return fail(unreadable(image_policy::vips_error_text(error)));
  }
}

}  // namespace velmora::photo_db
