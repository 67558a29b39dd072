// The printer list and queries over a stand-in spooler, the CUPS status words, and the settings reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups/cups_status.h"
#include "printing/print_settings.h"
#include "printing/printer_info.h"
#include "printing_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

using platform::PrinterRecord;
using testing::RecordingPrinters;

// Builds one spooler record with a fixed driver and port and an empty location and comment,
// setting the default attribute only when is_default is true, so to_json output in these tests
// varies only by name, status, default flag and message.
PrinterRecord record(std::string name, std::uint32_t status, bool is_default = false,
                     std::string message = "") {
  return {.name = std::move(name),
          .status = status,
          .attributes = is_default ? platform::kPrinterAttributeDefault : 0u,
          .driver_name = "Driver",
          .port_name = "usb://x",
          .location = "",
          .comment = "",
          .status_message = std::move(message)};
}

TEST(PrinterStatus, ComparesTheWholeWord) {
  // Each status word must match one table entry exactly: 0x88 carries both the Printing and the
  // Paused bits yet reads "Unknown", so status_text does not test single bits, and words absent
  // from the table, such as 0x2 or 0x8000, also read "Unknown".
  const struct {
    std::uint32_t word;
    const char* text;
  } cases[] = {{0, "Ready"},           {0x1, "Other"},           {0x4, "Idle"},
               {0x8, "Printing"},      {0x10, "Warming Up"},     {0x20, "Stopped Printing"},
               {0x40, "Offline"},      {0x80, "Paused"},         {0x100, "Error"},
               {0x200, "Busy"},        {0x400, "Not Available"}, {0x800, "Waiting"},
               {0x1000, "Processing"}, {0x2000, "Initializing"}, {0x4000, "Power Save"},
               {0x88, "Unknown"},      {0x2, "Unknown"},         {0x8000, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(printing::status_text(c.word), c.text) << c.word;
}

TEST(PrinterStatus, TurnsTheCupsStateIntoOneWord) {
  using platform::cups::printer_status_word;
  namespace status = platform::printer_status;
  // The cases fix the precedence printer_status_word applies: an offline-report reason beats
  // paused, an error reason beats both paused and a printer that refuses jobs, refusing jobs beats
  // every other state, and a warning reason such as media-empty-warning leaves an idle printer
  // Ready.
  const struct {
    int state;
    const char* reasons;
    bool accepting;
    std::uint32_t word;
  } cases[] = {
      {3, "none", true, status::kReady},
      {4, "none", true, status::kPrinting},
      {5, "paused", true, status::kPaused},
      {5, "other-error,paused", true, status::kError},
      {4, "offline-report", true, status::kOffline},
      {5, "paused,offline-report", true, status::kOffline},
      {3, "media-empty-warning", true, status::kReady},
      {3, "none", false, status::kNotAvailable},
      {5, "paused", false, status::kNotAvailable},
      {3, "media-jam-error", false, status::kError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printer_status_word(c.state, c.reasons, c.accepting), c.word) << c.state << " " << c.reasons;
  }
}

// Records come back in spooler order, not sorted, and bytes that are not valid UTF-8 in names and
// status messages become U+FFFD in both the struct and the JSON.
TEST(PrinterList, AnswersTheSpoolersRecordsInItsOrder) {
  RecordingPrinters printers;
  printers.records = {record("B", 0x80, false, "stopped: \xff"), record("A", 0, true),
                      record("C\xff", 0x4, true)};
  const auto list = printing::enumerate_printers(printers);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(
      printing::to_json((*list)[0]).dump(),
      R"({"name":"B","status":"Paused","is_default":false,"driver_name":"Driver","port_name":"usb://x",)"
      R"("location":"","comment":"","status_message":"stopped: �"})");
  EXPECT_EQ((*list)[2].name, "C\uFFFD");
  // Two records carry the default attribute; default_printer answers the first in list order, A,
  // not C.
  const auto first_default = printing::default_printer(printers);
  ASSERT_TRUE(first_default && *first_default);
  EXPECT_EQ((**first_default).name, "A");

  // With no default-flagged record the query still succeeds, holding an empty value rather than an
  // error.
  printers.records = {record("A", 0)};
  const auto none = printing::default_printer(printers);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(PrinterList, WordsTheSpoolersFailures) {
  RecordingPrinters printers;
  // All three queries report a spooler failure in the same words, so each one runs the same
  // enumeration first.
  const auto all_three = [&](const std::string& error) {
    EXPECT_EQ(printing::enumerate_printers(printers).error(), error);
    EXPECT_EQ(printing::default_printer(printers).error(), error);
    EXPECT_EQ(printing::is_printer_available(printers, "A").error(), error);
  };
  // An empty record list and an explicit no_printers error give the same message, while any other
  // error code is appended to a different one.
  all_three("Failed to get printer buffer size");  // nothing installed
  printers.enumerate_error = platform::SpoolerError{.no_printers = true};
  all_three("Failed to get printer buffer size");
  printers.enumerate_error = platform::SpoolerError{.code = 1280};
  all_three("Failed to enumerate printers: 1280");
}

// Only the first record with exactly the given name is judged: the first Twin is Paused, so the
// later Ready Twin never counts. Names are compared case-sensitively and untrimmed, Idle counts as
// available while Printing (0x8) does not, and an unknown name answers false rather than an error.
TEST(PrinterAvailability, TakesTheFirstExactNameAndItsStatus) {
  RecordingPrinters printers;
  printers.records = {record("Ready", 0), record("Idle", 0x4), record("Busy", 0x8), record("Twin", 0x80),
                      record("Twin", 0)};
  const struct {
    const char* name;
    bool available;
  } cases[] = {{"Ready", true},  {"Idle", true},    {"Busy", false},  {"Twin", false},
               {"ready", false}, {"Ready ", false}, {"Nobody", false}};
  for (const auto& c : cases)
    EXPECT_EQ(*printing::is_printer_available(printers, c.name), c.available) << c.name;
}

TEST(PrinterResolution, ReadsTheDeviceAndReleasesItFirst) {
  RecordingPrinters printers;
  printers.script.dpi_x = 600;
  printers.script.dpi_y = 1200;
  const auto dpi = printing::printer_dpi(printers, " Photo ");
  ASSERT_TRUE(dpi) << dpi.error();
  EXPECT_EQ(dpi->x, 600);
  EXPECT_EQ(dpi->y, 1200);
  // Opened on the name with its blanks; released before the values are judged.
  EXPECT_EQ(printers.calls, (std::vector<std::string>{"CreateDC( Photo )", "GetDeviceCaps(88)",
                                                      "GetDeviceCaps(90)", "DeleteDC"}));

  // A name of blanks only is refused with its own message, while the blank-padded name above was
  // accepted and passed through unchanged.
  EXPECT_EQ(printing::printer_dpi(printers, "   ").error(), "Printer name is required");
  // A zero resolution on one axis fails the query, but only after the device context is released,
  // which the last recorded call confirms.
  printers.script.dpi_y = 0;
  EXPECT_EQ(printing::printer_dpi(printers, "Photo").error(), "Failed to get printer DPI");
  EXPECT_EQ(printers.calls.back(), "DeleteDC");
  // When the device cannot be opened create_dc yields no context, so no DeleteDC is recorded;
  // clearing calls first lets the whole log be compared.
  printers.script.opens = false;
  printers.calls.clear();
  EXPECT_EQ(printing::printer_dpi(printers, "Photo").error(), "Failed to create printer device context");
  EXPECT_EQ(printers.calls, std::vector<std::string>{"CreateDC(Photo)"});
}

// The object form takes integers for float fields, null for optional fields and ignores unknown
// keys; dpi, absent here, stays empty.
TEST(PrintSettingsReader, ReadsBothFormsByTheRecordRules) {
  const Json object = {{"printer_name", "P"},
                       {"paper_width_mm", 210},
                       {"paper_height_mm", 297.5},
                       {"photo_width_mm", nullptr},
                       {"border_mm", 0},
                       {"color_mode", "color"},
                       {"orientation", "Portrait"},
                       {"fit_mode", "fill"},
                       {"brightness", -5},
                       {"contrast", 0},
                       {"saturation", 3},
                       {"printer_dpi_x", 600},
                       {"printer_icc_path", "/p.icc"},
                       {"unknown_key", {1, 2}}};
  const auto read = printing::read_print_settings(object);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->paper_width_mm, 210.0f);
  EXPECT_EQ(read->paper_height_mm, 297.5f);
  EXPECT_FALSE(read->photo_width_mm);
  EXPECT_EQ(read->brightness, -5);
  EXPECT_EQ(read->printer_dpi_x, 600);
  EXPECT_FALSE(read->dpi);
  EXPECT_EQ(read->printer_icc_path, "/p.icc");

  // The array form is positional and needs exactly 16 elements; here 90 lands in photo_width_mm
  // and 300 in dpi, and nulls leave optional fields empty.
  const Json array = {"P",   100, 150, 90, nullptr, 2,       "color", "Landscape",
                      "fit", 0,   0,   0,  300,     nullptr, nullptr, nullptr};
  const auto from_array = printing::read_print_settings(array);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->photo_width_mm, 90.0f);
  EXPECT_EQ(from_array->dpi, 300);
  EXPECT_EQ(from_array->orientation, "Landscape");

  // Two required fields are removed, yet the error names only border_mm, not fit_mode.
  Json missing = object;
  missing.erase("border_mm");
  missing.erase("fit_mode");
  // A float where an i32 is expected is refused rather than truncated, and a bare string or a
  // short array is refused as a whole.
  const struct {
    Json value;
    const char* error;
  } failures[] = {
      {missing, "missing field `border_mm`"},
      {Json::array({"P", 1}), "invalid length 2, expected struct PrintSettings with 16 elements"},
      {"settings", "invalid type: string \"settings\", expected struct PrintSettings"},
      {Json{{"printer_name", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"printer_name", "P"}, {"brightness", 2.5}}, "invalid type: floating point `2.5`, expected i32"},
  };
  for (const auto& f : failures) EXPECT_EQ(printing::read_print_settings(f.value).error(), f.error);
}

// An empty next_pick stands for a cancelled dialog and answers JSON null, still as success; the
// first dialog allows one choice and has a single filter for .icc and .icm files.
TEST(SelectIccFile, AsksForOneProfileAndAnswersItsPathOrNull) {
  testing::TestApp app;
  app.shell().next_pick = {"/home/operator/profiles/Glossy Photo.icc"};
  const auto chosen = app.call("select_icc_file");
  ASSERT_TRUE(testing::IsOk(chosen));
  EXPECT_EQ(*chosen, "/home/operator/profiles/Glossy Photo.icc");
  app.shell().next_pick.clear();
  const auto cancelled = app.call("select_icc_file");
  ASSERT_TRUE(testing::IsOk(cancelled));
  EXPECT_TRUE(cancelled->is_null());
  const auto dialogs = app.shell().dialogs_shown();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_FALSE(dialogs[0].multiple);
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "ICC Profile");
  EXPECT_EQ(dialogs[0].filters[0].patterns, (std::vector<std::string>{"*.icc", "*.icm"}));
}

// Argument errors name the offending key and the command; with imageBase64 null and settings 1
// both wrong, only imageBase64 is reported, so it is checked first.
TEST(PrintCommand, RefusesBadArgumentsBeforePrinting) {
  testing::TestApp app;
  EXPECT_TRUE(testing::IsError(app.call("print_photo_cross_platform", {{"imageBase64", "AAAA"}}),
                               "invalid args `settings` for command `print_photo_cross_platform`: command "
                               "print_photo_cross_platform missing "
                               "required key settings"));
  EXPECT_TRUE(testing::IsError(
      app.call("print_photo_cross_platform",
               {{"imageBase64", "AAAA"}, {"settings", {{"printer_name", "P"}}}}),
      "invalid args `settings` for command `print_photo_cross_platform`: missing field `paper_width_mm`"));
  EXPECT_TRUE(
      testing::IsError(app.call("print_photo_cross_platform", {{"imageBase64", nullptr}, {"settings", 1}}),
                       "invalid args `imageBase64` for command `print_photo_cross_platform`: invalid type: "
                       "null, expected a string"));
}

// The printer commands through the real dispatcher, on printers handed to the application: what
// each answers when the spooler and the device do their part.
TEST(PrinterCommands, AnswerWhatTheInjectedPrintersReport) {
  // The application is built over the shared recorder, so the test can change records and read
  // calls after the app holds the printers.
  const auto printers = std::make_shared<RecordingPrinters>();
  printers->records = {record("Photo", 0x4), record("Office", 0x80, true)};
  printers->script.dpi_x = 600;
  printers->script.dpi_y = 1200;
  testing::TestApp app(printers);

  const auto list = app.call("get_printers_cross_platform");
  ASSERT_TRUE(testing::IsOk(list));
  EXPECT_EQ(
      list->dump(),
      R"([{"name":"Photo","status":"Idle","is_default":false,"driver_name":"Driver","port_name":"usb://x",)"
      R"("location":"","comment":"","status_message":""},{"name":"Office","status":"Paused","is_default":true,)"
      R"("driver_name":"Driver","port_name":"usb://x","location":"","comment":"","status_message":""}])");
  const auto chosen = app.call("get_default_printer_cross_platform");
  ASSERT_TRUE(testing::IsOk(chosen));
  // Office is the default although it is listed second and is paused.
  EXPECT_EQ((*chosen)["name"], "Office");
  // Office is Paused, so being the default does not make it available; Nobody is unknown and
  // answers false, not an error.
  const std::pair<const char*, bool> availability[] = {{"Photo", true}, {"Office", false}, {"Nobody", false}};
  for (const auto& [name, available] : availability) {
    const auto reply = app.call("is_printer_available_cross_platform", {{"printerName", name}});
    ASSERT_TRUE(testing::IsOk(reply)) << name;
    EXPECT_EQ(*reply, Json(available)) << name;
  }
  const auto dpi = app.call("get_printer_dpi_cross_platform", {{"printerName", "Photo"}});
  ASSERT_TRUE(testing::IsOk(dpi));
  // The command answers the resolution as a two-element array, x first.
  EXPECT_EQ(*dpi, Json::array({600, 1200}));
  EXPECT_EQ(printers->calls, (std::vector<std::string>{"CreateDC(Photo)", "GetDeviceCaps(88)",
                                                       "GetDeviceCaps(90)", "DeleteDC"}));

  // Replacing the records after earlier calls changes the next answer, so the command reads the
  // spooler on each call rather than keeping the first list.
  printers->records = {record("Photo", 0)};
  const auto no_default = app.call("get_default_printer_cross_platform");
  ASSERT_TRUE(testing::IsOk(no_default));
  EXPECT_TRUE(no_default->is_null());
}

TEST(PrinterCommands, PrintsOnTheInjectedPrinterAndLogsEachStepOnStandardOutput) {
  const auto printers = std::make_shared<RecordingPrinters>();
  testing::TestApp app(printers);
  // A 118 by 118 page of one colour is printed on 10 by 10 mm paper, with stdout captured only
  // around the call.
  const std::string page = testing::encode_page(118, 118, {10, 20, 30});
  ::testing::internal::CaptureStdout();
  const auto printed = app.call("print_photo_cross_platform", testing::print_args(page, "Photo", 10, 10));
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(testing::IsOk(printed));
  EXPECT_TRUE(printed->is_null());
  // One full job in order: device opened, four device queries, map mode set, document and page
  // started, one blit, page and document ended, the job followed, and the device released last
  // with no AbortDoc.
  EXPECT_EQ(printers->calls,
            (std::vector<std::string>{"CreateDC(Photo)", "GetDeviceCaps(88)", "GetDeviceCaps(90)",
                                      "GetDeviceCaps(8)", "GetDeviceCaps(10)", "SetMapMode(1)",
                                      "StartDoc(Photo Print)", "StartPage", "StretchDIBits", "EndPage",
                                      "EndDoc", "FollowJob", "DeleteDC"}));
  // The recorder keeps the last blit; its source is the decoded page at full size, 118 by 118.
  ASSERT_TRUE(printers->blit);
  EXPECT_EQ(printers->blit->source.width, 118);
  EXPECT_EQ(printers->blit->source.height, 118);
  // Each line is searched for anywhere in the output, so other log lines may come before, between
  // or after them.
  for (const std::string& line : {"Decoded image data size: " + std::to_string(page.size()) + " bytes\n",
                                  std::string("Printing to printer: Photo\n"),
                                  std::string("StretchDIBits succeeded, lines copied: 118\n")}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "in:\n" << output;
  }
}

}  // namespace
}  // namespace velmora
