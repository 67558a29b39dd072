// The settings of one print job, as the page sends them under `settings`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace velmora::printing {

struct PrintSettings {
  std::string printer_name;
  float paper_width_mm = 0;
  float paper_height_mm = 0;
  std::optional<float> photo_width_mm;
  std::optional<float> photo_height_mm;
  float border_mm = 0;
  std::string color_mode;
  std::string orientation;
  std::string fit_mode;
  std::int32_t brightness = 0;
  std::int32_t contrast = 0;
  std::int32_t saturation = 0;
  std::optional<std::int32_t> dpi;
  std::optional<std::int32_t> printer_dpi_x;
  std::optional<std::int32_t> printer_dpi_y;
  std::optional<std::string> printer_icc_path;
};

// Reads the object form (members by name) or the array form (the 16 values in order), with the
// reader messages the page sees ("missing field `border_mm`", ...).
Result<PrintSettings> read_print_settings(const Json& value);

}  // namespace velmora::printing
