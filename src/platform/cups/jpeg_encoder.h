// The JPEG of a page's picture, encoded with libjpeg from its rows as they arrive.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/printers.h"
#include "support/result.h"

namespace velmora::platform::cups {

// Encoded bytes, from malloc (cairo takes them over and frees them with free).
struct JpegBytes {
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  using Data = std::unique_ptr<std::uint8_t, Free>;
  Data data;
  std::size_t size = 0;
};

// Encodes the area of a bitmap `bitmap_width` pixels wide whose rows (blue, green, red, unused) come
// from `rows`, from the bitmap's first row on; rows below the area are not asked for. Quality 95,
// no chroma subsampling, no metadata: the loss stays below what a print shows. Fails when the rows
// stop before the area's last one, or with libjpeg's text.
Result<JpegBytes> encode_jpeg(BitmapRows& rows, int bitmap_width, const Rect& area);

}  // namespace velmora::platform::cups
