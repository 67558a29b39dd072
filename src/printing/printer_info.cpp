/*
 * Turns the platform's printer records into PrinterInfo values and answers queries about them.
 * Each query calls enumerate_printers again, which asks platform::Printers for its records and
 * maps each one through to_info, so no state is kept between calls. printer_dpi alone opens a
 * device context instead of reading the list.
 */
#include "printing/printer_info.h"

#include <algorithm>
#include <array>

#include "printing/printer_name.h"
#include "support/text.h"

namespace velmora::printing {
namespace {

struct StatusWord {
  std::uint32_t value;
  std::string_view text;
};

// Looked up by exact value, so a status with two bits set, such as 0x180, matches no entry and
// reads as "Unknown"; 0 reads as "Ready".
constexpr std::array<StatusWord, 15> kStatusWords = {{
    {0, "Ready"},
    {0x1, "Other"},
    {0x4, "Idle"},
    {0x8, "Printing"},
    {0x10, "Warming Up"},
    {0x20, "Stopped Printing"},
    {0x40, "Offline"},
    {0x80, "Paused"},
    {0x100, "Error"},
    {0x200, "Busy"},
    {0x400, "Not Available"},
    {0x800, "Waiting"},
    {0x1000, "Processing"},
    {0x2000, "Initializing"},
    {0x4000, "Power Save"},
}};

// Every text field passes through lossy_utf8, and is_default comes from the default attribute bit,
// not from the status.
PrinterInfo to_info(const platform::PrinterRecord& record) {
  return {
      .name = lossy_utf8(record.name),
      .status = status_text(record.status),
      .is_default = (record.attributes & platform::kPrinterAttributeDefault) != 0,
      .driver_name = lossy_utf8(record.driver_name),
      .port_name = lossy_utf8(record.port_name),
      .location = lossy_utf8(record.location),
      .comment = lossy_utf8(record.comment),
      .status_message = lossy_utf8(record.status_message),
  };
}

}  // namespace

Json to_json(const PrinterInfo& printer) {
  return Json{{"name", printer.name},
              {"status", printer.status},
              {"is_default", printer.is_default},
              {"driver_name", printer.driver_name},
              {"port_name", printer.port_name},
              {"location", printer.location},
              {"comment", printer.comment},
              {"status_message", printer.status_message}};
}

std::string status_text(std::uint32_t status) {
  const auto* word = std::find_if(kStatusWords.begin(), kStatusWords.end(),
                                  [status](const StatusWord& w) { return w.value == status; });
  return std::string(word == kStatusWords.end() ? "Unknown" : word->text);
}

Result<std::vector<PrinterInfo>> enumerate_printers(platform::Printers& printers) {
  auto records = printers.enumerate();
  if (!records) {
    // A failure flagged no_printers and a success with no records give the same text, so the page
    // sees one message for an empty spooler.
    if (records.error().no_printers) return fail("Failed to get printer buffer size");
    return fail("Failed to enumerate printers: " + std::to_string(records.error().code));
  }
  if (records->empty()) return fail("Failed to get printer buffer size");
  std::vector<PrinterInfo> list;
  list.reserve(records->size());
  std::transform(records->begin(), records->end(), std::back_inserter(list), to_info);
  return list;
}

Result<std::optional<PrinterInfo>> default_printer(platform::Printers& printers) {
  auto list = enumerate_printers(printers);
  // A failed listing is passed on unchanged; having no default printer is a success that holds
  // nothing.
  if (!list) return fail(std::move(list).error());
  const auto found =
      std::find_if(list->begin(), list->end(), [](const PrinterInfo& p) { return p.is_default; });
  if (found == list->end()) return std::optional<PrinterInfo>{};
  return std::optional<PrinterInfo>{std::move(*found)};
}

Result<bool> is_printer_available(platform::Printers& printers, std::string_view name) {
  const auto list = enumerate_printers(printers);
  if (!list) return fail(list.error());
  const auto found =
      std::find_if(list->begin(), list->end(), [name](const PrinterInfo& p) { return p.name == name; });
  // A name missing from the list gives false, not an error, and so does a status such as
  // "Printing" or "Paused".
  return found != list->end() && (found->status == "Ready" || found->status == "Idle");
}

Result<Resolution> printer_dpi(platform::Printers& printers, std::string_view name) {
  // A name of white space only is refused before any device context is opened, though the
  // untrimmed name is the one that gets opened.
  if (trim_white_space(name).empty()) return fail("Printer name is required");
  auto dc = printers.create_dc(name, {});  // the printer's own page, portrait
  if (!dc) return fail("Failed to create printer device context");
  const Resolution dpi{dc->device_caps(platform::DeviceCap::kLogPixelsX),
                       dc->device_caps(platform::DeviceCap::kLogPixelsY)};
  dc.reset();  // DeleteDC before the values are looked at
  // Zero or a negative value on either axis counts as failure, so callers only receive positive
  // resolutions.
  if (dpi.x <= 0 || dpi.y <= 0) return fail("Failed to get printer DPI");
  return dpi;
}

}  // namespace velmora::printing
