// The print job: one page, sent as Base64 image bytes, printed at the paper size on a printer.
#pragma once

#include <string>
#include <string_view>

#include "platform/printers.h"
#include "printing/color_management.h"
#include "printing/log.h"
#include "printing/page_bands.h"
#include "printing/print_settings.h"
#include "support/json.h"
#include "support/result.h"

namespace velmora::printing {

// What every band of the page goes through before the device takes it: the printer's colours when
// there is a transform, then 8-bit RGBA, then blue, green, red, alpha order, as the device wants.
BandStep device_step(const PrinterTransform* transform);

// What a print that went out came to.
struct PrintOutcome {
  bool held = false;   // sent to a stopped printer: the job waits until the printer is started again
  std::string reason;  // the printer's words on why it is stopped
};

// null for a print on its way, {"held":true,"reason":...} for one that waits.
Json to_json(const PrintOutcome& outcome);

// Decodes the page, converts its colours when a profile is set, draws it at the paper size
// centred on the printable area of a device context opened on the printer with its default
// settings, landscape for a page wider than it is tall, and sends it as one document "Photo Print".
// Errors of the device stage start with "Printing failed: ". Every step writes its line to `log`.
// A paper that gives less than a pixel a side at the printer's resolution (a side of 0 or less),
// or more than a page can be composed, is refused before the document starts.
//
// The job sent is followed for a few seconds: one that the spooler aborts or cancels, or that
// stops its printer (it is then withdrawn, so that it never prints later), fails the print with the
// spooler's reason; one that waits on a printer stopped before it came is held.
//
// The page goes to the device in bands, decoded, converted and handed over one after the other, the
// bands' colour work spread over the threads `spawn` gives; a page found damaged partway fails the
// job as a page that cannot be read, and nothing of it is printed.
Result<PrintOutcome> print_photo(std::string_view image_base64, const PrintSettings& settings,
                                 platform::Printers& printers, const Log& log, const Spawn& spawn = {});

// The same from a page whose pixels are at hand (`raw_page`): everything after the decoding.
Result<PrintOutcome> print_page(PageDecoder page, const PrintSettings& settings, platform::Printers& printers,
                                const Log& log, const Spawn& spawn = {});

}  // namespace velmora::printing
