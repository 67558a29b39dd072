// The print job: one page, sent as Base64 image bytes, printed at the paper size on a printer.
#pragma once

#include <string_view>

#include "platform/printers.h"
#include "printing/color_management.h"
#include "printing/log.h"
#include "printing/page_bands.h"
#include "printing/print_settings.h"
#include "support/result.h"

namespace velmora::printing {

// What every band of the page goes through before the device takes it: the printer's colours when
// there is a transform, then 8-bit RGBA, then blue, green, red, alpha order, as the device wants.
BandStep device_step(const PrinterTransform* transform);

// Decodes the page, converts its colours when a profile is set, draws it at the paper size
// centred on the printable area of a device context opened on the printer with its default
// settings, and sends it as one document "Photo Print". Errors of the device stage start with
// "Printing failed: ". Every step writes its line to `log`.
//
// The page goes to the device in bands, decoded, converted and handed over one after the other, the
// bands' colour work spread over the threads `spawn` gives; a page found damaged partway fails the
// job as a page that cannot be read, and nothing of it is printed.
Status print_photo(std::string_view image_base64, const PrintSettings& settings, platform::Printers& printers,
                   const Log& log, const Spawn& spawn = {});

}  // namespace velmora::printing
