// A device context that draws a page into a one-page PDF of the queue's media size and sends it to
// the queue as one job, then follows the job.
#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>

#include "platform/cups/scheduler.h"
#include "platform/printers.h"

namespace velmora::platform::cups {

// What the device context reports, from the queue's defaults: resolution and page in the device's
// own axes.
struct Geometry {
  int dpi_x = 0;
  int dpi_y = 0;
  cups_size_t media{};  // hundredths of a millimetre
};

// The queue's address for IPP requests: its URI and the resource part of it.
struct QueueAddress {
  std::string uri;
  std::string resource;
};

// `geometry` is the queue's page as the device mode's orientation lays it.
std::unique_ptr<DeviceContext> open_device_context(std::unique_ptr<Scheduler> scheduler, QueueAddress address,
                                                   const Geometry& geometry, Orientation orientation);

}  // namespace velmora::platform::cups
