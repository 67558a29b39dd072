/*
 * Makes the image files the photo tests feed in, mostly by encoding libvips images and in a few
 * cases by writing or patching header bytes directly: a bitmap written byte by byte, and tiny
 * files whose headers claim huge sizes. Every image maker first calls start_vips. Other helpers
 * split a JPEG into its marker segments, poll a condition until it holds, read files, and capture
 * standard output or error through googletest. The PhotoLibraryTest methods drive the real
 * commands, either synchronously through TestApp or asynchronously through dispatch, with a future
 * for the answer.
 */
#include "photo_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vips/vips8>

#include "app/dispatcher.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// The function-local static runs VIPS_INIT once per process; each later call only checks the
// stored result.
void start_vips() {
  static const bool started = VIPS_INIT("velmora-tests") == 0;
  ASSERT_TRUE(started);
}

// Band 0 of xyz is each pixel's x coordinate, so pixels left of width / 2 take `left`; e.g. width
// 5 gives 2.5, so columns 0 to 2 are left and 3 to 4 are right. The three-band result is cast to 8
// bits and tagged sRGB.
VImage two_halves(int width, int height, Rgb left, Rgb right) {
  const VImage x = VImage::xyz(width, height).extract_band(0);
  const VImage is_left = x < (width / 2.0);
  return is_left
      .ifthenelse(std::vector<double>{double(left.r), double(left.g), double(left.b)},
                  std::vector<double>{double(right.r), double(right.g), double(right.b)})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Little-endian: the low byte first; bits above 16 are dropped.
void put_u16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low 16 bits, then the high 16 bits.
void put_u32(Bytes& out, std::uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

// An uncompressed 24-bit bottom-up bitmap with a 40-byte info header.
Bytes bmp_of(const VImage& image) {
  const int width = image.width(), height = image.height();
  // Each row is padded to a multiple of four bytes, e.g. width 5 gives 15 bytes, rounded to 16.
  const int row_size = (width * 3 + 3) / 4 * 4;
  const auto pixel_bytes = static_cast<std::uint32_t>(row_size * height);
  Bytes out = {'B', 'M'};
  // The file size is the 54-byte header (14 for the file, 40 for the info) plus the pixel bytes;
  // the next field is reserved.
  put_u32(out, 54 + pixel_bytes);
  put_u32(out, 0);
  // The pixels start right after the header, and the info header is 40 bytes long.
  put_u32(out, 54);
  put_u32(out, 40);
  put_u32(out, static_cast<std::uint32_t>(width));
  put_u32(out, static_cast<std::uint32_t>(height));
  // One plane at 24 bits a pixel.
  put_u16(out, 1);
  put_u16(out, 24);
  // No compression, and the pixel data size.
  put_u32(out, 0);
  put_u32(out, pixel_bytes);
  // 2835 pixels a metre, about 72 dpi, horizontally and vertically.
  put_u32(out, 2835);
  put_u32(out, 2835);
  // No palette, and no important colours.
  put_u32(out, 0);
  put_u32(out, 0);
  std::size_t size = 0;
  // two_halves gives three 8-bit bands, so each pixel takes three packed bytes here.
  auto* memory = static_cast<std::uint8_t*>(image.write_to_memory(&size));
  // Rows go bottom first, and each pixel is written in blue, green, red order.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = memory + (static_cast<std::size_t>(y) * width + x) * 3;
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    out.resize(out.size() + static_cast<std::size_t>(row_size - width * 3), 0);
  }
  // The pixel memory is allocated by libvips and freed with g_free.
  g_free(memory);
  return out;
}

// Copies the blob's bytes, then drops the reference this function was handed.
Bytes blob_bytes(VipsBlob* blob) {
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  Bytes bytes(data, data + size);
  vips_area_unref(VIPS_AREA(blob));
  return bytes;
}

// libvips chooses the saver from the suffix, e.g. "png" gives ".png".
Bytes encode(const VImage& image, std::string_view format) {
  // Appended, not "." + format: GCC 12 at -O3 reports that concatenation as an overlapping copy.
  std::string suffix = ".";
  suffix.append(format);
  void* buffer = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(suffix.c_str(), &buffer, &size);
  Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

// Saves as HEIF at quality 90 with the given coding, HEVC or AV1.
Bytes heif_of(const VImage& image, VipsForeignHeifCompression compression) {
  return blob_bytes(image.heifsave_buffer(VImage::option()->set("compression", compression)->set("Q", 90)));
}

Bytes heic_of(const VImage& image) {
  return heif_of(image, VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
}

// The right half fully transparent.
VImage right_half_clear(const VImage& image, double opaque) {
  const VImage x = VImage::xyz(image.width(), image.height()).extract_band(0);
  // The comparison gives 255 on the left half and 0 on the right, so scaling by opaque / 255 makes
  // the left alpha `opaque` (255 for 8-bit, 65535 for 16-bit). The alpha is cast to the image's
  // band format before joining.
  const VImage alpha = ((x < (image.width() / 2.0)) * (opaque / 255.0)).cast(image.format());
  // The copy restores the input's interpretation on the four-band result.
  return image.bandjoin(alpha).copy(VImage::option()->set("interpretation", image.interpretation()));
}

}  // namespace

// A bitmap is written by hand without metadata, so it skips the orientation step.
Bytes make_image(std::string_view format, int width, int height, Rgb left, Rgb right, int orientation) {
  start_vips();
  VImage image = two_halves(width, height, left, right);
  if (format == "bmp") return bmp_of(image);
  // The copy gives this image its own metadata before the orientation is set.
  image = image.copy();
  image.set(VIPS_META_ORIENTATION, orientation);
  // JPEG at quality 95, HEIC with HEVC coding, and every other format through its suffix.
  if (format == "jpg") return blob_bytes(image.jpegsave_buffer(VImage::option()->set("Q", 95)));
  if (format == "heic") return heic_of(image);
  return encode(image, format);
}

Bytes make_varied_image(std::string_view format, int width, int height, int orientation) {
  start_vips();
  const VImage xyz = VImage::xyz(width, height);
  const VImage x = xyz.extract_band(0), y = xyz.extract_band(1);
  // Red is (7x + 3y) mod 256 and green is (2x + 11y) mod 256. Blue is 128 plus two terms of at
  // most 60 each, so it stays within 8 to 248 and fits a byte.
  VImage image =
      VImage::bandjoin({(x * 7 + y * 3).remainder_const({256.0}), (x * 2 + y * 11).remainder_const({256.0}),
                        ((x * 5).sin() * 60 + (y * 7).cos() * 60 + 128)})
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  image.set(VIPS_META_ORIENTATION, orientation);
  if (format == "jpg") return blob_bytes(image.jpegsave_buffer(VImage::option()->set("Q", 95)));
  return encode(image, format);
}

// An unknown variant records a failure and answers no bytes.
Bytes make_image_variant(std::string_view variant, int width, int height) {
  start_vips();
  const VImage rgb = two_halves(width, height, {200, 40, 40}, {40, 40, 200});
  if (variant == "grey-jpg") return encode(rgb.colourspace(VIPS_INTERPRETATION_B_W), "jpg");
  if (variant == "grey-alpha-png")
    return encode(rgb.colourspace(VIPS_INTERPRETATION_B_W).bandjoin_const({255.0}), "png");
  if (variant == "rgb16-png") return encode(rgb.colourspace(VIPS_INTERPRETATION_RGB16), "png");
  // CMYK comes from exporting through the "cmyk" output profile.
  if (variant == "cmyk-jpg")
    return encode(rgb.icc_export(VImage::option()->set("output_profile", "cmyk")), "jpg");
  if (variant == "rgb16-tif") return encode(rgb.colourspace(VIPS_INTERPRETATION_RGB16), "tif");
  if (variant == "cmyk-tif")
    return encode(rgb.icc_export(VImage::option()->set("output_profile", "cmyk")), "tif");
  if (variant == "noise16-tif") {
    // Sixteen-bit noise around 32768 with sigma 8000; the three bands are the same noise in
    // different orientations.
    const VImage noise =
        VImage::gaussnoise(width, height, VImage::option()->set("mean", 32768.0)->set("sigma", 8000.0));
    return encode(VImage::bandjoin({noise, noise.rot90(), noise.flip(VIPS_DIRECTION_HORIZONTAL)})
                      .cast(VIPS_FORMAT_USHORT)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
                  "tif");
  }
  if (variant == "heic") return heic_of(rgb);
  if (variant == "avif") return heif_of(rgb, VIPS_FOREIGN_HEIF_COMPRESSION_AV1);
  if (variant == "rgba-tif") return encode(right_half_clear(rgb, 255), "tif");
  if (variant == "rgba-heic") return heic_of(right_half_clear(rgb, 255));
  if (variant == "rgba16-tif")
    return encode(right_half_clear(rgb.colourspace(VIPS_INTERPRETATION_RGB16), 65535), "tif");
  // An unknown variant records a failure here and answers no bytes.
  ADD_FAILURE() << "no variant " << variant;
  return {};
}

Bytes make_rgba_png(int width, int height, Rgb colour, int alpha) {
  start_vips();
  // One colour on both halves, with a constant alpha band joined on.
  const VImage image = two_halves(width, height, colour, colour)
                           .bandjoin_const({double(alpha)})
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return encode(image, "png");
}

Bytes make_black_on_clear(std::string_view format, int width, int height) {
  start_vips();
  const VImage xyz = VImage::xyz(width, height);
  const VImage x = xyz.extract_band(0), y = xyz.extract_band(1);
  // The opaque square spans a quarter to three quarters of each side, e.g. width 8 covers columns
  // 2 to 5.
  const VImage inside =
      (x >= width / 4.0) & (x < width * 3 / 4.0) & (y >= height / 4.0) & (y < height * 3 / 4.0);
  const VImage alpha = inside.ifthenelse(255.0, 0.0).cast(VIPS_FORMAT_UCHAR);
  const VImage black = VImage::black(width, height);
  // "grey-png" is one black band plus alpha; every other format gets three black bands plus alpha.
  if (format == "grey-png") {
    return encode(
        black.bandjoin(alpha).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)), "png");
  }
  VImage rgba = VImage::bandjoin({black, black, black, alpha})
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // "png16" converts the RGBA image to 16 bits a channel before saving.
  if (format == "png16") return encode(rgba.colourspace(VIPS_INTERPRETATION_RGB16), "png");
  return encode(rgba, format);
}

namespace {

void put_u16_big_endian(Bytes& bytes, std::size_t at, unsigned value) {
  // Big-endian: the high byte first, written over the two bytes at `at`.
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// The offset of the first marker `marker` (0xFF, marker) in a JPEG.
std::size_t marker_offset(const Bytes& jpeg, std::uint8_t marker) {
  // The first byte pair matching wins; when none matches, a failure is recorded and 0 is answered.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == marker) return i;
  }
  ADD_FAILURE() << "no marker " << int(marker);
  return 0;
}

Bytes noisy_jpeg() {
  // Gaussian noise in one band, joined three times into an sRGB JPEG at quality 90.
  const VImage noise = VImage::gaussnoise(600, 400).cast(VIPS_FORMAT_UCHAR);
  return blob_bytes(noise.bandjoin({noise, noise})
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                        .jpegsave_buffer(VImage::option()->set("Q", 90)));
}

}  // namespace

// The claimed size is split into low and high bytes, e.g. 65535 gives 0xff and 0xff; a GIF stores
// both little-endian.
Bytes make_image_claiming(std::string_view kind, int width, int height) {
  start_vips();
  const auto w = static_cast<std::uint8_t>(width), w_high = static_cast<std::uint8_t>(width >> 8);
  const auto h = static_cast<std::uint8_t>(height), h_high = static_cast<std::uint8_t>(height >> 8);
  if (kind == "gif") {
    // The screen and the image descriptor both carry the claimed size, followed by a few bytes of
    // data and the trailer.
    return {'G',  'I',  'F',  '8',  '9',  'a', w,      w_high, h,      h_high, 0x00, 0x00, 0x00,  // screen
            0x2c, 0,    0,    0,    0,    w,   w_high, h,      h_high, 0x00,                      // image
            0x02, 0x02, 0x4c, 0x01, 0x00, 0x3b};
  }
  // A baseline JPEG has an SOF0 frame (0xC0); an interlaced, progressive one has SOF2 (0xC2).
  // Stripping the metadata keeps the file small.
  if (kind == "jpg" || kind == "progressive-jpg") {
    Bytes jpeg = blob_bytes(
        two_halves(16, 16, {}, {255, 255, 255})
            .jpegsave_buffer(
                VImage::option()->set("interlace", kind == "progressive-jpg")->set("strip", true)));
    const std::size_t frame = marker_offset(jpeg, kind == "jpg" ? 0xc0 : 0xc2);
    // The frame header is the marker, a two-byte length and a one-byte precision, so the height
    // sits at +5 and the width at +7.
    put_u16_big_endian(jpeg, frame + 5, static_cast<unsigned>(height));
    put_u16_big_endian(jpeg, frame + 7, static_cast<unsigned>(width));
    return jpeg;
  }
  if (kind == "png" || kind == "interlaced-png") {
    // After the 8-byte signature, the header chunk's length and type fill bytes 8 to 15, so the
    // width is at 16, the height at 20 and the interlace method at 28. The checksum at 29 covers
    // the 4-byte type and 13 data bytes, which are 17 bytes from offset 12.
    Bytes png = encode(two_halves(1, 1, {}, {}), "png");
    // The header chunk's width, height and interlace method, then its checksum over type and data.
    const auto put_u32_big_endian = [&png](std::size_t at, std::uint32_t value) {
      for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    put_u32_big_endian(16, static_cast<std::uint32_t>(width));
    put_u32_big_endian(20, static_cast<std::uint32_t>(height));
    png[28] = kind == "png" ? 0 : 1;
    put_u32_big_endian(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
  }
  if (kind == "heic") {
    Bytes heic = heic_of(two_halves(64, 64, {}, {}));
    // The image's spatial extent property: a full box header, then its width and height.
    const std::string_view bytes(reinterpret_cast<const char*>(heic.data()), heic.size());
    // find gives the offset of the box type; four bytes of version and flags follow, so the width
    // is at +8 and the height at +12. Only the first "ispe" found is changed.
    const std::size_t extent = bytes.find("ispe");
    if (extent == std::string_view::npos) {
      ADD_FAILURE() << "no ispe box";
      return {};
    }
    for (const auto& [at, value] : {std::pair{extent + 8, width}, {extent + 12, height}}) {
      for (int i = 0; i < 4; ++i) heic[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    return heic;
  }
  ADD_FAILURE() << "no image kind " << kind;
  return {};
}

Bytes make_hostile_image(std::string_view kind) {
  start_vips();
  // The three bombs are tiny files whose headers claim huge sizes.
  if (kind == "gif-bomb") return make_image_claiming("gif", 65535, 65535);
  if (kind == "jpeg-bomb") return make_image_claiming("progressive-jpg", 30000, 30000);
  if (kind == "png-bomb") return make_image_claiming("png", 100000, 100000);
  Bytes jpeg = noisy_jpeg();
  if (kind == "jpeg-cut-and-closed") {
    // Half of the noisy JPEG, then the end-of-image marker 0xFF 0xD9.
    jpeg.resize(jpeg.size() / 2);
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
  }
  if (kind == "jpeg-taller-than-data") {
    // 800 rows claimed against the 400 the data holds.
    put_u16_big_endian(jpeg, marker_offset(jpeg, 0xc0) + 5, 800);
    return jpeg;
  }
  ADD_FAILURE() << "no hostile image " << kind;
  return {};
}

DecodedImage decode_image(const fs::path& file) {
  start_vips();
  // Cast to 8 bits so that each band of every pixel is one byte in `pixels`.
  const VImage image = VImage::new_from_file(file.c_str()).cast(VIPS_FORMAT_UCHAR);
  DecodedImage decoded{image.width(), image.height(), image.bands(), {}};
  std::size_t size = 0;
  auto* memory = static_cast<std::uint8_t*>(image.write_to_memory(&size));
  decoded.pixels.assign(memory, memory + size);
  g_free(memory);
  return decoded;
}

std::map<int, std::vector<Bytes>> jpeg_segments(const Bytes& jpeg) {
  std::map<int, std::vector<Bytes>> segments;
  // Anything that does not start with the start-of-image marker answers an empty map.
  if (jpeg.size() < 2 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return segments;
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xff) {
    const int marker = jpeg[pos + 1];
    // The big-endian length counts its own two bytes, so the payload runs from pos + 4 to pos + 2
    // + length, e.g. a length of 16 holds 14 payload bytes.
    const std::size_t length = static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    // A length below 2 or one that runs past the end stops the walk, keeping what was read so far.
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    segments[marker].emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                  jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    if (marker == 0xda) break;  // entropy-coded data follows
    pos += 2 + length;
  }
  return segments;
}

bool eventually(const std::function<bool()>& state) {
  // Polls every 2 ms and gives up once a minute has passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!state()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

Bytes file_bytes(const fs::path& file) {
  // A file that cannot be opened reads as no bytes.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::vector<fs::path> files_in(const fs::path& directory) {
  std::vector<fs::path> files;
  // With the error code, a missing folder gives an empty list instead of an exception.
  std::error_code ignored;
  // Files of every folder below too: a file left in the incoming folder counts.
  for (const auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  // Sorted so that lists compare the same on every run.
  std::sort(files.begin(), files.end());
  return files;
}

// Starts googletest's capture of the chosen stream at once.
CapturedStream::CapturedStream(bool standard_error) : standard_error_(standard_error) {
  if (standard_error_) {
    ::testing::internal::CaptureStderr();
  } else {
    ::testing::internal::CaptureStdout();
  }
}

CapturedStream::~CapturedStream() {
  // Ends the capture if text() has not already done so.
  text();
}

std::string CapturedStream::text() {
  // Only the first call takes the captured text from googletest; later calls answer the saved
  // copy.
  if (!done_) {
    done_ = true;
    text_ =
        standard_error_ ? ::testing::internal::GetCapturedStderr() : ::testing::internal::GetCapturedStdout();
  }
  return text_;
}

void PhotoLibraryTest::SetUp() {
  // Keeps the initialisation's standard output out of the test log until SetUp returns.
  CapturedStream quiet;
  ASSERT_TRUE(IsOk(app_.call("init_photo_database")));
}

photo_db::sqlite::Connection PhotoLibraryTest::open_database() const {
  auto connection = photo_db::sqlite::Connection::open(database_file());
  EXPECT_TRUE(connection) << connection.error().text();
  // SQLite leaves foreign keys off on each new connection, so this connection turns them on for
  // itself.
  EXPECT_TRUE(connection->execute("PRAGMA foreign_keys = ON"));
  return std::move(*connection);
}

std::int64_t PhotoLibraryTest::count(const std::string& sql) const {
  auto connection = open_database();
  auto row = connection.query_row(sql);
  EXPECT_TRUE(row) << sql << ": " << row.error().text();
  // A failed query records a failure and answers -1; otherwise the first column of the row is
  // answered.
  if (!row) return -1;
  return *row->int64(0);
}

Json PhotoLibraryTest::import(const fs::path& file) {
  const auto reply = app_.call("import_photo_from_path", {{"filePath", file.string()}});
  EXPECT_TRUE(IsOk(reply));
  // A failed import records a failure and answers an empty Json.
  return reply ? *reply : Json();
}

std::future<app::Reply> PhotoLibraryTest::dispatch(const std::string& name, Json args) {
  // The responder holds the promise through a shared pointer, so the answer can be delivered after
  // this function has returned.
  auto answered = std::make_shared<std::promise<app::Reply>>();
  auto future = answered->get_future();
  app::CommandCall call(
      name, std::move(args), app_.handle(), app_.shell().main,
      app::Responder([answered](app::Reply reply) { answered->set_value(std::move(reply)); }));
  // The boolean from dispatch_command only tells whether the call was taken; its answer comes
  // through the future.
  EXPECT_TRUE(app::dispatch_command(call));
  return future;
}

Json PhotoLibraryTest::import_bytes(const std::string& name, const Bytes& bytes) {
  // Writes the bytes under the incoming folder with the given name, then imports them.
  const fs::path file = xdg_.root() / "incoming" / name;
  write_file(file, text_of(bytes));
  return import(file);
}

Rgb DecodedImage::pixel(int x, int y) const {
  // Pixels are packed row by row, `bands` bytes each, e.g. width 10 with 3 bands puts (2, 1) at
  // offset (10 + 2) * 3 = 36.
  const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * bands;
  return {p[0], p[1], p[2]};
}

}  // namespace velmora::testing
