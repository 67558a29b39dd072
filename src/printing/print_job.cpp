#include "printing/print_job.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "printing/color_management.h"
#include "printing/image.h"
#include "printing/printer_name.h"
#include "support/base64.h"

namespace velmora::printing {
namespace {

using platform::DeviceCap;

constexpr float kMillimetresPerInch = 25.4f;
constexpr std::string_view kDocumentName = "Photo Print";

// A 32-bit float in its shortest exact decimal form, without an exponent: 210, 203.2.
std::string format_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
  return {buf, end};
}

// An optional size as the settings line shows it: None, or Some(254.0).
std::string format_optional(const std::optional<float>& value) {
  if (!value) return "None";
  std::string text = format_f32(*value);
  if (std::isfinite(*value) && text.find('.') == std::string::npos) text += ".0";
  return "Some(" + text + ")";
}

// Rounded half away from zero and saturated into 32 bits; not-a-number gives 0.
std::int32_t round_to_i32(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rounded < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::string first_bytes(std::span<const std::uint8_t> bytes) {
  std::string text = "[";
  for (std::size_t i = 0; i < std::min<std::size_t>(16, bytes.size()); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(bytes[i]);
  }
  return text + "]";
}

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void swap_red_and_blue(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
}

// The device stage: everything on the device context. Its errors are the bare step texts.
Status print_on_device(Image& image, const std::string& printer_name, const PrintSettings& settings,
                       platform::Printers& printers, const Log& log) {
  log("Printing to printer: " + printer_name);
  log("Print settings: Paper " + format_f32(settings.paper_width_mm) + "x" +
      format_f32(settings.paper_height_mm) + "mm, Photo " + format_optional(settings.photo_width_mm) + "x" +
      format_optional(settings.photo_height_mm) + "mm, Border " + format_f32(settings.border_mm) + "mm");
  // The orientation is the operator's note; the printer's own page settings decide.
  log("Creating printer DC with orientation: " + settings.orientation);

  auto dc = printers.create_dc(printer_name);
  if (!dc) return fail("Failed to create printer device context");
  const int dpi_x = dc->device_caps(DeviceCap::kLogPixelsX);
  const int dpi_y = dc->device_caps(DeviceCap::kLogPixelsY);
  if (dpi_x <= 0 || dpi_y <= 0) return fail("Failed to get printer DPI");
  const int page_width = dc->device_caps(DeviceCap::kHorzRes);
  const int page_height = dc->device_caps(DeviceCap::kVertRes);
  if (page_width <= 0 || page_height <= 0) return fail("Failed to get printable area from printer");
  dc->set_map_mode(platform::kMapModeText);

  if (dc->start_doc({.doc_name = std::string(kDocumentName)}) <= 0)
    return fail("Failed to start print document");
  if (dc->start_page() <= 0) {
    dc->end_doc();
    return fail("Failed to start print page");
  }

  // Converting in place cannot fail: the decoded page keeps room for RGBA.
  if (auto rgba = convert_to_rgba8(image); !rgba) {
    dc->end_page();
    dc->end_doc();
    return fail(std::move(rgba).error());
  }
  log("Original image pixel format: RGBA, size: " + size_text(image.width, image.height));
  log("First 16 bytes (RGBA): " + first_bytes(image.pixels.bytes()));
  swap_red_and_blue(image.pixels.bytes());
  log("After BGRA conversion, first 16 bytes: " + first_bytes(image.pixels.bytes()));

  log("Received image size: " + size_text(image.width, image.height) + " pixels");
  log("Printer DPI: " + size_text(dpi_x, dpi_y));
  log("Target paper size: " + format_f32(settings.paper_width_mm) + "x" +
      format_f32(settings.paper_height_mm) + "mm");

  std::int32_t target_width =
      round_to_i32(static_cast<float>(dpi_x) * (settings.paper_width_mm / kMillimetresPerInch));
  std::int32_t target_height =
      round_to_i32(static_cast<float>(dpi_y) * (settings.paper_height_mm / kMillimetresPerInch));
  // A page composed at the device's resolution lands within a pixel: copy it 1:1, no resampling.
  if (std::llabs(static_cast<std::int64_t>(image.width) - target_width) < 2 &&
      std::llabs(static_cast<std::int64_t>(image.height) - target_height) < 2) {
    target_width = static_cast<std::int32_t>(image.width);
    target_height = static_cast<std::int32_t>(image.height);
  }
  log("Calculated print size: " + size_text(target_width, target_height) +
      " pixels (based on paper size and printer DPI)");

  // Centred on the printable area; a larger page overhangs it equally on both sides.
  const std::int32_t x =
      round_to_i32(static_cast<float>(page_width) * 0.5f - static_cast<float>(target_width) * 0.5f);
  const std::int32_t y =
      round_to_i32(static_cast<float>(page_height) * 0.5f - static_cast<float>(target_height) * 0.5f);
  log("Drawing image at position: (" + std::to_string(x) + ", " + std::to_string(y) +
      "), size: " + size_text(target_width, target_height));

  const auto image_width = static_cast<std::int32_t>(image.width);
  const auto image_height = static_cast<std::int32_t>(image.height);
  platform::BitmapHeader header;
  header.width = image_width;
  header.height = -image_height;  // rows top to bottom
  log("StretchDIBits parameters:");
  log("  Destination: (" + std::to_string(x) + ", " + std::to_string(y) +
      "), size: " + size_text(target_width, target_height));
  log("  Source: (0, 0), size: " + size_text(image_width, image_height));
  log("  Page size: " + size_text(page_width, page_height));

  const int lines = dc->stretch_dib_bits({.destination = {x, y, target_width, target_height},
                                          .source = {0, 0, image_width, image_height},
                                          .bits = image.pixels.bytes(),
                                          .header = header});
  if (lines == 0 || lines == platform::kGdiError) {
    dc->end_page();
    dc->end_doc();
    return fail("Failed to draw image to printer device, return value: " + std::to_string(lines));
  }
  log("StretchDIBits succeeded, lines copied: " + std::to_string(lines));

  const int page_ended = dc->end_page();
  const int doc_ended = dc->end_doc();
  dc.reset();  // DeleteDC
  if (page_ended <= 0) return fail("Failed to end print page");
  if (doc_ended <= 0) return fail("Failed to end print document");
  return {};
}

}  // namespace

Status print_photo(std::string_view image_base64, const PrintSettings& settings, platform::Printers& printers,
                   const Log& log) {
  auto bytes = base64::decode(image_base64);
  if (!bytes) return fail("Failed to decode base64 image: " + bytes.error());
  log("Decoded image data size: " + std::to_string(bytes->size()) + " bytes");

  auto image = decode_image(*bytes);
  if (!image) return fail("Failed to load image: " + image.error());
  bytes->clear();
  bytes->shrink_to_fit();  // the page is decoded: its bytes are no longer needed
  log("Loaded image: " + size_text(image->width, image->height) +
      ", color type: " + std::string(layout_name(image->layout)));

  const std::string printer_name = clean_printer_name(settings.printer_name);
  if (printer_name.empty()) return fail("Printer name is required");

  apply_color_stage(*image, settings.printer_icc_path, log);

  if (auto printed = print_on_device(*image, printer_name, settings, printers, log); !printed) {
    return fail("Printing failed: " + printed.error());
  }
  return {};
}

}  // namespace velmora::printing
