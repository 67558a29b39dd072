// The print job against a device context that records every call.
#include "printing/print_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing_fixtures.h"

namespace velmora {
namespace {

using testing::base64_of;
using testing::encode_page;
using testing::encode_quadrant_page;
using testing::RecordingPrinters;
using testing::settings_for;

// Gathers what one print_photo call touches: the recording device, every log line in the order
// written, and the result. The log callback captures this, so lines from run land in this Job.
struct Job {
  RecordingPrinters printers;
  std::vector<std::string> lines;
  Result<printing::PrintOutcome> result = printing::PrintOutcome{};

  // print_photo takes the page as base64 text, so the raw encoded image is wrapped with base64_of
  // first; the bad-input test feeds malformed base64 directly.
  void run(std::string_view page_bytes, const printing::PrintSettings& settings) {
    result = printing::print_photo(base64_of(page_bytes), settings, printers,
                                   [this](std::string_view line) { lines.emplace_back(line); });
  }
  // Matches a whole logged line exactly, not a prefix or substring.
  bool logged(std::string_view line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST(PrintJob, SizesAndCentresThePageOnThePrintableArea) {
  const struct {
    const char* name;
    int image_width, image_height;
    float paper_width, paper_height;
    int dpi_x, dpi_y, horz_res, vert_res;
    platform::Rect expected;
  } cases[] = {
      {"A4 at 300 dpi is drawn 1:1", 2480, 3508, 210, 297, 300, 300, 2400, 3400, {-40, -54, 2480, 3508}},
      {"one pixel over each way snaps", 2481, 3509, 210, 297, 300, 300, 2400, 3400, {-41, -55, 2481, 3509}},
      {"two pixels wider stretches", 2482, 3508, 210, 297, 300, 300, 2400, 3400, {-40, -54, 2480, 3508}},
      {"a page wider than the printable area overhangs",
       4960,
       100,
       420,
       8.5f,
       300,
       300,
       3400,
       4760,
       {-100, 1650, 4960, 100}},
      // The device is opened landscape: its page is the portrait page turned.
      {"landscape paper on a landscape page",
       3508,
       2480,
       297,
       210,
       300,
       300,
       2400,
       3400,
       {-54, -40, 3508, 2480}},
      {"landscape paper, uneven resolutions turned with the page",
       2000,
       1000,
       200,
       100,
       300,
       600,
       1000,
       2000,
       {-1362, -91, 4724, 1181}},
      {"uneven resolutions stretch", 1000, 1000, 100, 100, 600, 300, 2000, 1000, {-181, -91, 2362, 1181}},
  };
  // Each case gets a fresh Job, so recorded calls and the blit never carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.printers.script.dpi_x = c.dpi_x;
    job.printers.script.dpi_y = c.dpi_y;
    job.printers.script.horz_res = c.horz_res;
    job.printers.script.vert_res = c.vert_res;
    // The page is plain white, so only geometry is checked here, not colour.
    job.run(encode_page(c.image_width, c.image_height, {255, 255, 255}),
            settings_for("Photo", c.paper_width, c.paper_height));
    ASSERT_TRUE(job.result) << job.result.error();
    // Orientation follows the paper alone: wider than tall opens the device landscape.
    EXPECT_EQ(job.printers.mode.orientation, c.paper_width > c.paper_height
                                                 ? platform::Orientation::kLandscape
                                                 : platform::Orientation::kPortrait);
    // The recorder keeps the single StretchDIBits call; a missing blit means nothing was drawn.
    ASSERT_TRUE(job.printers.blit);
    const auto& blit = *job.printers.blit;
    EXPECT_EQ(blit.destination.x, c.expected.x);
    EXPECT_EQ(blit.destination.y, c.expected.y);
    EXPECT_EQ(blit.destination.width, c.expected.width);
    EXPECT_EQ(blit.destination.height, c.expected.height);
    EXPECT_EQ(blit.source.width, c.image_width);
    EXPECT_EQ(blit.source.height, c.image_height);
    EXPECT_EQ(blit.header.width, c.image_width);
    // A negative DIB height marks the rows as top-down, so row 0 of the image is the top of the
    // sheet.
    EXPECT_EQ(blit.header.height, -c.image_height);
    // Four bytes a pixel, blue, green, red, alpha, with no row padding.
    EXPECT_EQ(blit.bits.size(), static_cast<std::size_t>(c.image_width) * c.image_height * 4);
  }
}

// The expected device capability indices are the Windows LOGPIXELSX (88), LOGPIXELSY (90), HORZRES
// (8) and VERTRES (10); SetMapMode(1) is MM_TEXT, one unit per device pixel. The printer name
// keeps its inner space but loses the leading spaces and the trailing ideographic space.
TEST(PrintJob, CallsTheDeviceInOrderAndLogsEveryStep) {
  Job job;
  auto settings = settings_for("  Photo Printer\u3000", 297, 210);
  settings.orientation = "Landscape";
  settings.photo_width_mm = 203.2f;
  settings.photo_height_mm = 254;
  settings.border_mm = 5.5f;
  // The quadrant page's top-left pixels are red 220, which the first-bytes log lines show before
  // and after the swap to BGRA.
  job.run(encode_quadrant_page(3508, 2480), settings);
  ASSERT_TRUE(job.result) << job.result.error();
  // FollowJob comes after EndDoc and before DeleteDC: the spooler is asked about the job only once
  // the document has been sent.
  const std::vector<std::string> calls = {"CreateDC(Photo Printer)",
                                          "GetDeviceCaps(88)",
                                          "GetDeviceCaps(90)",
                                          "GetDeviceCaps(8)",
                                          "GetDeviceCaps(10)",
                                          "SetMapMode(1)",
                                          "StartDoc(Photo Print)",
                                          "StartPage",
                                          "StretchDIBits",
                                          "EndPage",
                                          "EndDoc",
                                          "FollowJob",
                                          "DeleteDC"};
  EXPECT_EQ(job.printers.calls, calls);
  // In landscape the logged page size is 3400x2400: the script's portrait 2400x3400 turned.
  // Drawing at (−54, −40) follows from (3400−3508)/2 and (2400−2480)/2.
  const std::vector<std::string> lines = {
      "Decoded image data size: " + std::to_string(encode_quadrant_page(3508, 2480).size()) + " bytes",
      "Loaded image: 3508x2480, color type: Rgb8",
      "No printer ICC profile specified, using original image",
      "Printing to printer: Photo Printer",
      "Print settings: Paper 297x210mm, Photo Some(203.2)xSome(254.0)mm, Border 5.5mm",
      "Creating printer DC with orientation: Landscape",
      "Original image pixel format: RGBA, size: 3508x2480",
      "First 16 bytes (RGBA): [220, 0, 0, 255, 220, 0, 0, 255, 220, 0, 0, 255, 220, 0, 0, 255]",
      // One line, written in two pieces.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "After BGRA conversion, first 16 bytes: [0, 0, 220, 255, 0, 0, 220, 255, 0, 0, 220, 255, 0, 0, 220, "
      "255]",
      "Received image size: 3508x2480 pixels",
      "Printer DPI: 300x300",
      "Target paper size: 297x210mm",
      "Calculated print size: 3508x2480 pixels (based on paper size and printer DPI)",
      "Drawing image at position: (-54, -40), size: 3508x2480",
      "StretchDIBits parameters:",
      "  Destination: (-54, -40), size: 3508x2480",
      "  Source: (0, 0), size: 3508x2480",
      "  Page size: 3400x2400",
      "StretchDIBits succeeded, lines copied: 2480",
  };
  EXPECT_EQ(job.lines, lines);
}

// Each case lists the cleanup calls the recorder reports, in order. Every path after a successful
// CreateDC ends in DeleteDC. A failed StartPage still needs EndDoc. A failed draw takes AbortDoc
// in place of EndPage and EndDoc. A failed EndPage still calls EndDoc, and when both fail the
// page's error is the one reported.
TEST(PrintJob, EndsTheDocumentAndReleasesTheContextOnEveryPath) {
  using testing::DeviceScript;
  const struct {
    const char* name;
    void (*script)(DeviceScript&);
    const char* error;  // nothing: success
    std::vector<std::string> releases;
  } cases[] = {
      {"success", [](DeviceScript&) {}, nullptr, {"EndPage", "EndDoc", "DeleteDC"}},
      {"no device context",
       [](DeviceScript& s) { s.opens = false; },
       "Failed to create printer device context",
       {}},
      {"no resolution", [](DeviceScript& s) { s.dpi_y = 0; }, "Failed to get printer DPI", {"DeleteDC"}},
      {"negative resolution",
       [](DeviceScript& s) { s.dpi_x = -1; },
       "Failed to get printer DPI",
       {"DeleteDC"}},
      {"no printable area",
       [](DeviceScript& s) { s.vert_res = 0; },
       "Failed to get printable area from printer",
       {"DeleteDC"}},
      {"document refused",
       [](DeviceScript& s) { s.start_doc = 0; },
       "Failed to start print document",
       {"DeleteDC"}},
      {"page refused",
       [](DeviceScript& s) { s.start_page = -1; },
       "Failed to start print page",
       {"EndDoc", "DeleteDC"}},
      // A page whose drawing failed is abandoned, not ended: ending it would print a blank sheet.
      {"draw answers 0",
       [](DeviceScript& s) { s.stretch = 0; },
       "Failed to draw image to printer device, return value: 0",
       {"AbortDoc", "DeleteDC"}},
      {"draw answers GDI_ERROR",
       [](DeviceScript& s) { s.stretch = -1; },
       "Failed to draw image to printer device, return value: -1",
       {"AbortDoc", "DeleteDC"}},
      {"end of page fails",
       [](DeviceScript& s) { s.end_page = 0; },
       "Failed to end print page",
       {"EndPage", "EndDoc", "DeleteDC"}},
      {"end of document fails",
       [](DeviceScript& s) { s.end_doc = 0; },
       "Failed to end print document",
       {"EndPage", "EndDoc", "DeleteDC"}},
      {"both ends fail: the page is reported",
       [](DeviceScript& s) { s.end_page = s.end_doc = 0; },
       "Failed to end print page",
       {"EndPage", "EndDoc", "DeleteDC"}},
  };
  // One small opaque page for every case; only the device script differs.
  const auto page = encode_page(64, 48, {200, 100, 50});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    // The script is applied before run, so the failure is in place when print_photo reaches that
    // call.
    c.script(job.printers.script);
    job.run(page, settings_for("Photo", 10, 10));
    if (c.error) {
      ASSERT_FALSE(job.result);
      EXPECT_EQ(job.result.error(), std::string("Printing failed: ") + c.error);
    } else {
      EXPECT_TRUE(job.result) << job.result.error();
    }
    EXPECT_EQ(job.printers.releases(), c.releases);
  }
}

// Every case must fail with an empty call list: input is checked before CreateDC. The base64
// decoding is strict. A data-URL prefix, an embedded line break and missing padding are all
// errors. A blank printer name counts as missing whether it holds spaces, tabs, a no-break space
// or only NUL characters.
TEST(PrintJob, RefusesBadInputBeforeTouchingTheDevice) {
  const auto page = base64_of(encode_page(8, 8, {0, 0, 0}));
  const struct {
    const char* name;
    std::string image_base64;
    std::string printer;
    const char* error_start;
  } cases[] = {
      {"data-URL prefix", "data:image/png;base64," + page, "Photo",
       "Failed to decode base64 image: Invalid symbol"},
      {"line break", page.substr(0, 8) + "\n" + page.substr(8), "Photo", "Failed to decode base64 image: "},
      {"missing padding", "YWI", "Photo", "Failed to decode base64 image: "},
      {"not an image", base64_of("this is not a picture"), "Photo", "Failed to load image: "},
      {"a cut-off PNG", base64_of(encode_page(64, 64, {1, 2, 3}).substr(0, 60)), "Photo",
       "Failed to load image: "},
      {"blank printer name", page, " \t\u00a0", "Printer name is required"},
      {"empty printer name", page, std::string("\0\0", 2), "Printer name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPrinters printers;
    const auto result = printing::print_photo(c.image_base64, settings_for(c.printer, 10, 10), printers,
                                              [](std::string_view) {});
    ASSERT_FALSE(result);
    // Only the error's opening is pinned, since the decoder's own detail follows it.
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_TRUE(printers.calls.empty());
  }
}

// Loading reads only the header, so the job opens the device and starts drawing. The damage shows
// up while the bands are decoded, after StretchDIBits is called. The document is then aborted
// rather than ended, and the error still carries the "Failed to load image" wording.
TEST(PrintJob, APageFoundDamagedWhileItIsDrawnIsNotPrinted) {
  // The header and the first bands are sound; the rest of the file is missing.
  auto page = testing::encode_photo_page(200, 4000, 3, ".jpg");
  // Keeping 70% of a 4000-row JPEG leaves the header and early rows intact.
  page.resize(page.size() * 7 / 10);
  Job job;
  job.run(page, settings_for("Photo", 10, 10));
  ASSERT_FALSE(job.result);
  EXPECT_TRUE(job.result.error().starts_with("Failed to load image: ")) << job.result.error();
  EXPECT_TRUE(job.logged("Loaded image: 200x4000, color type: Rgb8"));
  const std::vector<std::string> ends = {"StretchDIBits", "AbortDoc", "DeleteDC"};
  // Only the last three calls are checked; everything before them matches a normal job.
  EXPECT_EQ(std::vector<std::string>(job.printers.calls.end() - 3, job.printers.calls.end()), ends);
}

// Trailing NUL characters are cut from the name before CreateDC. Eleven bytes are passed so the
// NULs survive into the std::string.
TEST(PrintJob, PrintsToTheNameWithoutTrailingZeroCharacters) {
  Job job;
  job.run(encode_page(8, 8, {0, 0, 0}), settings_for(std::string("PhotoSink\0\0", 11), 10, 10));
  ASSERT_TRUE(job.result) << job.result.error();
  EXPECT_EQ(job.printers.calls.front(), "CreateDC(PhotoSink)");
}

// Paper is white: a transparent page prints white where it is clear, not the colour its clear
// pixels happen to hold.
TEST(PrintJob, HandsEveryLayoutToTheDeviceAsBgraLaidOnWhite) {
  // Alpha blends each channel over white: c×a/255 + 255×(255−a)/255. With a = 128, red 10 gives
  // 5.0 + 127.0 = 132 and blue 30 gives 15.1 + 127.0 = 142, stored blue first as {142, 137, 132,
  // 255}. Grey 90 at alpha 128 gives 172. A 16-bit channel is divided by 257, so 32896 gives 128
  // and 257×7 gives 7.
  const struct {
    const char* name;
    std::string page;
    const char* layout;
    std::vector<std::uint8_t> first_pixel;  // blue, green, red, alpha
  } cases[] = {
      {"RGBA PNG with transparent pixels", encode_page(4, 4, {10, 20, 30, 0}), "Rgba8", {255, 255, 255, 255}},
      {"RGBA PNG half covered", encode_page(4, 4, {10, 20, 30, 128}), "Rgba8", {142, 137, 132, 255}},
      {"opaque RGBA PNG", encode_page(4, 4, {10, 20, 30, 255}), "Rgba8", {30, 20, 10, 255}},
      {"grey JPEG", encode_page(16, 16, {128}, ".jpg"), "L8", {128, 128, 128, 255}},
      {"grey with alpha", encode_page(4, 4, {90, 128}), "La8", {172, 172, 172, 255}},
      {"16-bit RGBA, clear", encode_page(4, 4, {0, 0, 65535, 0}, ".png", 16), "Rgba16", {255, 255, 255, 255}},
      {"16-bit RGB", encode_page(4, 4, {65535, 0, 32896}, ".png", 16), "Rgb16", {128, 0, 255, 255}},
      {"16-bit grey", encode_page(4, 4, {257 * 7}, ".png", 16), "L16", {7, 7, 7, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.run(c.page, settings_for("Photo", 10, 10));
    ASSERT_TRUE(job.result) << job.result.error();
    // The logged layout name is taken from the decoder, and the size is checked against what was
    // actually blitted.
    EXPECT_TRUE(job.logged(std::string("Loaded image: ") + std::to_string(job.printers.blit->source.width) +
                           "x" + std::to_string(job.printers.blit->source.height) +
                           ", color type: " + c.layout));
    const std::vector<std::uint8_t> first(job.printers.blit->first_pixels.begin(),
                                          job.printers.blit->first_pixels.begin() + 4);
    EXPECT_EQ(first, c.first_pixel);
  }
}

// Photo width and height unset print as None in the settings log line.
TEST(PrintJob, WritesAbsentPhotoSizesAsNone) {
  Job job;
  job.run(encode_page(8, 8, {0, 0, 0}), settings_for("Photo", 210, 297));
  EXPECT_TRUE(job.logged("Print settings: Paper 210x297mm, Photo NonexNonemm, Border 0mm"));
}

// Sent is not printed: what the spooler made of the job is the answer, with its words.
TEST(PrintJob, AnswersWhatTheSpoolerMadeOfTheJob) {
  using State = platform::JobReport::State;
  // The spooler's report decides the answer. A held job counts as success with held set and its
  // reason passed on. Aborted, canceled and stopped-printer reports become errors carrying the
  // spooler's words.
  const struct {
    const char* name;
    platform::JobReport report;
    const char* error;  // nothing: the print went out
    bool held;
  } cases[] = {
      {"printed or on its way", {}, nullptr, false},
      {"waiting on a paused printer", {State::kHeld, "paused for the tests"}, nullptr, true},
      {"aborted",
       {State::kAborted, "the filter failed"},
       "The printer aborted the job: the filter failed",
       false},
      {"canceled",
       {State::kCanceled, "canceled-by-operator"},
       "The job was canceled: canceled-by-operator",
       false},
      {"stopped its printer",
       {State::kStoppedPrinter, "the printer failed (simulated)"},
       "The printer stopped on the job: the printer failed (simulated)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.printers.script.report = c.report;
    job.run(encode_page(8, 8, {0, 0, 0}), settings_for("Photo", 10, 10));
    if (c.error) {
      ASSERT_FALSE(job.result);
      EXPECT_EQ(job.result.error(), std::string("Printing failed: ") + c.error);
      continue;
    }
    ASSERT_TRUE(job.result) << job.result.error();
    EXPECT_EQ(job.result->held, c.held);
    const Json answer = printing::to_json(*job.result);
    // to_json writes null for a job that went out and an object with held and reason for a held
    // one.
    EXPECT_EQ(answer.dump(), c.held ? R"({"held":true,"reason":"paused for the tests"})" : "null");
  }
  // A document that did not end was never sent: there is nothing to follow.
  Job unsent;
  // With EndDoc failing the document was never submitted, so FollowJob must not be called.
  unsent.printers.script.end_doc = 0;
  unsent.run(encode_page(8, 8, {0, 0, 0}), settings_for("Photo", 10, 10));
  EXPECT_EQ(std::count(unsent.printers.calls.begin(), unsent.printers.calls.end(), "FollowJob"), 0);
}

// When StartDoc fails, the device's last error text is appended after a colon.
TEST(PrintJob, ARefusedDocumentCarriesTheSpoolersReason) {
  Job job;
  job.printers.script.start_doc = 0;
  job.printers.script.last_error = "the printer is not accepting jobs: closed";
  job.run(encode_page(8, 8, {0, 0, 0}), settings_for("Photo", 10, 10));
  ASSERT_FALSE(job.result);
  EXPECT_EQ(job.result.error(),
            "Printing failed: Failed to start print document: the printer is not accepting jobs: closed");
}

// The page is composed at the printer's resolution, at least a pixel and at most 65,535 pixels a
// side: another paper is refused before any document starts, instead of being sent as a blank sheet.
TEST(PrintJob, RefusesAPaperNoPageCanBeComposedFor) {
  // Each side is rounded to whole pixels and must come to 1 to 65,535. At 600 dpi, 2774.3 mm is
  // 65535.1 px and passes, while 2774.4 mm is 65537.5 px and fails. At 300 dpi, 0.0424 mm is 0.50
  // px and rounds up to 1, while 0.04 mm is 0.47 px and rounds to 0. The bounds in the message are
  // rounded inward to a tenth, down for the largest and up for the smallest. Half a pixel at 25
  // dpi is 0.508 mm, shown as 0.6. In landscape the dpi in the message is turned: 600x300 is shown
  // as 300x600.
  const struct {
    const char* name;
    float paper_width, paper_height;
    int dpi_x, dpi_y;
    const char* error;  // nothing: printed
  } cases[] = {
      {"a billion millimetres", 1e9f, 10, 600, 600,
       "Paper size 1000000000x10mm is too large: at most 2774.3x2774.3mm at 600x600 dpi (65535 pixels a "
       "side)"},
      {"too tall at the vertical resolution", 100, 6000, 300, 600,
       "Paper size 100x6000mm is too large: at most 5548.6x2774.3mm at 300x600 dpi (65535 pixels a side)"},
      {"one pixel over", 2774.4f, 10, 600, 600,
       "Paper size 2774.4x10mm is too large: at most 2774.3x2774.3mm at 600x600 dpi (65535 pixels a side)"},
      {"the largest side", 2774.3f, 10, 600, 600, nullptr},
      {"large at a low resolution", 5000, 5000, 300, 300, nullptr},
      {"a width of 0", 0, 10, 300, 300,
       "Paper size 0x10mm is too small: at least 0.1x0.1mm at 300x300 dpi (1 pixel a side)"},
      // Wider than tall: the device is landscape, its resolutions turned with it.
      {"a negative height", 10, -100, 600, 300,
       "Paper size 10x-100mm is too small: at least 0.1x0.1mm at 300x600 dpi (1 pixel a side)"},
      {"under half a pixel", 0.04f, 10, 300, 300,
       "Paper size 0.04x10mm is too small: at least 0.1x0.1mm at 300x300 dpi (1 pixel a side)"},
      {"half a pixel", 0.0424f, 0.0424f, 300, 300, nullptr},
      {"too narrow at a low resolution", 0.3f, 10, 25, 300,
       "Paper size 0.3x10mm is too small: at least 0.6x0.1mm at 25x300 dpi (1 pixel a side)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.printers.script.dpi_x = c.dpi_x;
    job.printers.script.dpi_y = c.dpi_y;
    // The image is a fixed 8x8, so only the paper decides acceptance.
    job.run(encode_page(8, 8, {0, 0, 0}), settings_for("Photo", c.paper_width, c.paper_height));
    if (!c.error) {
      EXPECT_TRUE(job.result) << job.result.error();
      continue;
    }
    ASSERT_FALSE(job.result);
    EXPECT_EQ(job.result.error(), std::string("Printing failed: ") + c.error);
    // The paper is checked after the device is opened and its resolution read, but before
    // StartDoc, so DeleteDC is the only cleanup call.
    EXPECT_EQ(std::count(job.printers.calls.begin(), job.printers.calls.end(), "StartDoc(Photo Print)"), 0);
    EXPECT_EQ(job.printers.releases(), std::vector<std::string>{"DeleteDC"});
  }
}

}  // namespace
}  // namespace velmora
