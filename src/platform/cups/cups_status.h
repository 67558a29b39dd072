// How a CUPS queue's state becomes the status word of a printer record.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::platform::cups {

// `state` is printer-state (3 idle, 4 processing, 5 stopped), `reasons` the comma-separated
// printer-state-reasons, `accepting` printer-is-accepting-jobs. Error and offline reasons are tested
// before the stopped state, since the scheduler also pauses a queue whose backend failed.
std::uint32_t printer_status_word(int state, std::string_view reasons, bool accepting);

}  // namespace velmora::platform::cups
