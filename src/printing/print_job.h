// The print job: one page, sent as Base64 image bytes, printed at the paper size on a printer.
#pragma once

#include <string_view>

#include "platform/printers.h"
#include "printing/log.h"
#include "printing/print_settings.h"
#include "support/result.h"

namespace velmora::printing {

// Decodes the page, converts its colours when a profile is set, draws it at the paper size
// centred on the printable area of a device context opened on the printer with its default
// settings, and sends it as one document "Photo Print". Errors of the device stage start with
// "Printing failed: ". Every step writes its line to `log`.
Status print_photo(std::string_view image_base64, const PrintSettings& settings, platform::Printers& printers,
                   const Log& log);

}  // namespace velmora::printing
