// Decoded pages: pixels in one of ten layouts, and the standard conversions between them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velmora::printing {

enum class PixelLayout { kL8, kLa8, kRgb8, kRgba8, kL16, kLa16, kRgb16, kRgba16, kRgb32F, kRgba32F };

// "L8", "La8", "Rgb8", "Rgba8", "L16", "La16", "Rgb16", "Rgba16", "Rgb32F", "Rgba32F".
std::string_view layout_name(PixelLayout layout);
std::size_t bytes_per_pixel(PixelLayout layout);

// Pixel memory with room to spare, so that pixels can change layout in place. Large buffers ask for
// huge pages: touching fresh memory page by page costs more than converting the pixels.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  // Nothing when the memory cannot be had.
  static Result<PixelBuffer> allocate(std::size_t size, std::size_t capacity);

  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::span<std::uint8_t> bytes() const { return {bytes_.get(), size_}; }
  void resize(std::size_t size);  // within the capacity; new bytes are unset

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Pixels of a page, or of a band of its rows.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::kRgb8;
  PixelBuffer pixels;  // rows top to bottom, no row padding, samples in machine order

  std::size_t pixel_count() const { return static_cast<std::size_t>(width) * height; }
};

// A rectangle of a page, in its pixels.
struct PageArea {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PageArea&) const = default;
};

// A page whose header has been read: its size and layout are known, its rows are decoded later, a
// band at a time from the top down, so that the whole page never sits in memory.
class PageDecoder {
 public:
  PageDecoder(PageDecoder&&) noexcept;
  PageDecoder& operator=(PageDecoder&&) noexcept;
  ~PageDecoder();  // the page's bytes go with it

  std::uint32_t width() const;
  std::uint32_t height() const;
  PixelLayout layout() const;

  // Decodes the next band.height rows into `band`, whose width and layout are the page's and whose
  // pixels have room for them. Every call comes from one thread (the decoder keeps per-thread state).
  // The error is the image library's text: a damaged page is found here, midway if it is damaged there.
  Status decode_rows(Image& band);

 private:
  friend Result<PageDecoder> decode_image(std::vector<std::uint8_t> bytes);
  friend Result<PageDecoder> laid_page(std::vector<std::uint8_t> area_rgb, std::uint32_t width,
                                       std::uint32_t height, PageArea area, std::vector<PageArea> marks);
  friend Result<PageDecoder> raw_page(std::vector<std::uint8_t> rgb, std::uint32_t width,
                                      std::uint32_t height);
  struct State;
  explicit PageDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The one way from a page's bytes to its pixels: the bytes are checked before anything is decoded,
// the format is found from the bytes themselves and the header is read. The error is the image
// library's text.
Result<PageDecoder> decode_image(std::vector<std::uint8_t> bytes);

// A page already in 8-bit RGB (rows top to bottom, no padding), as the page composes it: its bands
// are copied out as they are asked for. Refused when the bytes do not hold width x height pixels.
Result<PageDecoder> raw_page(std::vector<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);

// A page as the print composition lays it: white, the photo's rows (8-bit RGB, top to bottom, no
// padding) at `area`, and the marks' bars in red over them. Refused when the area or a bar does not
// lie on the page, or the rows do not fill the area.
Result<PageDecoder> laid_page(std::vector<std::uint8_t> area_rgb, std::uint32_t width, std::uint32_t height,
                              PageArea area, std::vector<PageArea> marks);

// The standard conversions: grey copied to red, green and blue, 16-bit and float samples scaled
// to 8 bits, transparent pixels laid on white (as they show on paper) and the alpha then 255.
// They work in place when the pixels have room for 8-bit RGBA; fail only when memory runs out.
Status convert_to_rgb8(Image& image);
Status convert_to_rgba8(Image& image);

}  // namespace velmora::printing
