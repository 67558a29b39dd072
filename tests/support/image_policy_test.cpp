// The one decoding policy, as the print path meets it: the same formats, loaders and pixel limit
// as the photo library (whose own tests store the photos).
#include "support/image_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "photo_test_support.h"
#include "printing/image.h"

namespace velmora {
namespace {

using testing::Bytes;

Bytes bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The page as the print path reads it: the header first, then every row, where damage shows.
Result<std::uint32_t> decode_whole_page(const Bytes& bytes) {
  auto page = printing::decode_image(bytes);
  if (!page) return fail(std::move(page).error());
  printing::Image band;
  band.width = page->width();
  band.height = page->height();
  band.layout = page->layout();
  const std::size_t size = band.pixel_count() * printing::bytes_per_pixel(band.layout);
  auto pixels = printing::PixelBuffer::allocate(size, size);
  if (!pixels) return fail(std::move(pixels).error());
  band.pixels = std::move(*pixels);
  if (auto decoded = page->decode_rows(band); !decoded) return fail(std::move(decoded).error());
  return page->height();
}

TEST(ImagePolicy, OpensTheSixPhotoFormatsByTheirOwnLoaders) {
  using image_policy::Format;
  const struct {
    std::string_view format;
    Format expected;
  } cases[] = {{"jpg", Format::kJpeg},  {"png", Format::kPng},  {"gif", Format::kGif},
               {"webp", Format::kWebp}, {"tif", Format::kTiff}, {"bmp", Format::kBmp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const Bytes image = testing::make_image(c.format, 64, 48);
    auto opened = image_policy::open_image(image);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->format, c.expected);
    EXPECT_EQ(opened->image.width(), 64);
    auto height = decode_whole_page(image);
    ASSERT_TRUE(height) << height.error();
    EXPECT_EQ(*height, 48u);
  }
}

// The print path refuses what the library refuses: formats libvips does not trust with outside
// bytes, pictures above the limit, and damaged JPEGs.
TEST(ImagePolicy, ThePrintPathRefusesWhatTheLibraryRefuses) {
  const struct {
    std::string_view what;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"SVG", bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)"),
       "VipsForeignLoad: buffer is not in a known format"},
      {"PDF", bytes_of("%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n"),
       "VipsForeignLoad: buffer is not in a known format"},
      {"PostScript", bytes_of("%!PS-Adobe-3.0\n0 0 moveto showpage\n"),
       "VipsForeignLoad: buffer is not in a known format"},
      {"PPM", bytes_of("P6\n1 1\n255\n\x01\x02\x03"), "VipsForeignLoad: buffer is not in a known format"},
      {"BM alone", bytes_of("BMxy"), "VipsForeignLoad: buffer is not in a known format"},
      {"GIF bomb", testing::make_hostile_image("gif-bomb"),
       "The image is too large: 65535x65535 pixels, more than 268435456"},
      {"JPEG bomb", testing::make_hostile_image("jpeg-bomb"),
       "The image is too large: 30000x30000 pixels, more than 268435456"},
      {"PNG bomb", testing::make_hostile_image("png-bomb"),
       "The image is too large: 100000x100000 pixels, more than 268435456"},
      {"JPEG cut and closed", testing::make_hostile_image("jpeg-cut-and-closed"), ""},
      {"JPEG taller than its data", testing::make_hostile_image("jpeg-taller-than-data"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = decode_whole_page(c.bytes);
    ASSERT_FALSE(page);
    if (!c.error.empty()) {
      EXPECT_EQ(page.error(), c.error);
    } else {
      EXPECT_NE(page.error().find("Corrupt JPEG data"), std::string::npos) << page.error();
    }
  }
}

// A picture its decoder holds whole is refused, from its header, when that whole would be too large
// to hold; a streamed one of the same size is not, nor is a held one within the room.
TEST(ImagePolicy, PicturesTheirDecoderHoldsWholeAreRefusedAboveTheRoomForThem) {
  const struct {
    std::string_view kind;
    int width, height;
    std::string error;  // empty: opened
  } cases[] = {
      {"gif", 16000, 16000,
       "The GIF is too large: 16000x16000 pixels, decoded whole in 2048000000 bytes, more than 536870912"},
      {"gif", 8192, 8192, ""},  // 8 bytes a pixel, just within
      {"interlaced-png", 16384, 16384,
       "The interlaced PNG is too large: 16384x16384 pixels, decoded whole in 805306368 bytes, more than "
       "536870912"},
      {"interlaced-png", 8192, 8192, ""},
      {"png", 16384, 16384, ""},
      // 4:2:0: the two chroma components take a quarter each, 2 bytes a coefficient.
      {"progressive-jpg", 16384, 16384,
       "The progressive JPEG is too large: 16384x16384 pixels, decoded whole in 805306368 bytes, more than "
       "536870912"},
      {"progressive-jpg", 13000, 13000, ""},
      {"jpg", 16384, 16384, ""},
      {"heic", 16384, 16384,
       "The HEIF image is too large: 16384x16384 pixels, decoded whole in 2147483648 bytes, more than "
       "536870912"},
      {"heic", 8064, 6048, ""},  // a 48-megapixel phone's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width));
    auto opened = image_policy::open_image(testing::make_image_claiming(c.kind, c.width, c.height));
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace velmora
