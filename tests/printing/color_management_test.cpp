// The colour stage with profiles made by Little CMS, and files that are no profile at all.
#include "printing/color_management.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::encode_page;

std::vector<std::uint8_t> pixels(const printing::Image& image) {
  return {image.pixels.bytes().begin(), image.pixels.bytes().end()};
}

// What Little CMS itself makes of these sRGB pixels with that profile.
std::vector<std::uint8_t> expected_conversion(std::vector<std::uint8_t> rgb,
                                              const std::vector<std::uint8_t>& profile) {
  // Builds the reference outside the stage: Little CMS's built-in sRGB profile to the printer
  // profile, 8-bit RGB on both sides, perceptual intent. The pixel count is bytes over three, so
  // the 12 bytes used below are 4 pixels.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE printer = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  // The output buffer is the same size as the input because both formats use three bytes a pixel.
  std::vector<std::uint8_t> out(rgb.size());
  cmsDoTransform(transform, rgb.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
  cmsDeleteTransform(transform);
  cmsCloseProfile(printer);
  cmsCloseProfile(srgb);
  return out;
}

// Each test gets its own temporary XDG root, and every profile file it writes lives under that
// root.
class ColorStage : public ::testing::Test {
 protected:
  // The stage's lines, and the page as the stage leaves it.
  std::vector<std::string> run(printing::Image& image, const std::optional<std::string>& path) {
    // The stage reports through the callback, so the lines are gathered here in the order it emits
    // them.
    std::vector<std::string> lines;
    const auto transform =
        printing::prepare_color_stage(path, [&](std::string_view line) { lines.emplace_back(line); });
    // The page is converted only when the stage hands back a transform; otherwise it stays exactly
    // as decoded.
    if (transform) transform->convert(image);
    return lines;
  }
  // Returns the full path as a string, because the stage's messages quote the path exactly as
  // given.
  std::string file(const std::string& name, std::string_view bytes) {
    const auto path = xdg_.root() / name;
    testing::write_file(path, bytes);
    return path.string();
  }
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Reads the profile's bytes as characters in place, so binary profiles and text go through the
    // same writer.
    return file(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  testing::TempXdg xdg_;
};

// The three pages are opaque RGB, RGBA with alpha 255 and RGBA with alpha 0. The first two must
// convert like the plain RGB bytes; the transparent one must convert like pure white.
TEST_F(ColorStage, ConvertsThePageWithThePrinterProfileLayingTransparencyOnWhite) {
  const auto profile = testing::make_rgb_lut_profile();
  const auto path = file("printer.icc", profile);
  const std::vector<std::uint8_t> rgb = {200, 150, 100, 200, 150, 100, 200, 150, 100, 200, 150, 100};
  const std::vector<std::uint8_t> white(12, 255);
  // If the profile were an identity, the comparisons below would pass without any conversion
  // happening.
  ASSERT_NE(expected_conversion(rgb, profile), rgb);  // the test profile really changes colours
  const struct {
    std::string page;
    // Holds a reference, so it relies on rgb and white outliving the table.
    const std::vector<std::uint8_t>& shown;
  } cases[] = {
      {encode_page(2, 2, {200, 150, 100}), rgb},
      {encode_page(2, 2, {200, 150, 100, 255}), rgb},
      {encode_page(2, 2, {200, 150, 100, 0}), white},
  };
  for (const auto& [page, shown] : cases) {
    auto image = testing::decode_whole(page);
    const auto lines = run(image, path);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Performing color conversion from sRGB to printer ICC profile: " + path,
                         "Color conversion completed successfully"}));
    // A converted page loses its alpha channel and comes out as 8-bit RGB.
    EXPECT_EQ(image.layout, printing::PixelLayout::kRgb8);
    const auto converted = pixels(image);
    EXPECT_EQ(converted, expected_conversion(shown, profile));
  }
}

// A CMYK profile loads but yields no RGB-to-RGB transform. Empty and text files fail to load, a
// directory fails with the OS error, and a missing file or empty path takes the not-found branch.
TEST_F(ColorStage, KeepsTheColoursOfThePageWhenTheProfileCannotBeUsed) {
  const auto missing = (xdg_.root() / "missing.icc").string();
  // A directory whose name ends in .icc, so only its kind makes it fail.
  fs::create_directories(xdg_.root() / "profiles.icc");
  const auto directory = (xdg_.root() / "profiles.icc").string();
  const auto conversion_failed = [](const std::string& cause) {
    return "Warning: Color conversion failed: " + cause + ". Continuing with original image.";
  };
  const struct {
    const char* name;
    std::string path;
    std::string warning;
  } cases[] = {
      {"CMYK profile", file("cmyk.icc", testing::make_cmyk_profile()),
       conversion_failed("Failed to create color transform: ObjectCreationError")},
      {"empty file", file("empty.icc", ""),
       conversion_failed("Failed to load printer ICC profile from " + (xdg_.root() / "empty.icc").string() +
                         ": other error")},
      {"text file named .icc", file("notes.icc", "this is not a colour profile\n"),
       conversion_failed("Failed to load printer ICC profile from " + (xdg_.root() / "notes.icc").string() +
                         ": other error")},
      {"directory", directory,
       conversion_failed("Failed to load printer ICC profile from " + directory +
                         ": Is a directory (os error 21)")},
      {"missing file", missing,
       "Warning: Printer ICC profile not found at " + missing + ", using original image"},
      {"empty path", "", "Warning: Printer ICC profile not found at , using original image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The RGBA page with alpha 40 shows that an unconverted page keeps both its layout and its
    // alpha bytes.
    auto image = testing::decode_whole(encode_page(3, 2, {10, 20, 30, 40}));
    const auto before = pixels(image);
    const auto lines = run(image, c.path);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Performing color conversion from sRGB to printer ICC profile: " + c.path, c.warning}));
    EXPECT_EQ(image.layout, printing::PixelLayout::kRgba8);
    EXPECT_EQ(pixels(image), before);
  }
}

// With no path at all, the stage prints one line and no "Performing" line.
TEST_F(ColorStage, SaysSoWhenNoProfileIsSet) {
  auto image = testing::decode_whole(encode_page(2, 2, {1, 2, 3}));
  EXPECT_EQ(run(image, std::nullopt),
            std::vector<std::string>{"No printer ICC profile specified, using original image"});
}

// The printer receives BGRA, so the expected first pixel is the converted RGB reversed with alpha
// 255. With the CMYK profile, the original 200,150,100 arrives unconverted as 100,150,200.
TEST_F(ColorStage, TheJobPrintsConvertedColoursAndNeverFailsBecauseOfColour) {
  const auto profile = testing::make_rgb_lut_profile();
  const auto lut = file("printer.icc", profile);
  const auto cmyk = file("cmyk.icc", testing::make_cmyk_profile());
  const auto page = testing::base64_of(encode_page(4, 4, {200, 150, 100}));
  const auto converted = expected_conversion({200, 150, 100}, profile);
  const struct {
    std::string path;
    std::vector<std::uint8_t> bgra;
  } cases[] = {
      {lut, {converted[2], converted[1], converted[0], 255}},
      {cmyk, {100, 150, 200, 255}},
  };
  for (const auto& c : cases) {
    testing::RecordingPrinters printers;
    auto settings = testing::settings_for("Photo", 10, 10);
    settings.printer_icc_path = c.path;
    const auto result = printing::print_photo(page, settings, printers, [](std::string_view) {});
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(printers.blit);
    // Only the first four bytes, one pixel, are compared; the page is a single flat colour.
    EXPECT_EQ(std::vector<std::uint8_t>(printers.blit->first_pixels.begin(),
                                        printers.blit->first_pixels.begin() + 4),
              c.bgra);
  }
}

// Converts a large photo page once, as a whole, for reference. It then prints the same page with
// the job handed to a runtime, and checks that the device got the same bytes.
TEST_F(ColorStage, TheDeviceGetsThePixelsOfOneTransformOverTheWholePage) {
  const auto profile = testing::make_rgb_lut_profile();
  const auto path = file("printer.icc", profile);
  const auto page = testing::encode_photo_page(1203, 877, 3, ".jpg");  // four bands
  auto expected = testing::decode_whole(page);
  const auto transform = printing::convert_to_printer_profile(path, [](std::string_view) {});
  // Applies the device step with the same transform to the whole decoded page in one pass, giving
  // the bytes expected after any splitting into bands.
  printing::device_step (&**transform)(expected);

  app::Runtime runtime(1, 8);
  testing::RecordingPrinters printers;
  auto settings = testing::settings_for("Photo", 10, 10);
  settings.printer_icc_path = path;
  const auto result = printing::print_photo(
      testing::base64_of(page), settings, printers, [](std::string_view) {},
      [&](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); });
  ASSERT_TRUE(result) << result.error();
  // The band count the device records for this 1203 x 877 page.
  EXPECT_EQ(printers.blit->bands, 5u);
  EXPECT_TRUE(printers.blit->bits == pixels(expected));  // byte for byte, before any encoding
}

}  // namespace
}  // namespace velmora
