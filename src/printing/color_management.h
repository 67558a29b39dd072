// Colour conversion of a page from sRGB to the printer's ICC profile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "printing/image.h"
#include "printing/log.h"
#include "support/result.h"

namespace velmora::printing {

// The conversion of one job: a Little CMS transform from the built-in sRGB profile to the printer's
// profile, 8-bit RGB on both sides, perceptual intent, no flags. One transform serves every band of
// the page, on any number of threads at once: Little CMS keeps no state between calls.
class PrinterTransform {
 public:
  // Converts the pixels in place, as 8-bit RGB in the printer's colours (transparent pixels laid on
  // white). Stretches of white are not taken through Little CMS: white's colour is one constant.
  void convert(Image& image) const;

 private:
  friend Result<std::optional<PrinterTransform>> convert_to_printer_profile(const std::string& profile_path,
                                                                            const Log& log);
  struct Delete {
    void operator()(void* transform) const;
  };
  explicit PrinterTransform(void* transform);
  // Runs of `count` pixels from `pixels` through the transform, in place, in as few calls as can be.
  void transform(std::uint8_t* pixels, std::size_t count) const;
  std::unique_ptr<void, Delete> transform_;
  std::array<std::uint8_t, 3> white_{};  // white in the printer's colours: most of a page is white
  bool white_kept_ = false;              // white stays white
};

// Makes the conversion to the profile file; its two profiles are closed as soon as the transform
// exists. Nothing, after the not-found warning, when the file does not exist.
Result<std::optional<PrinterTransform>> convert_to_printer_profile(const std::string& profile_path,
                                                                   const Log& log);

// The print job's colour stage: writes what happens and answers the conversion every band of the
// page goes through, or nothing when the page keeps its colours. It never fails: on any problem the
// page is printed unconverted.
std::optional<PrinterTransform> prepare_color_stage(const std::optional<std::string>& profile_path,
                                                    const Log& log);

}  // namespace velmora::printing
