// The page's working copy of a stored photo: the rectangle it asks for, in the photo as it is
// shown, at the size it asks for.
#include "photo_db/working_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vips/vips8>

#include "photo_test_support.h"

namespace velmora::photo_db {
namespace {

using testing::Rgb;

// The test images start libvips.
class WorkingCopyTest : public ::testing::Test {};

bool near(const std::vector<std::uint8_t>& rgb, int width, int x, int y, Rgb colour) {
  const auto at = static_cast<std::size_t>((y * width + x) * 3);
  return std::abs(rgb[at] - colour.r) < 24 && std::abs(rgb[at + 1] - colour.g) < 24 &&
         std::abs(rgb[at + 2] - colour.b) < 24;
}

// A photo stored 400 x 200, red on the left and blue on the right, shown turned by its orientation:
// the rectangle of the shown photo's first half (left, or top when turned a quarter) is one colour.
TEST_F(WorkingCopyTest, TheRectangleIsTakenFromThePhotoAsItIsShown) {
  const Rgb red{200, 40, 40}, blue{40, 40, 200};
  struct Case {
    int orientation;
    PixelSize shown;
    Rgb first_half;
  };
  for (const Case& c : {Case{1, {400, 200}, red}, Case{3, {400, 200}, blue}, Case{6, {200, 400}, red},
                        Case{8, {200, 400}, blue}}) {
    SCOPED_TRACE(c.orientation);
    const auto jpeg = testing::make_image("jpg", 400, 200, red, blue, c.orientation);
    const auto shown = shown_photo(jpeg);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->size, c.shown);
    EXPECT_FALSE(shown->alpha);
    const bool tall = c.shown.height > c.shown.width;
    // The first half, less a margin at the seam, brought down to a quarter of its size.
    const PhotoRect half = tall ? PhotoRect{0, 0, 200, 190} : PhotoRect{0, 0, 190, 200};
    const PixelSize small{half.width / 4, half.height / 4};
    const auto copy = working_copy(jpeg, half, small);
    ASSERT_TRUE(copy) << copy.error().text;
    ASSERT_EQ(copy->size(), static_cast<std::size_t>(small.width * small.height * 3));
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{small.width - 2, small.height - 2}})
      EXPECT_TRUE(near(*copy, small.width, x, y, c.first_half)) << x << "," << y;
    // The whole photo, shown upright: its far end is the other colour.
    const auto whole =
        working_copy(jpeg, {0, 0, c.shown.width, c.shown.height}, {c.shown.width / 8, c.shown.height / 8});
    ASSERT_TRUE(whole) << whole.error().text;
    const Rgb other = c.first_half.r == red.r ? blue : red;
    EXPECT_TRUE(near(*whole, c.shown.width / 8, c.shown.width / 8 - 2, c.shown.height / 8 - 2, other));
  }
}

// The rectangle as libvips takes it from the photo turned upright and resamples it to the size, as
// 8-bit RGB rows: what the working copy must be, pixel for pixel.
std::vector<std::uint8_t> libvips_copy(const testing::Bytes& photo, PhotoRect rect, PixelSize size) {
  using vips::VImage;
  VImage image = VImage::new_from_buffer(photo.data(), photo.size(), "").autorot();
  image = image.extract_area(rect.x, rect.y, rect.width, rect.height);
  if (size.width != rect.width || size.height != rect.height)
    image = image.resize(static_cast<double>(size.width) / rect.width,
                         VImage::option()->set("vscale", static_cast<double>(size.height) / rect.height));
  image = image.cast(VIPS_FORMAT_UCHAR).copy_memory();
  std::size_t length = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(image.write_to_memory(&length));
  std::vector<std::uint8_t> rows(bytes, bytes + length);
  g_free(const_cast<std::uint8_t*>(bytes));
  return rows;
}

// A photo of varied content, rectangles away from its top-left corner (one at its far corner), at
// their own size and brought down (by less than half: a JPEG brought down further is scaled while
// it is decoded, which libvips's resize does not do), upright and turned by its orientation. Each
// copy is the one libvips makes, pixel for pixel; a turned photo is resampled in its stored
// orientation, where libvips's vertical and horizontal passes round differently, so there each
// value may differ a little, where a rectangle one pixel off differs by a mean of 4 and up to 200.
TEST_F(WorkingCopyTest, TheCopyIsLibvipssCropAndResizePixelForPixel) {
  struct Photo {
    std::string_view format;
    int orientation;
  };
  struct Asked {
    PhotoRect rect;
    PixelSize size;
  };
  for (const auto& [format, orientation] :
       {Photo{"png", 1}, Photo{"jpg", 1}, Photo{"jpg", 3}, Photo{"jpg", 6}, Photo{"jpg", 8}}) {
    const auto photo = testing::make_varied_image(format, 360, 240, orientation);
    const auto shown = shown_photo(photo);
    ASSERT_TRUE(shown) << shown.error();
    const int w = shown->size.width, h = shown->size.height;
    for (const auto& [rect, size] :
         {Asked{{37, 53, 151, 97}, {151, 97}}, Asked{{37, 53, 151, 97}, {117, 80}},
          Asked{{w - 61, h - 43, 61, 43}, {61, 43}}, Asked{{1, 2, w - 1, h - 2}, {w - 40, h - 30}}}) {
      SCOPED_TRACE(std::string(format) + " orientation " + std::to_string(orientation) + ": " +
                   std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
                   "x" + std::to_string(rect.height) + " to " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const auto copy = working_copy(photo, rect, size);
      ASSERT_TRUE(copy) << copy.error().text;
      const auto expected = libvips_copy(photo, rect, size);
      ASSERT_EQ(copy->size(), expected.size());
      const bool resampled = size.width != rect.width || size.height != rect.height;
      const int allowed = resampled && orientation != 1 ? 32 : 0;
      std::size_t beyond = 0, first = copy->size();
      double total = 0;
      for (std::size_t at = 0; at < copy->size(); ++at) {
        const int difference = std::abs((*copy)[at] - expected[at]);
        total += difference;
        if (difference <= allowed) continue;
        ++beyond;
        first = std::min(first, at);
      }
      EXPECT_EQ(beyond, 0u) << "first at pixel " << first / 3 % size.width << "," << first / 3 / size.width;
      EXPECT_LT(total / copy->size(), 1.0);
    }
  }
}

// A photo with an alpha channel keeps it, in every kind of file and sample, brought down or not: the
// edits leave it alone and the page lays the photo on white last. The resample is premultiplied, so
// clear pixels lend their (black) colour to none of the opaque ones beside them.
TEST_F(WorkingCopyTest, APhotoWithAnAlphaChannelKeepsItAndBadRequestsAreRefused) {
  for (const std::string_view format : {"png", "webp", "grey-png", "png16"}) {
    SCOPED_TRACE(format);
    const auto photo = testing::make_black_on_clear(format, 80, 40);
    const auto shown = shown_photo(photo);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->alpha);
    for (const PixelSize size : {PixelSize{80, 40}, PixelSize{40, 20}}) {
      const auto copy = working_copy(photo, {0, 0, 80, 40}, size);
      ASSERT_TRUE(copy) << copy.error().text;
      ASSERT_EQ(copy->size(), static_cast<std::size_t>(size.width * size.height * 4));
      const auto pixel = [&](int x, int y) {
        return copy->data() + static_cast<std::ptrdiff_t>(y * size.width + x) * 4;
      };
      EXPECT_EQ(pixel(0, 0)[3], 0) << "a clear corner";
      const std::uint8_t* middle = pixel(size.width / 2, size.height / 2);
      EXPECT_EQ(middle[3], 255) << "the opaque middle";
      EXPECT_LE(std::max({middle[0], middle[1], middle[2]}), 2);
      // Where the resample mixes the two, the colour stays the opaque square's black.
      for (int x = 0; x < size.width; ++x) {
        const std::uint8_t* edge = pixel(x, size.height / 2);
        if (edge[3] > 0) {
          EXPECT_LE(std::max({edge[0], edge[1], edge[2]}), 2) << x;
        }
      }
    }
  }
  const auto png = testing::make_rgba_png(20, 10, {0, 0, 0}, 0);

  // What does not fit the photo is the asker's fault, told apart from a photo that cannot be read;
  // what fits no photo at all is known without one.
  using Kind = WorkingCopyError::Kind;
  struct Refused {
    PhotoRect rect;
    PixelSize size;
    bool fits_some_photo;
  };
  for (const auto& [rect, size, fits_some_photo] :
       {Refused{{0, 0, 21, 10}, {10, 5}, true}, Refused{{0, 9, 10, 2}, {5, 1}, true},
        Refused{{-1, 0, 10, 10}, {5, 5}, false}, Refused{{0, 0, 0, 10}, {0, 5}, false},
        Refused{{0, 0, 10, 10}, {11, 10}, false}, Refused{{0, 0, 10, 10}, {10, 11}, false},
        Refused{{0, 0, 10, 10}, {0, 5}, false}}) {
    SCOPED_TRACE(::testing::Message() << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
                                      << " to " << size.width << "x" << size.height);
    const auto copy = working_copy(png, rect, size);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().kind, Kind::kDoesNotFit);
    EXPECT_EQ(fits_any_photo(rect, size).ok(), fits_some_photo);
  }
  const auto not_a_photo = working_copy(testing::Bytes{'n', 'o'}, {0, 0, 1, 1}, {1, 1});
  ASSERT_FALSE(not_a_photo);
  EXPECT_EQ(not_a_photo.error().kind, Kind::kUnreadable);
}

}  // namespace
}  // namespace velmora::photo_db
