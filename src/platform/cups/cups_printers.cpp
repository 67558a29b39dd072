// The printer seam on CUPS: queues listed by the scheduler that CUPS_SERVER (or the client
// configuration) names, device capabilities from the queue's IPP attributes (turned for a landscape
// device mode), and pages rendered into a one-page PDF of the media size, landscape pages on a
// landscape page with the job's orientation-requested saying so, that goes to the queue as one job,
// in one request with its document: the scheduler holds either the whole job or none of it.
#include <cups/cups.h>

#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/cups/cups_status.h"
#include "platform/cups/device_context.h"
#include "platform/cups/scheduler.h"
#include "platform/printers.h"

namespace velmora::platform {
namespace cups {
namespace {

// The scheduler's destinations (queues and the user's instances of them).
class DestList {
 public:
  explicit DestList(http_t* http) : count_(cupsGetDests2(http, &dests_)) {}
  ~DestList() { cupsFreeDests(count_, dests_); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  std::span<cups_dest_t> dests() const { return {dests_, static_cast<std::size_t>(count_)}; }
  // "queue" or "queue/instance", exactly.
  cups_dest_t* find(const std::string& name) const {
    const auto slash = name.find('/');
    const std::string queue = name.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : name.substr(slash + 1);
    if (slash != std::string::npos && instance.empty()) return nullptr;
    return cupsGetDest(queue.c_str(), instance.empty() ? nullptr : instance.c_str(), count_, dests_);
  }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_;
};

// printer-state-message of every queue, by name: the list of destinations does not carry it.
std::map<std::string, std::string> state_messages(http_t* http) {
  static const char* const kAttributes[] = {"printer-name", "printer-state-message"};
  Ipp request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kAttributes);
  const Ipp response(cupsDoRequest(http, request.release(), "/"));
  std::map<std::string, std::string> messages;
  if (!succeeded(response)) return messages;
  std::string name, message;
  const auto keep = [&] {
    if (!name.empty() && !message.empty()) messages[name] = message;
    name.clear();
    message.clear();
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
    const char* attribute = ippGetName(a);
    const char* value = ippGetString(a, 0, nullptr);
    if (!attribute) {
      keep();  // the separator between two printers' groups
    } else if (std::string_view(attribute) == "printer-name") {
      name = value ? value : "";
    } else if (std::string_view(attribute) == "printer-state-message") {
      message = value ? value : "";
    }
  }
  keep();
  return messages;
}

std::string option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

PrinterRecord to_record(const cups_dest_t& dest, const std::map<std::string, std::string>& messages) {
  PrinterRecord record;
  record.name = dest.name;
  if (dest.instance) record.name.append("/").append(dest.instance);
  record.status = printer_status_word(std::atoi(option(dest, "printer-state").c_str()),
                                      option(dest, "printer-state-reasons"),
                                      option(dest, "printer-is-accepting-jobs") != "false");
  record.attributes = dest.is_default ? kPrinterAttributeDefault : 0;
  record.driver_name = option(dest, "printer-make-and-model");
  record.port_name = option(dest, "device-uri");
  record.location = option(dest, "printer-location");
  record.comment = option(dest, "printer-info");
  const auto message = messages.find(dest.name);
  if (message != messages.end()) record.status_message = message->second;
  return record;
}

struct DestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

int to_dpi(int value, ipp_res_t units) {
  return units == IPP_RES_PER_CM ? static_cast<int>(std::lround(value * 2.54)) : value;
}

void read_resolution(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, Geometry& geometry) {
  ipp_attribute_t* resolution = cupsFindDestDefault(http, dest, info, "printer-resolution");
  if (!resolution) resolution = cupsFindDestSupported(http, dest, info, "printer-resolution");
  if (!resolution) return;
  ipp_res_t units{};
  int y = 0;
  const int x = ippGetResolution(resolution, 0, &y, &units);
  geometry.dpi_x = to_dpi(x, units);
  geometry.dpi_y = to_dpi(y, units);
}

int integer_member(ipp_t* collection, const char* name) {
  return ippGetInteger(ippFindAttribute(collection, name, IPP_TAG_INTEGER), 0);
}

// The default media with its margins: media-col-default, else the media-default keyword, else what
// CUPS makes the default of a queue whose default paper has no standard name.
void read_media(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, Geometry& geometry) {
  if (ipp_attribute_t* col = cupsFindDestDefault(http, dest, info, "media-col")) {
    ipp_t* media = ippGetCollection(col, 0);
    ipp_t* size = ippGetCollection(ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
    if (size) {
      geometry.media.width = integer_member(size, "x-dimension");
      geometry.media.length = integer_member(size, "y-dimension");
      geometry.media.left = integer_member(media, "media-left-margin");
      geometry.media.right = integer_member(media, "media-right-margin");
      geometry.media.top = integer_member(media, "media-top-margin");
      geometry.media.bottom = integer_member(media, "media-bottom-margin");
      return;
    }
  }
  cups_size_t size{};
  ipp_attribute_t* keyword = cupsFindDestDefault(http, dest, info, "media");
  if ((keyword && cupsGetDestMediaByName(http, dest, info, ippGetString(keyword, 0, nullptr),
                                         CUPS_MEDIA_FLAGS_DEFAULT, &size)) ||
      cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
    geometry.media = size;
  }
}

// The queue's page as a device in that orientation sees it. A landscape page is the paper turned a
// quarter anticlockwise, as the standard landscape orientation lays content on the paper: its width
// runs along the paper's length, its left edge is the paper's bottom edge and its top edge the
// paper's left edge.
Geometry oriented(const Geometry& paper, Orientation orientation) {
  if (orientation == Orientation::kPortrait) return paper;
  const auto& m = paper.media;
  Geometry turned{.dpi_x = paper.dpi_y, .dpi_y = paper.dpi_x, .media = m};
  turned.media.width = m.length;
  turned.media.length = m.width;
  turned.media.left = m.bottom;
  turned.media.top = m.left;
  turned.media.right = m.top;
  turned.media.bottom = m.right;
  return turned;
}

std::optional<QueueAddress> address_of(const cups_dest_t& dest) {
  QueueAddress address{.uri = option(dest, "printer-uri-supported"), .resource = {}};
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, address.uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return std::nullopt;
  }
  address.resource = resource;
  return address;
}

class CupsPrinters final : public Printers {
 public:
  Result<std::vector<PrinterRecord>, SpoolerError> enumerate() override {
    const auto scheduler = Scheduler::connect();
    if (!scheduler) return fail(SpoolerError{.no_printers = true});
    const DestList list(scheduler->http());
    const auto dests = list.dests();
    if (dests.empty()) {
      const ipp_status_t status = cupsLastError();
      if (status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
          status == IPP_STATUS_ERROR_NOT_FOUND) {
        return fail(SpoolerError{.no_printers = true});
      }
      return fail(SpoolerError{.code = static_cast<int>(status)});
    }
    scheduler->allow(kQueryBudget);
    const auto messages = state_messages(scheduler->http());
    std::vector<PrinterRecord> records;
    records.reserve(dests.size());
    for (const auto& dest : dests) records.push_back(to_record(dest, messages));
    return records;
  }

  std::unique_ptr<DeviceContext> create_dc(std::string_view device, const DeviceMode& mode) override {
    // No name would mean the default queue; a device context needs a named printer.
    if (device.empty() || device.find('\0') != std::string_view::npos) return nullptr;
    auto scheduler = Scheduler::connect();
    if (!scheduler) return nullptr;
    http_t* http = scheduler->http();
    // Looked up in the list, on this connection: cupsGetNamedDest would go on to browse the
    // network on the default connection, whose waits are not ours to bound.
    const DestList dests(http);
    cups_dest_t* dest = dests.find(std::string(device));
    if (!dest) return nullptr;
    auto address = address_of(*dest);
    if (!address) return nullptr;
    scheduler->allow(kQueryBudget);
    const std::unique_ptr<cups_dinfo_t, DestInfoFree> info(cupsCopyDestInfo(http, dest));
    if (!info) return nullptr;
    Geometry geometry;
    read_resolution(http, dest, info.get(), geometry);
    read_media(http, dest, info.get(), geometry);
    return open_device_context(std::move(scheduler), std::move(*address),
                               oriented(geometry, mode.orientation), mode.orientation);
  }
};

}  // namespace
}  // namespace cups

std::unique_ptr<Printers> system_printers() {
  return std::make_unique<cups::CupsPrinters>();
}

}  // namespace velmora::platform
