// The printer list and the printer queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printers.h"
#include "support/json.h"
#include "support/result.h"

namespace velmora::printing {

struct PrinterInfo {
  std::string name;
  std::string status;
  bool is_default = false;
  std::string driver_name;
  std::string port_name;
  std::string location;
  std::string comment;
  std::string status_message;  // the spooler's words on the state, such as why it takes no jobs; "" when none
};

Json to_json(const PrinterInfo& printer);

// The word of a status value, compared as a whole: "Ready", "Paused", ..., else "Unknown".
std::string status_text(std::uint32_t status);

// Every printer in the spooler's order, or "Failed to get printer buffer size" when it lists none,
// or "Failed to enumerate printers: " and its error code.
Result<std::vector<PrinterInfo>> enumerate_printers(platform::Printers& printers);

// The first printer marked as the default, if any.
Result<std::optional<PrinterInfo>> default_printer(platform::Printers& printers);

// Whether the first printer of exactly that name is "Ready" or "Idle".
Result<bool> is_printer_available(platform::Printers& printers, std::string_view name);

struct Resolution {
  int x = 0;
  int y = 0;
};

// The printer's resolution in dots per inch, read from a device context opened on the name as given.
Result<Resolution> printer_dpi(platform::Printers& printers, std::string_view name);

}  // namespace velmora::printing
