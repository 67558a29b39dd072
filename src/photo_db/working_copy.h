// The page's working copy of a stored photo: a rectangle of the photo as it is shown (upright, in
// sRGB), brought down to the size the page needs, as 8-bit RGB, or RGBA for a photo with an alpha
// channel, so that the page never decodes more of a large photo than it prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "photo_db/thumbnail.h"
#include "support/result.h"

namespace velmora::photo_db {

struct PhotoRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ShownPhoto {
  PixelSize size;      // as it is shown, after its EXIF orientation
  bool alpha = false;  // it has an alpha channel, which its working copy keeps
};

// What the photo's header tells. The error is the image library's text.
Result<ShownPhoto> shown_photo(std::span<const std::uint8_t> data);

// Why no working copy was made: what was asked does not fit the photo (the asker's fault), or the
// photo cannot be read. The text is for the page.
struct WorkingCopyError {
  enum class Kind { kDoesNotFit, kUnreadable };
  Kind kind = Kind::kUnreadable;
  std::string text;
};

// Whether a working copy of `size` can be made of `rect` in any photo: a rectangle of at least one
// pixel that does not begin left of or above the photo, and a size of at least one pixel no larger
// than the rectangle each way. Tells why not, a text for the page.
Status fits_any_photo(PhotoRect rect, PixelSize size);

// The rectangle (in the shown photo's pixels, wholly inside it) resampled to `size` (as
// fits_any_photo asks): turned upright and its colours converted from its embedded colour profile
// to sRGB, as the thumbnail is made. A JPEG is scaled down while it is decoded where that leaves at
// least `size`. Answers the pixels row by row, three bytes each, or four (red, green, blue, alpha;
// resampled premultiplied, so clear pixels lend no colour) for a photo with an alpha channel: the
// edits leave the alpha alone and the photo is laid on the white page last.
Result<std::vector<std::uint8_t>, WorkingCopyError> working_copy(std::span<const std::uint8_t> data,
                                                                 PhotoRect rect, PixelSize size);

}  // namespace velmora::photo_db
