// The print composition's steps done natively with libvips, as the limit the page's composition is
// measured against: decode a JPEG, crop, turn, linear adjustment, resize, embed on a white page,
// JPEG at quality 95. One composition per process; prints its wall time and peak memory.
//
//   compose_native PHOTO CROP_X CROP_Y CROP_W CROP_H TURN GAIN OFFSET PHOTO_W PHOTO_H PAGE_W PAGE_H
//
// The crop is in fractions of the photo, the turn in degrees clockwise, the sizes in pixels; the
// photo is fitted to PHOTO_W x PHOTO_H by filling it (the excess cut evenly) and centred on the page.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vips/vips8>

namespace {

using vips::VImage;

int whole(double value) {
  return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 13) {
    std::fprintf(
        stderr,
        "usage: %s PHOTO CROP_X CROP_Y CROP_W CROP_H TURN GAIN OFFSET PHOTO_W PHOTO_H PAGE_W PAGE_H\n",
        argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) vips_error_exit(nullptr);
  vips_cache_set_max(0);
  const auto number = [&](int i) { return std::strtod(argv[i], nullptr); };
  const double crop_x = number(2), crop_y = number(3), crop_w = number(4), crop_h = number(5);
  const double turn = number(6), gain = number(7), offset = number(8);
  const int photo_w = whole(number(9)), photo_h = whole(number(10)), page_w = whole(number(11)),
            page_h = whole(number(12));

  const auto start = std::chrono::steady_clock::now();
  try {
    const VImage photo = VImage::new_from_file(argv[1]);
    const int left = whole(crop_x * photo.width()), top = whole(crop_y * photo.height());
    const int width = whole(crop_w * photo.width()), height = whole(crop_h * photo.height());
    const VImage piece = photo.extract_area(left, top, width, height);

    // Turned about its centre, keeping its size; the uncovered corners white.
    const VImage turned_box =
        piece.similarity(VImage::option()
                             ->set("angle", turn)
                             ->set("background", std::vector<double>{255.0})
                             ->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
    const VImage turned = turned_box.extract_area((turned_box.width() - width) / 2,
                                                  (turned_box.height() - height) / 2, width, height);

    const VImage adjusted = turned.linear(gain, offset, VImage::option()->set("uchar", true));

    const double scale =
        std::max(static_cast<double>(photo_w) / width, static_cast<double>(photo_h) / height);
    const VImage scaled = adjusted.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    const int cut_w = std::min(photo_w, scaled.width()), cut_h = std::min(photo_h, scaled.height());
    const VImage cut =
        scaled.extract_area((scaled.width() - cut_w) / 2, (scaled.height() - cut_h) / 2, cut_w, cut_h);

    const VImage page = cut.embed((page_w - cut_w) / 2, (page_h - cut_h) / 2, page_w, page_h,
                                  VImage::option()
                                      ->set("extend", VIPS_EXTEND_BACKGROUND)
                                      ->set("background", std::vector<double>{255.0}));
    void* jpeg = nullptr;
    size_t length = 0;
    page.write_to_buffer(".jpg", &jpeg, &length, VImage::option()->set("Q", 95));
    g_free(jpeg);
  } catch (const vips::VError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.0f %.1f\n", ms, static_cast<double>(usage.ru_maxrss) / 1024.0);
  vips_shutdown();
  return 0;
}
