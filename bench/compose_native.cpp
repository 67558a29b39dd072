// The print composition's steps done natively with libvips, as the limit the page's composition is
// measured against: decode a JPEG, crop, turn, linear adjustment, resize, embed on a white page,
// JPEG at quality 95. One composition per process; prints its wall time, peak memory and processor time.
//
//   compose_native PHOTO CROP_X CROP_Y CROP_W CROP_H TURN GAIN OFFSET PHOTO_W PHOTO_H PAGE_W PAGE_H
//                  [enhance [SATURATION]]
//
// The crop is in fractions of the photo, the turn in degrees clockwise, the sizes in pixels; the
// photo is fitted to PHOTO_W x PHOTO_H by filling it (the excess cut evenly) and centred on the page.
// With "enhance" the page's automatic enhancement is done too, as the page does it: on the crop
// brought down to the print's size first (measure, brightness and contrast, saturation, sharpen,
// denoise, stretch), then the turn and the adjustment; SATURATION (a factor, 1 by default) is the
// operator's saturation adjustment after it, in HSV as the page does it.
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

// The page's automatic enhancement in libvips terms, on an image held in memory.
VImage enhanced(const VImage& image) {
  const VImage hsv = image.colourspace(VIPS_INTERPRETATION_HSV);
  const VImage hsv_stats = hsv.stats();  // rows: all bands, then one per band; columns 4 mean, 5 sd
  const double saturation = hsv_stats(4, 2)[0] / 255.0, value = hsv_stats(4, 3)[0] / 255.0;
  const double value_sd = hsv_stats(5, 3)[0] / 255.0;
  const double d_brightness = std::clamp(0.55 - value, -0.3, 0.3);
  const double d_contrast = std::clamp(0.25 - value_sd, -0.3, 0.3);
  VImage current =
      image.linear(1 + 1.5 * d_contrast, d_brightness * 255 * 0.5, VImage::option()->set("uchar", true));
  const double factor = std::clamp(0.6 / std::max(saturation, 0.01), 0.7, 1.3);
  const VImage turned_hsv = current.colourspace(VIPS_INTERPRETATION_HSV);
  current = turned_hsv.linear({1.0, factor, 1.0}, {0.0, 0.0, 0.0}, VImage::option()->set("uchar", true))
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_HSV))
                .colourspace(VIPS_INTERPRETATION_sRGB);
  const VImage kernel = VImage::new_matrixv(3, 3, 0.0, -0.5, 0.0, -0.5, 3.0, -0.5, 0.0, -0.5, 0.0);
  current = current.conv(kernel, VImage::option()->set("precision", VIPS_PRECISION_INTEGER))
                .cast(VIPS_FORMAT_UCHAR);
  current = current.median(3).copy_memory();
  const double low = current.min(), high = current.max();
  const double stretch = high > low ? 235.0 / (high - low) : 1.0;
  return current.linear(stretch, 10 - low * stretch, VImage::option()->set("uchar", true));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 13 && !((argc == 14 || argc == 15) && std::string(argv[13]) == "enhance")) {
    std::fprintf(stderr,
                 "usage: %s PHOTO CROP_X CROP_Y CROP_W CROP_H TURN GAIN OFFSET PHOTO_W PHOTO_H PAGE_W "
                 "PAGE_H [enhance [SATURATION]]\n",
                 argv[0]);
    return 2;
  }
  const bool enhance = argc >= 14;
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
    const double fill = std::max(static_cast<double>(photo_w) / width, static_cast<double>(photo_h) / height);
    VImage piece = photo.extract_area(left, top, width, height);
    double scale = fill;
    if (enhance) {
      // Brought down first, so the enhancement measures and works at the print's size.
      if (fill < 1) piece = piece.resize(fill).copy_memory();
      piece = enhanced(piece);
      scale = fill < 1 ? 1.0 : fill;
    }

    // Turned about its centre, keeping its size; the uncovered corners white.
    const VImage turned_box =
        piece.similarity(VImage::option()
                             ->set("angle", turn)
                             ->set("background", std::vector<double>{255.0})
                             ->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
    const VImage turned =
        turned_box.extract_area((turned_box.width() - piece.width()) / 2,
                                (turned_box.height() - piece.height()) / 2, piece.width(), piece.height());

    VImage adjusted = turned.linear(gain, offset, VImage::option()->set("uchar", true));
    if (argc == 15) {
      const double saturation = std::strtod(argv[14], nullptr);
      adjusted = adjusted.colourspace(VIPS_INTERPRETATION_HSV)
                     .linear({1.0, saturation, 1.0}, {0.0, 0.0, 0.0}, VImage::option()->set("uchar", true))
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_HSV))
                     .colourspace(VIPS_INTERPRETATION_sRGB);
    }

    const VImage scaled = scale == 1.0
                              ? adjusted
                              : adjusted.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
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
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
  };
  std::printf("%.0f %.1f %.0f\n", ms, static_cast<double>(usage.ru_maxrss) / 1024.0,
              (seconds(usage.ru_utime) + seconds(usage.ru_stime)) * 1000.0);
  vips_shutdown();
  return 0;
}
