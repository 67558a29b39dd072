/*
 * Maps a queue's printer-state, its state reasons and its accepting flag onto one status word.
 * Reasons are checked first, then acceptance, then the numeric state, and the first test that
 * matches decides.
 */
#include "platform/cups/cups_status.h"

#include "platform/printers.h"

namespace velmora::platform::cups {
namespace {

constexpr int kStateIdle = 3;
constexpr int kStateProcessing = 4;
constexpr int kStateStopped = 5;
constexpr std::uint32_t kOther = 0x1;

// Tests every comma-separated piece, the last one included. For "a,b-error" it tests "a", drops
// "a," and then tests "b-error". An empty list yields one empty piece, which matches neither
// caller's test.
template <class Predicate>
bool any_reason(std::string_view reasons, Predicate predicate) {
  for (;;) {
    const auto comma = reasons.find(',');
    if (predicate(reasons.substr(0, comma))) return true;
    if (comma == std::string_view::npos) return false;
    reasons.remove_prefix(comma + 1);
  }
}

}  // namespace

std::uint32_t printer_status_word(int state, std::string_view reasons, bool accepting) {
  if (any_reason(reasons, [](std::string_view r) { return r.ends_with("-error"); }))
    return printer_status::kError;
  if (any_reason(reasons, [](std::string_view r) { return r.starts_with("offline"); })) {
    return printer_status::kOffline;
  }
  if (!accepting) return printer_status::kNotAvailable;
  switch (state) {
    case kStateIdle:
      return printer_status::kReady;
    case kStateProcessing:
      return printer_status::kPrinting;
    case kStateStopped:
      return printer_status::kPaused;
    default:
      // Any state other than 3, 4 and 5 ends here.
      return kOther;
  }
}

}  // namespace velmora::platform::cups
