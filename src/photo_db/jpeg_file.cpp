#include "photo_db/jpeg_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
// clang-format off: jpeglib.h needs stdio.h first
#include <jpeglib.h>
// clang-format on

#include <memory>
#include <string>

#include "support/text.h"

namespace velmora::photo_db {
namespace {

constexpr int kQuality = 85;

struct ErrorJump {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void jump_on_error(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorJump*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg reports failures by jumping out: nothing with a destructor lives in this function.
bool encode(std::FILE* out, const std::uint8_t* rgb, int width, int height, ErrorJump& error) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_on_error;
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
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  for (int component = 0; component < info.num_components; ++component) {
    info.comp_info[component].h_samp_factor = 1;
    info.comp_info[component].v_samp_factor = 1;
  }
  info.write_JFIF_header = TRUE;
  info.density_unit = 0;  // an aspect ratio only
  info.X_density = 1;
  info.Y_density = 1;
  jpeg_start_compress(&info, TRUE);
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
  ErrorJump error{};
  if (!encode(file.get(), rgb.data(), width, height, error)) return fail(PhotoDbError::image(error.message));
  if (std::fclose(file.release()) != 0) return fail(PhotoDbError::image(os_error_text(errno)));
  return {};
}

}  // namespace velmora::photo_db
