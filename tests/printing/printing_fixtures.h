// Fixtures of the printing tests and benchmark: ICC profiles made with Little CMS, encoded test
// pages, and a printer whose device context records every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printers.h"
#include "printing/image.h"
#include "printing/print_settings.h"

namespace velmora::testing {

// An RGB output profile whose tables (17-point grids, Lab connection space) darken and warm sRGB,
// the way a printer profile changes colours.
std::vector<std::uint8_t> make_rgb_lut_profile();
// An RGB output profile whose device values are the negative of sRGB's: white becomes black, far
// enough from white that Little CMS does not set it back to white.
std::vector<std::uint8_t> make_negative_rgb_profile();
// A CMYK output profile: no RGB-to-RGB transform can be made to it.
std::vector<std::uint8_t> make_cmyk_profile();

// A page of solid colour: `samples` gives each band's value (1 to 4 bands); `depth` 8 or 16.
std::string encode_page(int width, int height, const std::vector<double>& samples,
                        std::string_view format = ".png", int depth = 8);
// A page with a red top-left quarter, a blue bottom-right quarter and a green rest.
std::string encode_quadrant_page(int width, int height, std::string_view format = ".png");
// A white page with a photo of one colour, `photo_width` x `photo_height` pixels, at its centre
// (on whole pixels, the odd pixel to the right and below), as the page composes it.
std::string encode_framed_page(int width, int height, int photo_width, int photo_height,
                               const std::vector<double>& colour, std::string_view format = ".jpg");
// A page like a photograph, every pixel different: gradients with grain in `bands` bands (1 to 4),
// `depth` 8 or 16.
std::string encode_photo_page(int width, int height, int bands = 3, std::string_view format = ".png",
                              int depth = 8);

// The whole page decoded in one piece, with room for RGBA: the page as it was before bands.
printing::Image decode_whole(std::string_view bytes);

std::string base64_of(std::string_view bytes);

// Settings for a page of that paper size on that printer (the other fields as the page sends them).
printing::PrintSettings settings_for(std::string printer, float paper_width_mm, float paper_height_mm);

// The arguments of print_photo_cross_platform as the page sends them: the page's bytes and settings
// for that paper on that printer.
Json print_args(const std::string& page, const std::string& printer, float width_mm, float height_mm);

// What the recording device answers, for its portrait page; a landscape device context answers
// that page turned (resolutions and printable area swapped), as a real device does.
struct DeviceScript {
  bool opens = true;
  int dpi_x = 300;
  int dpi_y = 300;
  int horz_res = 2400;
  int vert_res = 3400;
  int start_doc = 7;
  int start_page = 1;
  std::optional<int> stretch;  // else the number of source lines
  int end_page = 1;
  int end_doc = 1;
  platform::JobReport report;  // what following the job that was sent finds
  std::string last_error;
};

struct RecordedBlit {
  platform::Rect destination;
  platform::Rect source;
  platform::BitmapHeader header;
  std::vector<std::uint8_t> bits;          // every row the device was handed
  std::vector<std::uint8_t> first_pixels;  // the first 16 bytes
  std::size_t bands = 0;                   // how many pieces they came in
};

class RecordingPrinters : public platform::Printers {
 public:
  Result<std::vector<platform::PrinterRecord>, platform::SpoolerError> enumerate() override;
  std::unique_ptr<platform::DeviceContext> create_dc(std::string_view device,
                                                     const platform::DeviceMode& mode) override;

  std::vector<platform::PrinterRecord> records;
  std::optional<platform::SpoolerError> enumerate_error;
  DeviceScript script;
  platform::DeviceMode mode;  // that the last device context was opened with

  // "CreateDC(name)", "GetDeviceCaps(88)", "SetMapMode(1)", "StartDoc(Photo Print)", "StartPage",
  // "StretchDIBits", "EndPage", "EndDoc", "AbortDoc", "FollowJob", "DeleteDC", in call order.
  std::vector<std::string> calls;
  // What StretchDIBits read. Like a real device it reads every row, and fails (0) when they stop early.
  std::optional<RecordedBlit> blit;

  // The calls among EndPage, EndDoc, AbortDoc and DeleteDC, in order.
  std::vector<std::string> releases() const;
};

}  // namespace velmora::testing
