// A photo's embedded colour profile: its thumbnail and its working copy show its colours in sRGB,
// as the web view shows the photo itself, checked against Little CMS's own conversion. A photo
// without a profile is taken as sRGB and keeps its values exactly.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "photo_db/thumbnail.h"
#include "photo_db/working_copy.h"
#include "photo_test_support.h"
#include "support/vips_start.h"

namespace velmora::photo_db {
namespace {

using testing::Bytes;
using vips::VImage;

struct CloseProfile {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct DeleteTransform {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct FreeCurve {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

Bytes saved(cmsHPROFILE handle) {
  const Profile profile(handle);
  cmsUInt32Number length = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile.get(), nullptr, &length));
  Bytes bytes(length);
  EXPECT_TRUE(cmsSaveProfileToMem(profile.get(), bytes.data(), &length));
  return bytes;
}

// An RGB profile with D65 white and these primaries.
Bytes rgb_profile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve_handle) {
  const std::unique_ptr<cmsToneCurve, FreeCurve> curve(curve_handle);
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return saved(cmsCreateRGBProfile(&d65, &primaries, curves));
}

Bytes display_p3() {
  const double srgb_curve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return rgb_profile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                     cmsBuildParametricToneCurve(nullptr, 4, srgb_curve));
}

Bytes adobe_rgb() {
  return rgb_profile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                     cmsBuildGamma(nullptr, 563.0 / 256.0));
}

Bytes srgb() {
  return saved(cmsCreate_sRGBProfile());
}

Bytes cmyk_link() {
  return saved(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
}

constexpr int kWidth = 1800, kHeight = 1200;
// Flat patches of saturated and mid colours, 300 x 300 pixels each, which a resample leaves alone
// in their middles; the bottom row of patches is a ramp of greys.
const std::vector<std::vector<double>> kPatches = {
    {230, 30, 30},   {30, 220, 40}, {30, 40, 230},   {128, 80, 200},  {200, 150, 40},  {60, 180, 190},
    {250, 250, 250}, {5, 5, 5},     {180, 120, 110}, {90, 140, 60},   {240, 200, 220}, {20, 60, 120},
    {32, 32, 32},    {64, 64, 64},  {96, 96, 96},    {160, 160, 160}, {192, 192, 192}, {224, 224, 224}};

VImage patches() {
  const VImage xyz = VImage::xyz(kWidth, kHeight);
  const VImage index = (xyz.extract_band(0) / 300).floor() + (xyz.extract_band(1) / 400).floor() * 6;
  VImage image = VImage::black(kWidth, kHeight, VImage::option()->set("bands", 3));
  for (std::size_t i = 0; i < kPatches.size(); ++i)
    image = (index == double(i)).ifthenelse(kPatches[i], image);
  return image.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The patches with `profile` embedded (their values unchanged), optionally with a clear top-left
// patch, in `format`, brought to `scale` of their size (each patch stays flat).
Bytes photo(const std::optional<Bytes>& profile, const std::string& format, bool alpha, double scale = 1.0) {
  VImage image = patches();
  if (alpha) {
    const VImage xyz = VImage::xyz(kWidth, kHeight);
    const VImage clear = (xyz.extract_band(0) < 300) & (xyz.extract_band(1) < 400);
    image = image.bandjoin(clear.ifthenelse(0.0, 255.0).cast(VIPS_FORMAT_UCHAR))
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  }
  if (scale != 1.0) image = image.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_NEAREST));
  image = image.copy();
  if (profile)
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile->data(), profile->size());
  void* buffer = nullptr;
  std::size_t length = 0;
  if (format == "jpg") {
    image.write_to_buffer(".jpg", &buffer, &length,
                          VImage::option()->set("Q", 95)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
  } else {
    image.write_to_buffer(".png", &buffer, &length);
  }
  Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
  g_free(buffer);
  return bytes;
}

// The photo's decoded values as stored, and Little CMS's conversion of them to sRGB.
struct Reference {
  Bytes stored;
  Bytes srgb;
};

Reference reference(const Bytes& file, const std::optional<Bytes>& profile) {
  VImage decoded = VImage::new_from_buffer(file.data(), file.size(), "");
  decoded = decoded.extract_band(0, VImage::option()->set("n", 3));
  std::size_t length = 0;
  void* pixels = decoded.write_to_memory(&length);
  Reference out{{static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + length}, {}};
  g_free(pixels);
  out.srgb = out.stored;
  if (!profile) return out;
  const Profile from(cmsOpenProfileFromMem(profile->data(), static_cast<cmsUInt32Number>(profile->size())));
  const Profile to(cmsCreate_sRGBProfile());
  const std::unique_ptr<void, DeleteTransform> transform(
      cmsCreateTransform(from.get(), TYPE_RGB_8, to.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
  EXPECT_TRUE(transform);
  cmsDoTransform(transform.get(), out.stored.data(), out.srgb.data(), kWidth * kHeight);
  return out;
}

// Where pixel (x, y) of a picture `width` pixels wide, `bands` bytes a pixel, begins.
std::size_t offset(int x, int y, int width, int bands) {
  return (static_cast<std::size_t>(y) * width + x) * bands;
}

// The largest difference between a copy of the photo (`bands` a pixel, `scale` of its size) and the
// reference, in the middle of each patch (the clear patch left out).
int largest_difference(const Bytes& copy, int bands, double scale, const Bytes& expected, bool skip_first) {
  int largest = 0;
  const auto copy_width = static_cast<int>(std::lround(kWidth * scale));
  for (std::size_t i = skip_first ? 1 : 0; i < kPatches.size(); ++i) {
    const int x = static_cast<int>(i % 6) * 300 + 150, y = static_cast<int>(i / 6) * 400 + 200;
    const std::size_t at =
        offset(static_cast<int>(x * scale), static_cast<int>(y * scale), copy_width, bands);
    const std::size_t want = offset(x, y, kWidth, 3);
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(copy[at + c] - expected[want + c]));
  }
  return largest;
}

class PhotoColours : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_vips()); }
};

TEST_F(PhotoColours, ThumbnailAndWorkingCopyShowTheEmbeddedProfilesColoursInSrgb) {
  struct Case {
    std::string name;
    std::optional<Bytes> profile;
    std::string format;
    bool wide = false;  // the profile's colours reach beyond sRGB's, so the values must change
    bool alpha = false;
  };
  const std::vector<Case> cases = {
      {"no profile (jpg)", std::nullopt, "jpg"},
      {"no profile (png)", std::nullopt, "png"},
      {"sRGB (jpg)", srgb(), "jpg"},
      {"Display P3 (jpg)", display_p3(), "jpg", true},
      {"Display P3 (png)", display_p3(), "png", true},
      {"Adobe RGB (jpg)", adobe_rgb(), "jpg", true},
      {"Adobe RGB (png)", adobe_rgb(), "png", true},
      {"Display P3 with transparency (png)", display_p3(), "png", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = photo(c.profile, c.format, c.alpha);
    const Reference expected = reference(file, c.profile);
    const int bands = c.alpha ? 4 : 3;

    // The whole photo at its own size: every pixel.
    const auto whole = working_copy(file, {0, 0, kWidth, kHeight}, {kWidth, kHeight});
    ASSERT_TRUE(whole) << whole.error().text;
    ASSERT_EQ(whole->size(), offset(0, kHeight, kWidth, bands));
    int largest = 0;
    for (std::size_t p = 0; p < offset(0, kHeight, kWidth, 1); ++p) {
      if (c.alpha && (*whole)[p * 4 + 3] == 0) continue;
      for (std::size_t k = 0; k < 3; ++k)
        largest = std::max(largest, std::abs((*whole)[p * bands + k] - expected.srgb[p * 3 + k]));
    }
    EXPECT_LE(largest, c.profile ? 2 : 0) << "the working copy at full size";
    if (c.alpha) {
      EXPECT_EQ((*whole)[offset(150, 200, kWidth, 4) + 3], 0) << "the clear patch stays clear";
      EXPECT_EQ((*whole)[offset(450, 200, kWidth, 4) + 3], 255);
    }

    // Brought down to a third, and the thumbnail (1,500 pixels wide): the patches' middles.
    const auto third = working_copy(file, {0, 0, kWidth, kHeight}, {kWidth / 3, kHeight / 3});
    ASSERT_TRUE(third) << third.error().text;
    EXPECT_LE(largest_difference(*third, bands, 1.0 / 3, expected.srgb, c.alpha), c.profile ? 2 : 1)
        << "the working copy brought down";
    const auto thumbnail = make_thumbnail(file);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    ASSERT_EQ(thumbnail->size, (PixelSize{1500, 1000}));
    EXPECT_LE(largest_difference(thumbnail->rgb, 3, 1500.0 / kWidth, expected.srgb, c.alpha),
              c.profile ? 2 : 1)
        << "the thumbnail";
    if (c.alpha) {
      EXPECT_EQ(thumbnail->rgb[offset(125, 166, 1500, 3)], 255)
          << "the thumbnail lays the clear patch on white";
    }
    if (c.wide) {
      // The conversion is real: the stored values differ from what shows.
      EXPECT_GT(largest_difference(thumbnail->rgb, 3, 1500.0 / kWidth, expected.stored, c.alpha), 8);
    }
  }
}

// A photo smaller than its thumbnail is enlarged to it: the profile's colours show all the same.
TEST_F(PhotoColours, AnEnlargedPhotoShowsTheEmbeddedProfilesColoursInSrgb) {
  for (const std::string format : {"jpg", "png"}) {
    SCOPED_TRACE(format);
    const Reference expected = reference(photo(display_p3(), format, false), display_p3());
    const auto thumbnail = make_thumbnail(photo(display_p3(), format, false, 1.0 / 3));
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    ASSERT_EQ(thumbnail->size, (PixelSize{1500, 1000}));
    EXPECT_LE(largest_difference(thumbnail->rgb, 3, 1500.0 / kWidth, expected.srgb, false), 2);
    EXPECT_GT(largest_difference(thumbnail->rgb, 3, 1500.0 / kWidth, expected.stored, false), 8);
  }
}

// A profile that does not describe the photo's colours (a printer's CMYK link on an RGB photo) is
// left aside: the photo shows as sRGB, as the web view shows it.
TEST_F(PhotoColours, AProfileOfAnotherColourSpaceIsTakenAsSrgb) {
  const Bytes file = photo(cmyk_link(), "jpg", false);
  const Reference expected = reference(file, std::nullopt);
  const auto copy = working_copy(file, {0, 0, kWidth, kHeight}, {kWidth / 3, kHeight / 3});
  ASSERT_TRUE(copy) << copy.error().text;
  EXPECT_LE(largest_difference(*copy, 3, 1.0 / 3, expected.stored, false), 1);
  const auto thumbnail = make_thumbnail(file);
  ASSERT_TRUE(thumbnail) << thumbnail.error();
  EXPECT_LE(largest_difference(thumbnail->rgb, 3, 1500.0 / kWidth, expected.stored, false), 1);
}

}  // namespace
}  // namespace velmora::photo_db
