// The steps every copy of a stored photo's pixels shares (its thumbnail and the page's working
// copy), so that both show the photo alike, and as the web view shows it.
#pragma once

#include <cstdint>
#include <vector>
#include <vips/vips8>

namespace velmora::photo_db {

// The colours converted from the photo's embedded colour profile to sRGB (perceptual intent, as
// the web view converts a photo it decodes), in 8- or 16-bit samples as they were, and the profile
// dropped; the alpha channel is kept. A photo without a profile is taken as sRGB and left as it
// is; a profile that cannot be used is dropped with a warning, the colours left as they are.
vips::VImage from_embedded_profile(vips::VImage image);

// Transparent pixels laid on white, as they are shown and printed. Colours are brought to RGB
// first, where white is the largest sample value.
vips::VImage on_white(vips::VImage image);

// 8-bit RGB (the alpha channel is already gone): other colour spaces converted, grey repeated.
vips::VImage to_rgb8(vips::VImage image);

// 8-bit RGBA of an image with an alpha channel, converted as `to_rgb8` converts the colours.
vips::VImage to_rgba8(vips::VImage image);

// The image's samples, row by row, written straight into the bytes answered (no second copy).
std::vector<std::uint8_t> pixel_bytes(const vips::VImage& image);

}  // namespace velmora::photo_db
