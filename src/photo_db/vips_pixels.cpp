/*
 * Converts decoded libvips images into the pixels the photo library stores. Each converter first
 * applies any embedded colour profile through from_embedded_profile. That function removes the
 * profile from its result, so the later calls made by on_white, in_srgb8 and the to_rgb8 and
 * to_rgba8 converters return the image unchanged. pixel_bytes then computes the final image into a
 * byte vector.
 */
#include "photo_db/vips_pixels.h"

#include <string>
#include <vector>

#include "support/image_policy.h"
#include "support/log.h"

namespace velmora::photo_db {

using vips::VImage;

VImage from_embedded_profile(VImage image) {
  // Without an embedded ICC profile the image passes through as it is.
  if (image.get_typeof(VIPS_META_ICC_NAME) == 0) return image;
  VImage converted;
  try {
    // The transform is made here, so a profile Little CMS cannot use fails here, not on the pixels.
    converted =
        image.icc_transform("srgb", VImage::option()
                                        ->set("embedded", true)
                                        ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                        ->set("depth", image.format() == VIPS_FORMAT_USHORT ? 16 : 8));
  } catch (const vips::VError& error) {
    log::err("Warning: the photo's colour profile cannot be applied, its colours are taken as sRGB: " +
             image_policy::vips_error_text(error));
    // A copy is made so that removing the profile below changes a new image rather than the one
    // passed in.
    converted = image.copy();
  }
  // With the profile gone, later calls to this function leave the result unchanged.
  converted.remove(VIPS_META_ICC_NAME);
  return converted;
}

VImage on_white(VImage image) {
  if (!image.has_alpha()) return image;
  image = from_embedded_profile(image);
  const VipsInterpretation interpretation = image.interpretation();
  // 16-bit and black-and-white images keep their interpretation, so their depth and bands survive
  // the flatten.
  if (interpretation != VIPS_INTERPRETATION_RGB16 && interpretation != VIPS_INTERPRETATION_GREY16 &&
      interpretation != VIPS_INTERPRETATION_B_W && vips_colourspace_issupported(image.get_image())) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  const bool deep = image.interpretation() == VIPS_INTERPRETATION_RGB16 ||
                    image.interpretation() == VIPS_INTERPRETATION_GREY16;
  // max_alpha matches the depth, because an opaque 16-bit pixel has alpha 65535, not 255.
  const double white = deep ? 65535.0 : 255.0;
  return image.flatten(
      VImage::option()->set("background", std::vector<double>{white})->set("max_alpha", white));
}

namespace {

// The colours in 8-bit sRGB, the bands as they come.
VImage in_srgb8(VImage image) {
  image = from_embedded_profile(image);
  if (vips_colourspace_issupported(image.get_image()) && image.interpretation() != VIPS_INTERPRETATION_sRGB) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  // Any format other than 8-bit unsigned is cast to UCHAR.
  return image.format() == VIPS_FORMAT_UCHAR ? image : image.cast(VIPS_FORMAT_UCHAR);
}

}  // namespace

VImage to_rgb8(VImage image) {
  image = in_srgb8(image);
  // One or two bands, grey with or without alpha, become three copies of band 0, and any alpha
  // band is dropped.
  if (image.bands() < 3) {
    const VImage grey = image.extract_band(0);
    return VImage::bandjoin({grey, grey, grey});
  }
  // Four or more bands keep the first three, so alpha is dropped.
  if (image.bands() > 3) return image.extract_band(0, VImage::option()->set("n", 3));
  return image;
}

VImage to_rgba8(VImage image) {
  image = in_srgb8(image);
  // The last band is taken as alpha, whatever the band count.
  const VImage alpha = image.extract_band(image.bands() - 1);
  if (image.bands() < 4) {
    const VImage grey = image.extract_band(0);
    return VImage::bandjoin({grey, grey, grey, alpha});
  }
  return VImage::bandjoin({image.extract_band(0, VImage::option()->set("n", 3)), alpha});
}

std::vector<std::uint8_t> pixel_bytes(const vips::VImage& image) {
  // The vector is sized for the whole image, and writing into a memory image over that buffer
  // computes every pixel into it.
  std::vector<std::uint8_t> bytes(VIPS_IMAGE_SIZEOF_IMAGE(image.get_image()));
  image.write(vips::VImage::new_from_memory(bytes.data(), bytes.size(), image.width(), image.height(),
                                            image.bands(), image.format()));
  return bytes;
}

}  // namespace velmora::photo_db
