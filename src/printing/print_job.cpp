#include "printing/print_job.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "printing/color_management.h"
#include "printing/image.h"
#include "printing/printer_name.h"
#include "support/base64.h"
#include "support/log.h"
#include "support/memory.h"
#include "support/units.h"

namespace velmora::printing {
namespace {

using platform::DeviceCap;

// The largest side of a page the user interface composes: a web view's canvas draws nothing beyond it.
constexpr std::int32_t kMaxPageSide = 65535;
constexpr std::string_view kDocumentName = "Photo Print";
// How long a job that was sent is followed for the spooler's verdict; the worker waits that long at
// most, and a job still on its way then counts as sent.
constexpr std::chrono::milliseconds kJobFollowLimit{5000};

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

// One decimal, rounded down: a size that surely fits.
std::string format_limit_mm(double millimetres) {
  char buf[64];
  const auto end =
      std::to_chars(buf, buf + sizeof buf, std::floor(millimetres * 10) / 10, std::chars_format::fixed, 1)
          .ptr;
  return {buf, end};
}

// One decimal, rounded up: a size that surely gives a pixel.
std::string format_least_mm(double millimetres) {
  char buf[64];
  const auto end =
      std::to_chars(buf, buf + sizeof buf, std::ceil(millimetres * 10) / 10, std::chars_format::fixed, 1).ptr;
  return {buf, end};
}

std::int32_t pixels_of(int dpi, float millimetres) {
  return round_to_i32(static_cast<float>(dpi) * (millimetres / kMillimetresPerInch<float>));
}

// A paper whose page at the printer's resolution is not at least one pixel each way (a side of 0 or
// less among them), or is wider or taller than a page can be composed: the refusal, naming the paper.
std::optional<std::string> unprintable_paper(const PrintSettings& settings, int dpi_x, int dpi_y) {
  const std::int32_t width = pixels_of(dpi_x, settings.paper_width_mm);
  const std::int32_t height = pixels_of(dpi_y, settings.paper_height_mm);
  const std::string paper =
      "Paper size " + format_f32(settings.paper_width_mm) + "x" + format_f32(settings.paper_height_mm) + "mm";
  const std::string resolution = " at " + size_text(dpi_x, dpi_y) + " dpi";
  if (width < 1 || height < 1) {
    // Half a pixel rounds to one.
    const auto least = [](int dpi) { return format_least_mm(0.5 * kMillimetresPerInch<double> / dpi); };
    return paper + " is too small: at least " + least(dpi_x) + "x" + least(dpi_y) + "mm" + resolution +
           " (1 pixel a side)";
  }
  if (width <= kMaxPageSide && height <= kMaxPageSide) return std::nullopt;
  const auto largest = [](int dpi) {
    return format_limit_mm(kMaxPageSide * kMillimetresPerInch<double> / dpi);
  };
  return paper + " is too large: at most " + largest(dpi_x) + "x" + largest(dpi_y) + "mm" + resolution +
         " (" + std::to_string(kMaxPageSide) + " pixels a side)";
}

// A page wider than it is tall goes to the device landscape, so that it reaches the paper whole.
platform::DeviceMode device_mode_for(const PrintSettings& settings) {
  return {.orientation = settings.paper_width_mm > settings.paper_height_mm
                             ? platform::Orientation::kLandscape
                             : platform::Orientation::kPortrait};
}

Result<PrintOutcome> outcome_of(const platform::JobReport& report) {
  using State = platform::JobReport::State;
  switch (report.state) {
    case State::kSent:
      return PrintOutcome{};
    case State::kHeld:
      return PrintOutcome{.held = true, .reason = report.reason};
    case State::kAborted:
      return fail("The printer aborted the job: " + report.reason);
    case State::kCanceled:
      return fail("The job was canceled: " + report.reason);
    case State::kStoppedPrinter:
      return fail("The printer stopped on the job: " + report.reason);
  }
  return PrintOutcome{};
}

void swap_red_and_blue(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
}

// 8-bit RGB to blue, green, red and an opaque fourth byte, in one pass over the band's own memory:
// back to front, four pixels at a time, so that no pixel is overwritten before it is read.
void rgb_to_device_order(Image& band) {
  const std::size_t count = band.pixel_count();
  band.pixels.resize(count * 4);
  std::uint8_t* p = band.pixels.data();
  std::size_t i = count;
  for (; i % 4 != 0; --i) {
    const std::uint8_t* in = p + (i - 1) * 3;
    const std::array<std::uint8_t, 4> out{in[2], in[1], in[0], 255};
    std::memcpy(p + (i - 1) * 4, out.data(), out.size());
  }
  for (; i > 0; i -= 4) {
    std::array<std::uint8_t, 12> in{};
    std::memcpy(in.data(), p + (i - 4) * 3, in.size());
    const std::array<std::uint8_t, 16> out{in[2], in[1], in[0], 255, in[5],  in[4],  in[3], 255,
                                           in[8], in[7], in[6], 255, in[11], in[10], in[9], 255};
    std::memcpy(p + (i - 4) * 4, out.data(), out.size());
  }
  band.layout = PixelLayout::kRgba8;
}

// The device stage: everything on the device context. Its errors are the bare step texts.
Result<PrintOutcome> print_on_device(PageBands& page, const std::string& printer_name,
                                     const PrintSettings& settings, platform::Printers& printers,
                                     const Log& log) {
  log("Printing to printer: " + velmora::log::escaped(printer_name));
  log("Print settings: Paper " + format_f32(settings.paper_width_mm) + "x" +
      format_f32(settings.paper_height_mm) + "mm, Photo " + format_optional(settings.photo_width_mm) + "x" +
      format_optional(settings.photo_height_mm) + "mm, Border " + format_f32(settings.border_mm) + "mm");
  log("Creating printer DC with orientation: " + velmora::log::escaped(settings.orientation));

  auto dc = printers.create_dc(printer_name, device_mode_for(settings));
  if (!dc) return fail("Failed to create printer device context");
  const int dpi_x = dc->device_caps(DeviceCap::kLogPixelsX);
  const int dpi_y = dc->device_caps(DeviceCap::kLogPixelsY);
  if (dpi_x <= 0 || dpi_y <= 0) return fail("Failed to get printer DPI");
  const int page_width = dc->device_caps(DeviceCap::kHorzRes);
  const int page_height = dc->device_caps(DeviceCap::kVertRes);
  if (page_width <= 0 || page_height <= 0) return fail("Failed to get printable area from printer");
  if (auto refusal = unprintable_paper(settings, dpi_x, dpi_y)) return fail(std::move(*refusal));
  dc->set_map_mode(platform::kMapModeText);

  if (dc->start_doc({.doc_name = std::string(kDocumentName)}) <= 0) {
    const std::string why = dc->last_error();
    return fail("Failed to start print document" + (why.empty() ? "" : ": " + why));
  }
  if (dc->start_page() <= 0) {
    dc->end_doc();
    return fail("Failed to start print page");
  }

  // The first band, in the device's order already: the page's first bytes as RGBA are its swap.
  const auto first = page.first();
  if (first.empty()) {
    dc->abort_doc();
    return fail("the page could not be read");
  }
  std::array<std::uint8_t, 16> first_rgba{};
  const auto shown = first.first(std::min(first.size(), first_rgba.size()));
  std::copy(shown.begin(), shown.end(), first_rgba.begin());
  const auto rgba = std::span(first_rgba).first(shown.size());
  swap_red_and_blue(rgba);
  log("Original image pixel format: RGBA, size: " + size_text(page.width(), page.height()));
  log("First 16 bytes (RGBA): " + first_bytes(rgba));
  log("After BGRA conversion, first 16 bytes: " + first_bytes(shown));

  log("Received image size: " + size_text(page.width(), page.height()) + " pixels");
  log("Printer DPI: " + size_text(dpi_x, dpi_y));
  log("Target paper size: " + format_f32(settings.paper_width_mm) + "x" +
      format_f32(settings.paper_height_mm) + "mm");

  std::int32_t target_width = pixels_of(dpi_x, settings.paper_width_mm);
  std::int32_t target_height = pixels_of(dpi_y, settings.paper_height_mm);
  // A page composed at the device's resolution lands within a pixel: copy it 1:1, no resampling.
  if (std::llabs(static_cast<std::int64_t>(page.width()) - target_width) < 2 &&
      std::llabs(static_cast<std::int64_t>(page.height()) - target_height) < 2) {
    target_width = static_cast<std::int32_t>(page.width());
    target_height = static_cast<std::int32_t>(page.height());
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

  const auto image_width = static_cast<std::int32_t>(page.width());
  const auto image_height = static_cast<std::int32_t>(page.height());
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
                                          .bits = page,
                                          .header = header});
  // A page whose drawing failed is not printed: a blank or partial sheet is no print.
  if (lines == 0 || lines == platform::kGdiError) {
    dc->abort_doc();
    return fail("Failed to draw image to printer device, return value: " + std::to_string(lines));
  }
  log("StretchDIBits succeeded, lines copied: " + std::to_string(lines));

  const int page_ended = dc->end_page();
  const int doc_ended = dc->end_doc();
  if (page_ended <= 0 || doc_ended <= 0) {
    dc.reset();  // DeleteDC
    return fail(page_ended <= 0 ? "Failed to end print page" : "Failed to end print document");
  }
  // Sent is not printed: the spooler's verdict on the job is the answer.
  const auto report = dc->follow_job(kJobFollowLimit);
  dc.reset();
  return outcome_of(report);
}

}  // namespace

BandStep device_step(const PrinterTransform* transform) {
  // None of it can fail: bands have room for RGBA.
  return [transform](Image& band) {
    if (transform) transform->convert(band);
    if (band.layout == PixelLayout::kRgb8 && band.pixels.capacity() >= band.pixel_count() * 4)
      return rgb_to_device_order(band);
    if (convert_to_rgba8(band)) swap_red_and_blue(band.pixels.bytes());
  };
}

Json to_json(const PrintOutcome& outcome) {
  if (!outcome.held) return nullptr;
  return Json{{"held", true}, {"reason", outcome.reason}};
}

Result<PrintOutcome> print_photo(std::string_view image_base64, const PrintSettings& settings,
                                 platform::Printers& printers, const Log& log, const Spawn& spawn) {
  auto bytes = base64::decode(image_base64);
  if (!bytes) return fail("Failed to decode base64 image: " + bytes.error());
  log("Decoded image data size: " + std::to_string(bytes->size()) + " bytes");

  auto decoder = decode_image(std::move(*bytes));  // the bytes go once the last row is decoded
  if (!decoder) return fail("Failed to load image: " + decoder.error());
  return print_page(std::move(*decoder), settings, printers, log, spawn);
}

Result<PrintOutcome> print_page(PageDecoder page, const PrintSettings& settings, platform::Printers& printers,
                                const Log& log, const Spawn& spawn) {
  log("Loaded image: " + size_text(page.width(), page.height()) +
      ", color type: " + std::string(layout_name(page.layout())));

  const std::string printer_name = clean_printer_name(settings.printer_name);
  if (printer_name.empty()) return fail("Printer name is required");

  const auto transform = prepare_color_stage(settings.printer_icc_path, log);

  Result<PrintOutcome> printed = PrintOutcome{};
  {
    auto bands = PageBands::start(std::move(page), device_step(transform ? &*transform : nullptr), spawn);
    if (!bands) return fail("Failed to load image: " + bands.error());
    printed = print_on_device(**bands, printer_name, settings, printers, log);
    // A page that stopped the drawing is reported as the page it is, not as a printer failure.
    if (const auto damaged = (*bands)->error())
      printed = fail("Failed to load image: " + *damaged);
    else if (!printed)
      printed = fail("Printing failed: " + printed.error());
  }
  // Every band is freed, but the allocator keeps freed pages for later: give them back, so that a
  // large page leaves nothing behind.
  memory::give_back_free_memory();
  return printed;
}

}  // namespace velmora::printing
