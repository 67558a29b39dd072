// Colour conversion of a page from sRGB to the printer's ICC profile.
#pragma once

#include <optional>
#include <string>

#include "printing/image.h"
#include "printing/log.h"
#include "support/result.h"

namespace velmora::printing {

enum class Conversion {
  kConverted,        // the image now holds the printer's colours, as 8-bit RGB
  kProfileNotFound,  // nothing was done (the warning is already written)
};

// Converts the image in place with Little CMS (built-in sRGB in, the profile file out, perceptual
// intent, one transform over the whole page). On an error the image is unchanged; every profile and
// transform is released on every path.
Result<Conversion> convert_to_printer_profile(Image& image, const std::string& profile_path, const Log& log);

// The print job's colour stage: converts when a profile path is given and writes what happened.
// It never fails: on any problem the page keeps its colours.
void apply_color_stage(Image& image, const std::optional<std::string>& profile_path, const Log& log);

}  // namespace velmora::printing
