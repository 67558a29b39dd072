// The photo store on a real database file: decoding, the stored file, the thumbnail and the row.
#include <gtest/gtest.h>

#include <array>
#include <vips/vips8>

#include "photo_db/photo_database.h"
#include "photo_db/web_view_copy.h"
#include "photo_test_support.h"
#include "support/times.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using photo_db::PhotoDatabase;
using photo_db::PhotoRecord;
using testing::Bytes;
using testing::Rgb;

class PhotoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = PhotoDatabase::open(xdg_.root() / "photos.db", photos_dir());
    ASSERT_TRUE(opened) << opened.error().text();
    database_.emplace(std::move(*opened));
  }

  fs::path photos_dir() const { return xdg_.root() / "photos"; }

  PhotoRecord add(const Bytes& bytes, std::string_view name = "photo", std::string_view format = "") {
    auto record = database_->add_photo(name, bytes, format);
    EXPECT_TRUE(record) << record.error().text();
    return record ? *record : PhotoRecord{};
  }

  std::string add_error(const Bytes& bytes) {
    auto record = database_->add_photo("bad", bytes, "jpg");
    EXPECT_FALSE(record);
    return record ? "" : record.error().text();
  }

  testing::TempXdg xdg_;
  std::optional<PhotoDatabase> database_;
};

TEST_F(PhotoStoreTest, ThumbnailFitsTheBoxOfItsLongerSide) {
  const struct {
    int width, height, thumb_width, thumb_height;
  } cases[] = {
      {800, 600, 1500, 1125},    // enlarged
      {1000, 333, 1498, 499},    // box 1500 x 499: the longer side ends short
      {1500, 1000, 1500, 1000},  // the box itself: copied, not resampled
      {2000, 2000, 1500, 1500}, {600, 900, 1000, 1500},
      {6000, 1, 1, 1},  // box 1500 x 0: at least a pixel each way
      {1, 6000, 1, 1},
  };
  for (const auto& c : cases) {
    const PhotoRecord photo = add(testing::make_image("png", c.width, c.height));
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    EXPECT_EQ(thumbnail.width, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(thumbnail.height, c.thumb_height) << c.width << "x" << c.height;
    EXPECT_EQ(thumbnail.bands, 3);
    EXPECT_EQ(photo.width, c.width);
    EXPECT_EQ(photo.height, c.height);
  }
}

TEST_F(PhotoStoreTest, ThumbnailIsABaselineQuality85JpegWithoutChromaSubsampling) {
  const PhotoRecord photo = add(testing::make_image("jpg", 3000, 2000));
  const auto segments = testing::jpeg_segments(testing::file_bytes(photo.thumbnail_path));

  ASSERT_EQ(segments.count(0xc0), 1u) << "a baseline frame";
  EXPECT_EQ(segments.count(0xc2), 0u);
  const Bytes& frame = segments.at(0xc0)[0];
  ASSERT_EQ(frame[5], 3) << "three components";
  for (int component = 0; component < 3; ++component) {
    EXPECT_EQ(frame[6 + component * 3 + 1], 0x11) << "component " << component << " sampled 1x1";
  }

  // Annex K tables scaled for quality 85 (in zig-zag order, as stored).
  constexpr std::array<int, 64> kLuminanceZigzag = {
      16, 11,  12, 14, 12, 10, 16,  14,  13,  14, 18, 17,  16,  19,  24,  40,  26, 24,  22,  22, 24, 49,
      35, 37,  29, 40, 58, 51, 61,  60,  57,  51, 56, 55,  64,  72,  92,  78,  64, 68,  87,  69, 55, 56,
      80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  std::vector<int> quant_values;
  for (const Bytes& table : segments.at(0xdb)) {
    for (std::ptrdiff_t i = 0; i < std::ssize(table); i += 65)
      quant_values.insert(quant_values.end(), table.begin() + i + 1, table.begin() + i + 65);
  }
  ASSERT_GE(quant_values.size(), 128u) << "a luminance and a chrominance table";
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(quant_values[i], std::max(1, (30 * kLuminanceZigzag[i] + 50) / 100)) << "luminance " << i;
  }
  EXPECT_EQ(quant_values[64], (30 * 17 + 50) / 100) << "chrominance DC";

  ASSERT_EQ(segments.count(0xe0), 1u) << "a JFIF header";
  const Bytes& jfif = segments.at(0xe0)[0];
  EXPECT_EQ(testing::text_of(Bytes(jfif.begin(), jfif.begin() + 5)), std::string("JFIF\0", 5));
  EXPECT_EQ((jfif[8] << 8 | jfif[9]), (jfif[10] << 8 | jfif[11])) << "square pixels";
  EXPECT_EQ(segments.count(0xe1), 0u) << "no EXIF data";
}

TEST_F(PhotoStoreTest, EveryAcceptedFormatDecodesAndIsKeptByteForByte) {
  const struct {
    std::string_view encoding, name, format, extension;
  } cases[] = {
      {"jpg", "a.jpg", "jpg", "jpg"},
      {"png", "b.png", "png", "png"},
      {"gif", "c.gif", "gif", "gif"},
      {"webp", "d.webp", "webp", "webp"},
      {"bmp", "f.bmp", "bmp", "bmp"},
      {"jpg", "g.jpeg", "JPEG", "jpg"},      // the format as given, mapped and lower-cased for the file
      {"png", "photo", "image/png", "png"},  // neither format nor name tells: the bytes do
      {"gif", "h.tar.GIF", "", "gif"},       // the name's last extension, lower-cased
      {"jpg", "i.png", "bmp", "bmp"},        // the hint wins for the name; the bytes decode as JPEG
      {"webp", "j", "", "webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const Bytes bytes = testing::make_image(c.encoding, 64, 48);
    const PhotoRecord photo = add(bytes, c.name, c.format);
    EXPECT_EQ(fs::path(photo.file_path), photos_dir() / (photo.id + "." + std::string(c.extension)));
    EXPECT_EQ(fs::path(photo.thumbnail_path), photos_dir() / ("thum_" + photo.id + ".jpg"));
    EXPECT_EQ(testing::file_bytes(photo.file_path), bytes);
    EXPECT_EQ(photo.original_name, c.name);
    EXPECT_EQ(photo.format, c.format);
    EXPECT_EQ(photo.file_size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(photo.width, 64);
    EXPECT_EQ(photo.height, 48);
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    EXPECT_EQ(thumbnail.width, 1500);
    EXPECT_EQ(thumbnail.height, 1125);
    // The left half stays red, the right half blue, whatever the format.
    const Rgb left = thumbnail.pixel(100, 500), right = thumbnail.pixel(1400, 500);
    EXPECT_GT(left.r, 150);
    EXPECT_LT(left.b, 90);
    EXPECT_GT(right.b, 150);
    EXPECT_LT(right.r, 90);
  }
}

// The stored file as libvips reads it, without casting its samples.
struct StoredPicture {
  int width = 0, height = 0, bands = 0;
  VipsBandFormat format = VIPS_FORMAT_UCHAR;
  int orientation = 1;
  std::vector<double> at_left, at_right;  // a sample of each half, middle row
};

StoredPicture stored_picture(const std::string& file) {
  const auto image = vips::VImage::new_from_file(file.c_str());
  const int orientation =
      image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
  return {image.width(),
          image.height(),
          image.bands(),
          image.format(),
          orientation,
          image.getpoint(image.width() / 8, image.height() / 2),
          image.getpoint(image.width() * 7 / 8, image.height() / 2)};
}

bool starts_with(const Bytes& bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, auto b) { return static_cast<std::uint8_t>(m) == b; });
}

// The page cannot decode TIFF or HEIC: such a photo is stored as a PNG or JPEG it can decode, under
// its real format, so that it prints. The left half of each is red, the right half blue.
TEST_F(PhotoStoreTest, KindsThePageCannotDecodeAreStoredAsPngOrJpeg) {
  constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8), kJpeg("\xff\xd8\xff", 3);
  const struct {
    const char* name;
    Bytes bytes;
    std::string_view original_name, hint, format;
    int bands;
    VipsBandFormat samples;
    double white;  // the largest sample
  } cases[] = {
      {"8-bit TIFF", testing::make_image("tif", 64, 48), "scan.tif", "tiff", "jpg", 3, VIPS_FORMAT_UCHAR,
       255},
      {"CMYK TIFF", testing::make_image_variant("cmyk-tif", 64, 48), "print.TIFF", "tiff", "jpg", 3,
       VIPS_FORMAT_UCHAR, 255},
      {"16-bit TIFF", testing::make_image_variant("rgb16-tif", 64, 48), "deep.tif", "", "png", 3,
       VIPS_FORMAT_USHORT, 65535},
      {"RGBA TIFF", testing::make_image_variant("rgba-tif", 64, 48), "clear.tiff", "tif", "png", 4,
       VIPS_FORMAT_UCHAR, 255},
      {"16-bit RGBA TIFF", testing::make_image_variant("rgba16-tif", 64, 48), "clear16.tif", "tif", "png", 4,
       VIPS_FORMAT_USHORT, 65535},
      {"HEIC", testing::make_image_variant("heic", 64, 48), "IMG_0001.HEIC", "jpg", "jpg", 3,
       VIPS_FORMAT_UCHAR, 255},
      {"HEIC with alpha", testing::make_image_variant("rgba-heic", 64, 48), "IMG_0002.HEIC", "", "png", 4,
       VIPS_FORMAT_UCHAR, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotoRecord photo = add(c.bytes, c.original_name, c.hint);
    EXPECT_EQ(fs::path(photo.file_path), photos_dir() / (photo.id + "." + std::string(c.format)));
    EXPECT_EQ(photo.format, c.format);
    EXPECT_EQ(photo.original_name, c.original_name);
    const Bytes stored = testing::file_bytes(photo.file_path);
    EXPECT_TRUE(starts_with(stored, c.format == "png" ? kPng : kJpeg));
    EXPECT_EQ(photo.file_size, static_cast<std::int64_t>(stored.size()));
    EXPECT_EQ(photo.width, 64);
    EXPECT_EQ(photo.height, 48);

    const StoredPicture picture = stored_picture(photo.file_path);
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
    EXPECT_EQ(picture.bands, c.bands);
    EXPECT_EQ(picture.format, c.samples);
    // Red on the left, blue on the right, in the stored file's own scale.
    EXPECT_GT(picture.at_left[0], picture.at_left[2] + 0.25 * c.white);
    if (c.bands == 4) {
      EXPECT_EQ(picture.at_left[3], c.white) << "opaque where the source is";
      EXPECT_EQ(picture.at_right[3], 0) << "clear where the source is";
    } else {
      EXPECT_GT(picture.at_right[2], picture.at_right[0] + 0.25 * c.white);
    }
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    EXPECT_EQ(thumbnail.width, 1500);
    EXPECT_EQ(thumbnail.height, 1125);
  }

  // The web view decodes AVIF: it is kept as it came.
  const Bytes avif = testing::make_image_variant("avif", 64, 48);
  const PhotoRecord kept = add(avif, "phone.avif", "avif");
  EXPECT_EQ(testing::file_bytes(kept.file_path), avif);
  EXPECT_EQ(kept.format, "avif");
}

// The stored copy is turned as its thumbnail is, and carries no orientation that would turn it
// again in the page.
TEST_F(PhotoStoreTest, StoredCopiesShowWhatTheirThumbnailsShow) {
  const Rgb red{200, 40, 40}, blue{40, 40, 200};
  for (const int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE(orientation);
    const PhotoRecord photo = add(testing::make_image("tif", 400, 200, red, blue, orientation), "turned.tif");
    const bool portrait = orientation >= 5;
    const StoredPicture picture = stored_picture(photo.file_path);
    EXPECT_EQ(picture.orientation, 1);
    EXPECT_EQ(picture.width, portrait ? 200 : 400);
    EXPECT_EQ(picture.height, portrait ? 400 : 200);
    EXPECT_EQ(photo.width, picture.width);
    EXPECT_EQ(photo.height, picture.height);

    // Compare the stored copy, brought to the thumbnail's size, with the thumbnail at a few points.
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    const auto copy = vips::VImage::new_from_file(photo.file_path.c_str());
    const double scale = static_cast<double>(thumbnail.width) / copy.width();
    for (const auto& [fx, fy] : {std::pair{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}}) {
      const auto expected =
          copy.getpoint(static_cast<int>(fx * copy.width()), static_cast<int>(fy * copy.height()));
      const Rgb shown = thumbnail.pixel(static_cast<int>(fx * copy.width() * scale),
                                        static_cast<int>(fy * copy.height() * scale));
      EXPECT_NEAR(shown.r, expected[0], 30) << fx << "," << fy;
      EXPECT_NEAR(shown.b, expected[2], 30) << fx << "," << fy;
    }
  }
}

// The page reads a stored file whole, up to a limit: a 16-bit copy too large for it gives way to
// 8 bits, and a copy that does not fit even so is refused.
TEST(WebViewCopy, KeepsWithinTheSizeItIsGiven) {
  const Bytes deep = testing::make_image_variant("noise16-tif", 300, 300);
  auto unlimited = photo_db::make_web_view_copy(deep, 1u << 30);
  ASSERT_TRUE(unlimited) << unlimited.error();
  ASSERT_TRUE(*unlimited);
  EXPECT_EQ((*unlimited)->format, "png");
  const std::uint64_t png_size = (*unlimited)->bytes.size();

  auto smaller = photo_db::make_web_view_copy(deep, png_size - 1);
  ASSERT_TRUE(smaller) << smaller.error();
  ASSERT_TRUE(*smaller);
  EXPECT_EQ((*smaller)->format, "jpg");
  EXPECT_LT((*smaller)->bytes.size(), png_size);

  const auto refused = photo_db::make_web_view_copy(deep, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The photo does not fit in 100 bytes as a file the page can show");

  const auto web_view_decodes = photo_db::make_web_view_copy(testing::make_image("png", 30, 20), 100);
  ASSERT_TRUE(web_view_decodes) << web_view_decodes.error();
  EXPECT_FALSE(*web_view_decodes);
}

TEST_F(PhotoStoreTest, EveryColourSpaceGivesAnRgbThumbnail) {
  const struct {
    std::string_view variant;
    bool colour;  // whether red and blue stay apart by hue, not only by brightness
  } cases[] = {{"grey-jpg", false}, {"grey-alpha-png", false}, {"rgb16-png", true}, {"cmyk-jpg", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variant));
    const PhotoRecord photo = add(testing::make_image_variant(c.variant, 64, 48));
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    ASSERT_EQ(thumbnail.bands, 3);
    const Rgb left = thumbnail.pixel(100, 500), right = thumbnail.pixel(1400, 500);
    if (c.colour) {
      EXPECT_GT(left.r, left.b + 60);
      EXPECT_GT(right.b, right.r + 60);
    } else {
      EXPECT_EQ(left.r, left.g);
      EXPECT_EQ(left.g, left.b);
      EXPECT_GT(left.r, right.r + 20) << "the red half is the brighter grey";
    }
  }
}

// Transparent pixels are shown on white, as they print: black text on a clear background stays
// readable in the library.
TEST_F(PhotoStoreTest, ThumbnailLaysTransparentPixelsOnWhite) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"RGBA PNG", testing::make_black_on_clear("png", 80, 60)},
      {"RGBA WebP", testing::make_black_on_clear("webp", 80, 60)},
      {"grey PNG with alpha", testing::make_black_on_clear("grey-png", 80, 60)},
      {"16-bit RGBA PNG", testing::make_black_on_clear("png16", 80, 60)},
      {"RGBA TIFF", testing::make_black_on_clear("tif", 80, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotoRecord photo = add(c.bytes);
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    ASSERT_EQ(thumbnail.bands, 3);
    ASSERT_EQ(thumbnail.width, 1500);
    for (const Rgb clear : {thumbnail.pixel(40, 40), thumbnail.pixel(1460, 1085)}) {
      EXPECT_GE(std::min({clear.r, clear.g, clear.b}), 250) << "white where the photo is clear";
    }
    const Rgb text = thumbnail.pixel(750, 562);
    EXPECT_LE(std::max({text.r, text.g, text.b}), 5) << "black where it is opaque";
  }

  // Half covered: half the colour, half white.
  const PhotoRecord half = add(testing::make_rgba_png(40, 30, {200, 120, 10}, 128), "half.png");
  const Rgb pixel = testing::decode_image(half.thumbnail_path).pixel(750, 560);
  EXPECT_NEAR(pixel.r, 228, 4);
  EXPECT_NEAR(pixel.g, 187, 4);
  EXPECT_NEAR(pixel.b, 132, 4);
}

// A phone portrait is stored on its side with an EXIF orientation; the thumbnail must show what the
// full photo shows once decoded upright.
TEST_F(PhotoStoreTest, ThumbnailIsTurnedUprightByTheExifOrientation) {
  const Rgb red{200, 40, 40}, blue{40, 40, 200};
  const struct {
    int orientation;
    int width, height;  // as displayed
    Rgb top_or_left, bottom_or_right;
  } cases[] = {
      {1, 400, 200, red, blue},  // left red, right blue
      {3, 400, 200, blue, red},  // turned half a turn
      {6, 200, 400, red, blue},  // a quarter clockwise: the stored left half on top
      {8, 200, 400, blue, red},  // a quarter anticlockwise
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const PhotoRecord photo = add(testing::make_image("jpg", 400, 200, red, blue, c.orientation), "p.jpg");
    EXPECT_EQ(photo.width, c.width);
    EXPECT_EQ(photo.height, c.height);
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    const bool portrait = c.height > c.width;
    EXPECT_EQ(thumbnail.width, portrait ? 750 : 1500);
    EXPECT_EQ(thumbnail.height, portrait ? 1500 : 750);
    const Rgb first = portrait ? thumbnail.pixel(375, 100) : thumbnail.pixel(100, 375);
    const Rgb second = portrait ? thumbnail.pixel(375, 1400) : thumbnail.pixel(1400, 375);
    EXPECT_NEAR(first.r, c.top_or_left.r, 40);
    EXPECT_NEAR(first.b, c.top_or_left.b, 40);
    EXPECT_NEAR(second.r, c.bottom_or_right.r, 40);
    EXPECT_NEAR(second.b, c.bottom_or_right.b, 40);
  }
}

// A JPEG or WebP at least twice the thumbnail is decoded already shrunk (a quarter here), yet the
// thumbnail is the photo's: its size, and its halves where they lie.
TEST_F(PhotoStoreTest, PhotosShrunkWhileDecodedGiveTheSameThumbnail) {
  const Rgb red{200, 40, 40}, blue{40, 40, 200};
  for (const std::string_view format : {"jpg", "webp"}) {
    SCOPED_TRACE(format);
    const PhotoRecord photo = add(testing::make_image(format, 6000, 4000, red, blue));
    EXPECT_EQ(photo.width, 6000);
    EXPECT_EQ(photo.height, 4000);
    const auto thumbnail = testing::decode_image(photo.thumbnail_path);
    EXPECT_EQ(thumbnail.width, 1500);
    EXPECT_EQ(thumbnail.height, 1000);
    for (const auto& [x, expected] : {std::pair{5, red}, {745, red}, {755, blue}, {1494, blue}}) {
      SCOPED_TRACE(x);
      const Rgb pixel = thumbnail.pixel(x, 500);
      EXPECT_NEAR(pixel.r, expected.r, 12);
      EXPECT_NEAR(pixel.b, expected.b, 12);
    }
  }
}

TEST_F(PhotoStoreTest, BytesThatDoNotDecodeWriteNothing) {
  Bytes truncated = testing::make_image("jpg", 1200, 900);
  truncated.resize(truncated.size() / 2);
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
  const Bytes cases[] = {
      Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
      truncated,
      Bytes(svg.begin(), svg.end()),  // formats libvips does not trust are refused
      Bytes{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3},
      Bytes{'B', 'M', 'x', 'y'},  // "BM" alone is no bitmap
      {},
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(
        testing::text_of(Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 12))));
    const std::string error = add_error(bytes);
    EXPECT_TRUE(error.starts_with("Image processing error: ")) << error;
    EXPECT_TRUE(testing::files_in(photos_dir()).empty());
  }
  auto library = database_->get_all_photos();
  ASSERT_TRUE(library);
  EXPECT_EQ(library->total_count, 0);
}

// Headers that claim billions of pixels are refused before anything is decoded, and damaged JPEGs
// that still end with their end marker are refused instead of being stored with grey areas.
TEST_F(PhotoStoreTest, RefusesDecompressionBombsAndDamagedJpegs) {
  const struct {
    std::string_view kind;
    std::string_view error;
  } cases[] = {
      {"gif-bomb", "Image processing error: The image is too large: 65535x65535 pixels, more than 268435456"},
      {"jpeg-bomb",
       "Image processing error: The image is too large: 30000x30000 pixels, more than 268435456"},
      {"png-bomb",
       "Image processing error: The image is too large: 100000x100000 pixels, more than 268435456"},
      {"jpeg-cut-and-closed", "Image processing error: "},
      {"jpeg-taller-than-data", "Image processing error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string error = add_error(testing::make_hostile_image(c.kind));
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_TRUE(testing::files_in(photos_dir()).empty());
  }
}

// A process that ended while storing photos left files in the incoming folder: the one whose row
// was committed takes its place at the next open, the others go.
TEST_F(PhotoStoreTest, TheNextOpenFinishesOrRemovesWhatAnInterruptedStoreLeft) {
  const PhotoRecord kept = add(testing::make_image("png", 30, 20), "kept.png");
  const fs::path incoming = photos_dir() / ".incoming";
  // Cut off between the commit and the renames: the row exists, its files wait in the folder.
  for (const auto& path : {kept.file_path, kept.thumbnail_path})
    fs::rename(path, incoming / fs::path(path).filename());
  testing::write_file(incoming / "0b6cf4de-0000-4000-8000-000000000000.jpg", "half a photo");
  testing::write_file(incoming / "thum_0b6cf4de-0000-4000-8000-000000000000.jpg", "");
  database_.reset();

  auto reopened = photo_db::PhotoDatabase::open(xdg_.root() / "photos.db", photos_dir());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(testing::files_in(photos_dir()), (std::vector<fs::path>{kept.file_path, kept.thumbnail_path}));
  // While that database is open, a second one leaves the folder alone: the first may be writing.
  testing::write_file(incoming / "being-written.jpg", "x");
  auto second = photo_db::PhotoDatabase::open(xdg_.root() / "photos.db", photos_dir());
  ASSERT_TRUE(second);
  EXPECT_TRUE(fs::exists(incoming / "being-written.jpg"));
}

TEST_F(PhotoStoreTest, AFailedInsertRemovesTheFilesItWrote) {
  auto other = photo_db::sqlite::Connection::open(xdg_.root() / "photos.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON photos BEGIN SELECT RAISE(ABORT, 'photo refused'); END"));
  EXPECT_EQ(add_error(testing::make_image("png", 50, 50)), "Database error: photo refused");
  EXPECT_TRUE(testing::files_in(photos_dir()).empty());
}

TEST_F(PhotoStoreTest, LibraryListsNewestFirstWithTotals) {
  auto empty = database_->get_all_photos();
  ASSERT_TRUE(empty);
  EXPECT_EQ(Json(*empty).dump(), R"({"photos":[],"total_count":0,"total_size":0})");

  const PhotoRecord first = add(testing::make_image("png", 20, 20), "first");
  const PhotoRecord second = add(testing::make_image("jpg", 30, 20), "second");
  auto library = database_->get_all_photos();
  ASSERT_TRUE(library);
  ASSERT_EQ(library->photos.size(), 2u);
  EXPECT_EQ(library->photos[0].id, second.id);
  EXPECT_EQ(library->photos[1].id, first.id);
  EXPECT_EQ(library->total_count, 2);
  EXPECT_EQ(library->total_size, first.file_size + second.file_size);
  EXPECT_EQ(Json(library->photos[1]).dump(), Json(first).dump());

  auto by_id = database_->get_photo_by_id("no-such-id");
  ASSERT_FALSE(by_id);
  EXPECT_EQ(by_id.error().text(), "Database error: Query returned no rows");
}

TEST_F(PhotoStoreTest, StoredValuesThatDoNotReadBackAsTheirTypes) {
  const PhotoRecord photo = add(testing::make_image("png", 20, 20));
  auto other = photo_db::sqlite::Connection::open(xdg_.root() / "photos.db");
  ASSERT_TRUE(other);

  ASSERT_TRUE(other->execute("UPDATE photos SET upload_time = '2024-05-01 10:00:00'"));
  const auto before = utc_now();
  auto now_read = database_->get_photo_by_id(photo.id);
  ASSERT_TRUE(now_read);
  EXPECT_GE(now_read->upload_time, before) << "a time that is not RFC 3339 reads as now";
  EXPECT_LE(now_read->upload_time, utc_now());

  ASSERT_TRUE(other->execute("UPDATE photos SET print_count = NULL"));
  auto broken = database_->get_all_photos();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "Database error: Invalid column type Null at index: 7, name: print_count");
  ASSERT_TRUE(other->execute("UPDATE photos SET print_count = 3000000000"));
  broken = database_->get_all_photos();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "Database error: Integral value out of range at index 7: 3000000000");
}

}  // namespace
}  // namespace velmora
