#include "platform/cups/jpeg_encoder.h"

#include <algorithm>
#include <string>

#include "support/jpeg_compress.h"
// After jpeglib.h, which the line above brings in.
#include <jerror.h>

namespace velmora::platform::cups {
namespace {

constexpr int kQuality = 95;
constexpr std::size_t kFirstCapacity = std::size_t{1} << 20;

// Everything the encoder touches, in one place that libjpeg can find from its structure. Nothing
// here has a destructor: libjpeg reports failures by jumping out of its calls.
struct Encoder {
  jpeg_compress_struct info{};
  jpeg::ErrorJump errors{};
  jpeg_destination_mgr destination{};
  std::uint8_t* bytes = nullptr;  // grown with realloc, which moves large blocks without copying
  std::size_t capacity = 0;
  std::size_t size = 0;
};

Encoder& encoder_of(j_common_ptr info) {
  return *static_cast<Encoder*>(info->client_data);
}

// Grows the output to `capacity` bytes and points libjpeg at the part not yet written.
void grow(j_compress_ptr info, std::size_t capacity) {
  Encoder& encoder = encoder_of(reinterpret_cast<j_common_ptr>(info));
  auto* grown = static_cast<std::uint8_t*>(std::realloc(encoder.bytes, capacity));
  if (!grown) ERREXIT(info, JERR_OUT_OF_MEMORY);
  encoder.bytes = grown;
  encoder.capacity = capacity;
  info->dest->next_output_byte = grown + encoder.size;
  info->dest->free_in_buffer = capacity - encoder.size;
}

extern "C" void start_output(j_compress_ptr info) {
  grow(info, kFirstCapacity);
}

extern "C" boolean output_full(j_compress_ptr info) {
  Encoder& encoder = encoder_of(reinterpret_cast<j_common_ptr>(info));
  encoder.size = encoder.capacity;  // libjpeg hands over a full buffer
  grow(info, encoder.capacity * 2);
  return TRUE;
}

extern "C" void end_output(j_compress_ptr info) {
  Encoder& encoder = encoder_of(reinterpret_cast<j_common_ptr>(info));
  encoder.size = encoder.capacity - info->dest->free_in_buffer;
}

// The bitmap's rows as they come, band by band.
struct RowFeed {
  BitmapRows& rows;
  std::size_t stride;
  std::span<const std::uint8_t> band;
  std::size_t band_top = 0;  // the bitmap row that begins `band`

  // Row `y` (never one above the last asked for), or nothing when the rows stopped before it.
  const std::uint8_t* row(std::size_t y) {
    while (y >= band_top + band.size() / stride) {
      band_top += band.size() / stride;
      band = rows.next();
      if (band.empty()) return nullptr;
    }
    return band.data() + (y - band_top) * stride;
  }
};

// Whether every row of the area was encoded; false with libjpeg's message, or with none when the
// rows stopped early.
bool encode(Encoder& encoder, RowFeed& feed, const Rect& area) {
  jpeg_compress_struct& info = encoder.info;
  jpeg::route_errors(info, encoder.errors);
  if (setjmp(encoder.errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  info.client_data = &encoder;
  encoder.destination.init_destination = start_output;
  encoder.destination.empty_output_buffer = output_full;
  encoder.destination.term_destination = end_output;
  info.dest = &encoder.destination;
  info.image_width = static_cast<JDIMENSION>(area.width);
  info.image_height = static_cast<JDIMENSION>(area.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg::set_full_colour(info, kQuality);  // the PDF gives the size
  jpeg_start_compress(&info, TRUE);
  const std::size_t left = static_cast<std::size_t>(area.x) * 4;
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* row = feed.row(static_cast<std::size_t>(area.y) + info.next_scanline);
    if (!row) {
      jpeg_destroy_compress(&info);
      return false;
    }
    auto* samples = const_cast<JSAMPLE*>(row + left);  // libjpeg only reads it
    jpeg_write_scanlines(&info, &samples, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Result<JpegBytes> encode_jpeg(BitmapRows& rows, int bitmap_width, const Rect& area) {
  Encoder encoder;
  RowFeed feed{rows, static_cast<std::size_t>(bitmap_width) * 4, {}};
  const bool encoded = encode(encoder, feed, area);
  JpegBytes jpeg{.data = JpegBytes::Data(encoder.bytes), .size = encoder.size};
  if (!encoded) {
    return fail(encoder.errors.message[0] ? std::string(encoder.errors.message)
                                          : "the rows stopped before the end");
  }
  // The spare end of the last doubling goes back.
  if (auto* fitted =
          static_cast<std::uint8_t*>(std::realloc(jpeg.data.get(), std::max<std::size_t>(jpeg.size, 1)))) {
    (void)jpeg.data.release();
    jpeg.data.reset(fitted);
  }
  return jpeg;
}

}  // namespace velmora::platform::cups
