// What every JPEG this program writes with libjpeg shares: failures that jump back to the caller
// with libjpeg's message, and full colour (Y, Cb and Cr each sampled 1x1) at a given quality. Its
// users link libjpeg themselves.
#pragma once

#include <csetjmp>
#include <cstdio>
// clang-format off: jpeglib.h needs stdio.h first
#include <jpeglib.h>
// clang-format on

namespace velmora::jpeg {

// libjpeg reports a failure by calling error_exit, which must not return: this one keeps the
// message and jumps to `jump`, set by the caller with setjmp. Nothing with a destructor may live
// between the setjmp and the libjpeg calls.
struct ErrorJump {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" inline void jump_on_error(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorJump*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

inline void route_errors(jpeg_compress_struct& info, ErrorJump& error) {
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_on_error;
}

// Libjpeg's defaults for the input colour space already set, at `quality` (the Annex K tables
// scaled as libjpeg does, and its Huffman tables), every component sampled 1x1, and a JFIF header
// with square pixels and no resolution.
inline void set_full_colour(jpeg_compress_struct& info, int quality) {
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  for (int component = 0; component < info.num_components; ++component) {
    info.comp_info[component].h_samp_factor = 1;
    info.comp_info[component].v_samp_factor = 1;
  }
  info.write_JFIF_header = TRUE;
  info.density_unit = 0;  // an aspect ratio only
  info.X_density = 1;
  info.Y_density = 1;
}

}  // namespace velmora::jpeg
