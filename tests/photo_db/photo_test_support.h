// Pieces shared by the photo library's tests: real image files made with libvips (BMP written by
// hand), a reader of JPEG markers, and a photo library initialised in temporary XDG folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "photo_db/sqlite.h"
#include "test_support.h"

namespace velmora::testing {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// An image of `width` x `height` whose left half is `left` and right half `right`, encoded by
// `format`: "jpg", "png", "gif", "webp", "tif", "heic" or "bmp". `orientation` (1 to 8) goes into
// the EXIF data of a JPEG and the orientation tag of a TIFF.
Bytes make_image(std::string_view format, int width, int height, Rgb left = {200, 40, 40},
                 Rgb right = {40, 40, 200}, int orientation = 1);
// A photo of varied content, no two neighbouring pixels alike (crossing ramps and a ripple in each
// channel), in "jpg" (with `orientation` in its EXIF data) or "png": a rectangle taken one pixel
// off, or a row taken from the wrong place, shows.
Bytes make_varied_image(std::string_view format, int width, int height, int orientation = 1);
// The two-halves image in another colour space or kind: "grey-jpg", "grey-alpha-png", "rgb16-png",
// "cmyk-jpg", "rgb16-tif", "noise16-tif" (16-bit noise, which PNG hardly compresses), "cmyk-tif",
// "heic" (HEVC-coded HEIF), "avif", or "rgba-tif", "rgba16-tif" and "rgba-heic", whose right half
// is fully transparent.
Bytes make_image_variant(std::string_view variant, int width, int height);
// An opaque black square, half the image's size, in the middle of fully transparent black, encoded
// by `format` ("png", "webp", "tif", "grey-png" or "png16").
Bytes make_black_on_clear(std::string_view format, int width, int height);
// A PNG of one colour with an alpha channel.
Bytes make_rgba_png(int width, int height, Rgb colour, int alpha);

// Hostile images, each a few hundred bytes at most:
//   "gif-bomb"   a GIF whose screen and image claim 65535 x 65535 pixels (4.3 billion),
//   "jpeg-bomb"  a progressive JPEG whose frame claims 30000 x 30000,
//   "png-bomb"   a PNG whose header (with a right checksum) claims 100000 x 100000,
//   "jpeg-cut-and-closed"     a noisy 600 x 400 JPEG cut in half and given its end marker again,
//   "jpeg-taller-than-data"   the same JPEG whose frame header claims twice its rows.
Bytes make_hostile_image(std::string_view kind);
// A tiny image whose header claims `width` x `height` (below 65536 for a GIF or JPEG), its data a
// 1 x 1 to 64 x 64 picture: "gif", "png", "interlaced-png", "jpg", "progressive-jpg" or "heic".
Bytes make_image_claiming(std::string_view kind, int width, int height);

// A decoded image, for looking at a stored thumbnail.
struct DecodedImage {
  int width = 0, height = 0, bands = 0;
  Rgb pixel(int x, int y) const;
  std::vector<std::uint8_t> pixels;  // row by row, `bands` bytes a pixel
};
DecodedImage decode_image(const std::filesystem::path& file);

// The segments of a JPEG file by marker (0xC0 = SOF0, 0xDB = DQT, 0xE0 = APP0, ...); each holds
// the payloads of every segment with that marker, in file order.
std::map<int, std::vector<Bytes>> jpeg_segments(const Bytes& jpeg);

// Waits until `state` holds, looking every few milliseconds; false when it has not within a minute,
// which nothing these tests wait for takes even on a loaded machine.
bool eventually(const std::function<bool()>& state);

Bytes file_bytes(const std::filesystem::path& file);
std::string text_of(const Bytes& bytes);
// Every file in the folder and the folders below it (the folders themselves not).
std::vector<std::filesystem::path> files_in(const std::filesystem::path& directory);

// A process's standard output or error, captured for the life of the object.
class CapturedStream {
 public:
  explicit CapturedStream(bool standard_error = false);
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::string text();  // stops capturing

 private:
  bool standard_error_;
  bool done_ = false;
  std::string text_;
};

// A photo library initialised through the real command in temporary XDG folders.
class PhotoLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path library_dir() const { return xdg_.data_dir(); }
  std::filesystem::path photos_dir() const { return library_dir() / "photos"; }
  std::filesystem::path database_file() const { return library_dir() / "photos.db"; }
  // A second connection on the library's file, for looking at and changing rows behind its back.
  photo_db::sqlite::Connection open_database() const;
  // The value of a one-row, one-column query of the library's file.
  std::int64_t count(const std::string& sql) const;

  // Stores a photo through import_photo_from_path and answers its record.
  Json import(const std::filesystem::path& file);
  // Calls a command without waiting for it; the future holds the answer.
  std::future<app::Reply> dispatch(const std::string& name, Json args);
  Json import_bytes(const std::string& name, const Bytes& bytes);

  TempXdg xdg_;
  TestApp app_;
};

}  // namespace velmora::testing
