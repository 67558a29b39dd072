// The JPEG that becomes the PDF's picture, encoded from rows that arrive band by band.
#include "platform/cups/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <vector>
#include <vips/vips8>

#include "printing_fixtures.h"

namespace velmora {
namespace {

// A bitmap of blue, green, red, unused handed over `band_rows` rows at a time.
class BandedBitmap : public platform::BitmapRows {
 public:
  BandedBitmap(std::vector<std::uint8_t> bgrx, int width, int band_rows)
      : bgrx_(std::move(bgrx)), stride_(static_cast<std::size_t>(width) * 4), band_(stride_ * band_rows) {}
  std::span<const std::uint8_t> next() override {
    const std::size_t size = std::min(band_, bgrx_.size() - handed_);
    const auto band = std::span(bgrx_).subspan(handed_, size);
    handed_ += size;
    return band;
  }
  std::size_t rows_handed() const { return handed_ / stride_; }

 private:
  std::vector<std::uint8_t> bgrx_;
  std::size_t stride_;
  std::size_t band_;
  std::size_t handed_ = 0;
};

// A photo-like page as 8-bit RGB, and the same pixels in the device's order.
struct Pixels {
  vips::VImage rgb;
  std::vector<std::uint8_t> bgrx;
};

Pixels photo(int width, int height) {
  const auto page = testing::encode_photo_page(width, height);
  const auto rgb = vips::VImage::new_from_buffer(page, "").copy_memory();  // vips reads the bytes lazily
  const auto bgrx =
      rgb.extract_band(2).bandjoin(rgb.extract_band(1)).bandjoin(rgb.extract_band(0)).bandjoin(0);
  std::size_t size = 0;
  void* memory = bgrx.cast(VIPS_FORMAT_UCHAR).write_to_memory(&size);
  Pixels pixels{rgb, {static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size}};
  g_free(memory);
  return pixels;
}

// The decoded pixels of a JPEG.
std::vector<std::uint8_t> decoded(const vips::VImage& jpeg) {
  std::size_t size = 0;
  void* memory = jpeg.write_to_memory(&size);
  std::vector<std::uint8_t> pixels(static_cast<std::uint8_t*>(memory),
                                   static_cast<std::uint8_t*>(memory) + size);
  g_free(memory);
  return pixels;
}

// The picture as the PDF got it before bands: libvips at quality 95, no chroma subsampling, no metadata.
vips::VImage vips_jpeg(const vips::VImage& rgb) {
  void* data = nullptr;
  std::size_t size = 0;
  rgb.write_to_buffer(".jpg", &data, &size,
                      vips::VImage::option()
                          ->set("Q", 95)
                          ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                          ->set("strip", true));
  auto blob = vips::VImage::new_from_buffer(data, size, "");
  auto copy = blob.copy_memory();
  g_free(data);
  return copy;
}

vips::VImage loaded(const platform::cups::JpegBytes& jpeg) {
  return vips::VImage::new_from_buffer(jpeg.data.get(), jpeg.size, "").copy_memory();
}

TEST(JpegEncoder, MakesThePictureTheFormerSettingsMadeFromRowsInBands) {
  const struct {
    const char* name;
    platform::Rect area;
  } cases[] = {
      {"the whole bitmap", {0, 0, 333, 217}},
      {"an area inside it", {5, 10, 101, 50}},
  };
  const auto pixels = photo(333, 217);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BandedBitmap rows(pixels.bgrx, 333, 7);
    const auto jpeg = platform::cups::encode_jpeg(rows, 333, c.area);
    ASSERT_TRUE(jpeg) << jpeg.error();
    const auto ours = loaded(*jpeg);
    EXPECT_EQ(ours.width(), c.area.width);
    EXPECT_EQ(ours.height(), c.area.height);
    EXPECT_EQ(ours.get_string("jpeg-chroma-subsample"), std::string("4:4:4"));
    EXPECT_FALSE(ours.get_typeof("exif-data") || ours.get_typeof("icc-profile-data"));
    const auto former = vips_jpeg(pixels.rgb.extract_area(c.area.x, c.area.y, c.area.width, c.area.height));
    EXPECT_TRUE(decoded(ours) == decoded(former));
    // Rows below the area are never asked for: a band at most beyond its last row.
    EXPECT_LE(rows.rows_handed(), static_cast<std::size_t>(c.area.y + c.area.height + 6));
  }
}

TEST(JpegEncoder, FailsWhenTheRowsStopBeforeTheEndOfTheArea) {
  auto pixels = photo(64, 40).bgrx;
  pixels.resize(pixels.size() / 2);
  BandedBitmap rows(std::move(pixels), 64, 3);
  EXPECT_FALSE(platform::cups::encode_jpeg(rows, 64, {0, 0, 64, 40}));
}

}  // namespace
}  // namespace velmora
