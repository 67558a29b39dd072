/*
 * Compresses a packed RGB buffer into a JPEG file at quality 85. write_rgb_jpeg opens the stdio
 * stream, and encode drives libjpeg row by row with errors routed to a setjmp point. The stream's
 * close is checked last.
 */
#include "photo_db/jpeg_file.h"

#include <cerrno>
#include <memory>
#include <string>

#include "support/jpeg_compress.h"
#include "support/text.h"

namespace velmora::photo_db {
namespace {

constexpr int kQuality = 85;

// libjpeg reports failures by jumping out: nothing with a destructor lives in this function.
bool encode(std::FILE* out, const std::uint8_t* rgb, int width, int height, jpeg::ErrorJump& error) {
  jpeg_compress_struct info{};
  jpeg::route_errors(info, error);
  // setjmp is armed before jpeg_create_compress, so failures during creation also land here.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg::set_full_colour(info, kQuality);
  jpeg_start_compress(&info, TRUE);
  // rgb must hold width × 3 bytes per row for height rows; a width of 4000 gives a 12000-byte
  // stride.
  const auto stride = static_cast<std::size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(rgb + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

DbStatus write_rgb_jpeg(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, int width,
                        int height) {
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "wbe"));
  if (!file) return fail(PhotoDbError::io(os_error_text(errno)));
  jpeg::ErrorJump error{};
  if (!encode(file.get(), rgb.data(), width, height, error)) return fail(PhotoDbError::image(error.message));
  // Buffered bytes reach the file only at fclose, so a write failure may first show here; release
  // stops CloseFile from closing the stream again.
  if (std::fclose(file.release()) != 0) return fail(PhotoDbError::image(os_error_text(errno)));
  return {};
}

}  // namespace velmora::photo_db
