// The printer seam on CUPS: queues listed by the scheduler that CUPS_SERVER (or the client
// configuration) names, device capabilities from the queue's IPP attributes (turned for a landscape
// device mode), and pages rendered into a one-page PDF of the media size, landscape pages on a
// landscape page with the job's orientation-requested saying so, that goes to the queue as one job,
// in one request with its document: the scheduler holds either the whole job or none of it.
#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/cups/cups_status.h"
#include "platform/cups/jpeg_encoder.h"
#include "platform/cups/pdf_document.h"
#include "platform/printers.h"

namespace velmora::platform {
namespace cups {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait on the scheduler is bounded: the queries run on the window's thread. Each step gets
// a budget; libcups asks again after each short wait whether to go on, and is told no once the
// budget is spent.
constexpr std::chrono::milliseconds kQueryBudget{3000};
constexpr std::chrono::milliseconds kSubmitBudget{30000};
constexpr double kWaitSliceSeconds = 0.25;
// How often a job that was sent is asked after while it is followed.
constexpr std::chrono::milliseconds kFollowInterval{100};
constexpr std::size_t kWriteChunk = 1 << 16;
constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthsMmPerInch = 2540.0;

// No password prompt: a desktop program has no terminal to ask on, and the wait would be unbounded.
const char* no_password(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

// One connection to the scheduler with a deadline for its waits.
class Scheduler {
 public:
  static std::unique_ptr<Scheduler> connect() {
    cupsSetPasswordCB2(no_password, nullptr);  // per thread in libcups
    auto scheduler = std::unique_ptr<Scheduler>(new Scheduler);
    scheduler->allow(kQueryBudget);
    scheduler->http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    static_cast<int>(kQueryBudget.count()), nullptr);
    if (!scheduler->http_) return nullptr;
    httpSetTimeout(scheduler->http_, kWaitSliceSeconds, keep_waiting, scheduler.get());
    return scheduler;
  }
  ~Scheduler() {
    if (http_) httpClose(http_);
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  http_t* http() const { return http_; }
  // The next step may wait this long in all.
  void allow(std::chrono::milliseconds budget) { deadline_ = Clock::now() + budget; }

 private:
  Scheduler() = default;
  static int keep_waiting(http_t*, void* self) {
    return Clock::now() < static_cast<Scheduler*>(self)->deadline_ ? 1 : 0;
  }

  http_t* http_ = nullptr;
  Clock::time_point deadline_;
};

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

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

bool succeeded(const Ipp& response) {
  return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING;
}

std::string text_of(ipp_t* ipp, const char* name) {
  const char* value = ippGetString(ippFindAttribute(ipp, name, IPP_TAG_TEXT), 0, nullptr);
  return value ? value : "";
}

// Every keyword of a 1setOf keyword attribute, joined with commas.
std::string keywords_of(ipp_t* ipp, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_KEYWORD);
  std::string joined;
  for (int i = 0; i < ippGetCount(attribute); ++i) {
    if (const char* keyword = ippGetString(attribute, i, nullptr)) {
      if (!joined.empty()) joined += ",";
      joined += keyword;
    }
  }
  return joined;
}

// The spooler's words for a state: its message, else its reasons, else that it gave none.
std::string reason_of(std::string message, const std::string& reasons) {
  if (!message.empty()) return message;
  if (!reasons.empty() && reasons != "none") return reasons;
  return "no reason given";
}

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

// What the device context reports, from the queue's defaults: resolution and page in the device's
// own axes.
struct Geometry {
  int dpi_x = 0;
  int dpi_y = 0;
  cups_size_t media{};  // hundredths of a millimetre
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

int to_pixels(int hundredths_mm, int dpi) {
  return static_cast<int>(std::lround(hundredths_mm * static_cast<double>(dpi) / kHundredthsMmPerInch));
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

// orientation-requested: portrait (3) or landscape (4).
const char* orientation_requested(Orientation orientation) {
  return orientation == Orientation::kLandscape ? "4" : "3";
}

// The queue's address for IPP requests: its URI and the resource part of it.
struct QueueAddress {
  std::string uri;
  std::string resource;
};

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

class CupsDeviceContext final : public DeviceContext {
 public:
  // `geometry` is the queue's page as the device mode's orientation lays it.
  CupsDeviceContext(std::unique_ptr<Scheduler> scheduler, QueueAddress address, const Geometry& geometry,
                    Orientation orientation)
      : scheduler_(std::move(scheduler)),
        address_(std::move(address)),
        geometry_(geometry),
        orientation_(orientation) {}

  int device_caps(DeviceCap cap) override {
    const auto& m = geometry_.media;
    switch (cap) {
      case DeviceCap::kLogPixelsX:
        return geometry_.dpi_x;
      case DeviceCap::kLogPixelsY:
        return geometry_.dpi_y;
      case DeviceCap::kHorzRes:
        return to_pixels(m.width - m.left - m.right, geometry_.dpi_x);
      case DeviceCap::kVertRes:
        return to_pixels(m.length - m.top - m.bottom, geometry_.dpi_y);
      case DeviceCap::kPhysicalOffsetX:
        return to_pixels(m.left, geometry_.dpi_x);
      case DeviceCap::kPhysicalOffsetY:
        return to_pixels(m.top, geometry_.dpi_y);
    }
    return 0;
  }

  int set_map_mode(int mode) override {
    return mode == kMapModeText ? kMapModeText : 0;  // device pixels are the only units drawn in
  }

  // The document is made here and sent whole at its end; the queue is asked now whether it takes
  // jobs, so that a refusal comes where the job starts, and whether it is stopped, so that a job
  // it then holds is known to wait rather than to have stopped it.
  int start_doc(const DocInfo& doc) override {
    if (document_ || geometry_.dpi_x <= 0 || geometry_.dpi_y <= 0) return 0;
    scheduler_->allow(kQueryBudget);
    const auto state = printer_state();
    if (!state) return 0;
    if (!state->accepting) {
      last_error_ = "the printer is not accepting jobs: " + reason_of(state->message, state->reasons);
      return 0;
    }
    stopped_before_ = state->stopped;
    title_ = doc.doc_name;
    document_ = std::make_unique<PdfDocument>();
    return 1;
  }

  int start_page() override {
    if (!document_) return 0;
    const auto& m = geometry_.media;
    return document_->begin_page(points(m.width), points(m.length)) ? 1 : 0;
  }

  int stretch_dib_bits(const StretchBlit& blit) override {
    const auto& h = blit.header;
    const auto& src = blit.source;
    const auto& dst = blit.destination;
    // Top-down 32-bit BI_RGB bitmaps copied as they are: all this device is ever given.
    if (!document_ || h.bit_count != 32 || h.compression != kBiRgb || h.planes != 1 || h.width <= 0 ||
        h.height >= 0 || blit.usage != kDibRgbColours || blit.raster_operation != kSrcCopy) {
      return kGdiError;
    }
    const int rows = -h.height;
    if (src.x < 0 || src.y < 0 || src.width <= 0 || src.height <= 0 || src.x + src.width > h.width ||
        src.y + src.height > rows || dst.width <= 0 || dst.height <= 0) {
      return kGdiError;
    }
    auto jpeg = encode_jpeg(blit.bits, h.width, src);
    if (!jpeg) return 0;
    const int left = device_caps(DeviceCap::kPhysicalOffsetX);
    const int top = device_caps(DeviceCap::kPhysicalOffsetY);
    const PdfRect target{x_points(left + dst.x), y_points(top + dst.y), x_points(dst.width),
                         y_points(dst.height)};
    const PdfRect printable{x_points(left), y_points(top), x_points(device_caps(DeviceCap::kHorzRes)),
                            y_points(device_caps(DeviceCap::kVertRes))};
    return document_->draw_jpeg(std::move(*jpeg), target, printable) ? src.height : 0;
  }

  int end_page() override { return document_ && document_->end_page() ? 1 : 0; }

  int end_doc() override {
    const auto document = std::move(document_);
    if (!document || document->finished_pages() == 0) return 0;
    auto pdf = document->finish();
    return pdf && submit(std::move(*pdf)) ? 1 : 0;
  }

  int abort_doc() override {
    if (!document_) return 0;
    document_.reset();  // nothing of it ever reached the scheduler
    return 1;
  }

  JobReport follow_job(std::chrono::milliseconds limit) override {
    if (job_id_ <= 0) return {};
    const auto deadline = Clock::now() + limit;
    for (;;) {
      scheduler_->allow(
          std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                   std::chrono::milliseconds(kFollowInterval)));
      if (auto report = look_at_job()) return *report;
      if (Clock::now() + kFollowInterval >= deadline) return {};
      std::this_thread::sleep_for(kFollowInterval);
    }
  }

  std::string last_error() const override { return last_error_; }

 private:
  static double points(int hundredths_mm) { return hundredths_mm * kPointsPerInch / kHundredthsMmPerInch; }
  double x_points(int pixels) const { return pixels * kPointsPerInch / geometry_.dpi_x; }
  double y_points(int pixels) const { return pixels * kPointsPerInch / geometry_.dpi_y; }

  struct PrinterState {
    bool accepting = false;
    bool stopped = false;
    std::string reasons;
    std::string message;
  };

  std::optional<PrinterState> printer_state() {
    static const char* const kAttributes[] = {"printer-is-accepting-jobs", "printer-state",
                                              "printer-state-reasons", "printer-state-message"};
    Ipp request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address_.uri.c_str());
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                  kAttributes);
    const Ipp response(cupsDoRequest(http(), request.release(), address_.resource.c_str()));
    if (!succeeded(response)) {
      last_error_ = cupsLastErrorString();
      return std::nullopt;
    }
    ipp_t* ipp = response.get();
    return PrinterState{
        .accepting =
            ippGetBoolean(ippFindAttribute(ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN), 0) != 0,
        .stopped =
            ippGetInteger(ippFindAttribute(ipp, "printer-state", IPP_TAG_ENUM), 0) == IPP_PSTATE_STOPPED,
        .reasons = keywords_of(ipp, "printer-state-reasons"),
        .message = text_of(ipp, "printer-state-message"),
    };
  }

  Ipp job_request(ipp_op_t operation) const {
    Ipp request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address_.uri.c_str());
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
  }

  // One look at the job: what it has come to, or nothing while it is on its way.
  std::optional<JobReport> look_at_job() {
    static const char* const kAttributes[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    Ipp request = job_request(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  kAttributes);
    const Ipp response(cupsDoRequest(http(), request.release(), address_.resource.c_str()));
    // A job the scheduler no longer knows of, or a scheduler that no longer answers, went out.
    if (!succeeded(response)) return JobReport{};
    ipp_t* job = response.get();
    const auto reason = [&] {
      return reason_of(text_of(job, "job-printer-state-message"), keywords_of(job, "job-state-reasons"));
    };
    switch (ippGetInteger(ippFindAttribute(job, "job-state", IPP_TAG_ENUM), 0)) {
      case IPP_JSTATE_COMPLETED:
        return JobReport{};
      case IPP_JSTATE_ABORTED:
        return JobReport{.state = JobReport::State::kAborted, .reason = reason()};
      case IPP_JSTATE_CANCELED:
        return JobReport{.state = JobReport::State::kCanceled, .reason = reason()};
      default:
        break;
    }
    // A job that waits on a stopped printer is no different from one on its way but for the printer.
    const auto printer = printer_state();
    if (!printer || !printer->stopped) return std::nullopt;
    const std::string why = reason_of(printer->message, printer->reasons);
    if (stopped_before_) return JobReport{.state = JobReport::State::kHeld, .reason = why};
    // Left in the queue, it would print once the printer is started again, after it was reported failed.
    const Ipp cancelled(
        cupsDoRequest(http(), job_request(IPP_OP_CANCEL_JOB).release(), address_.resource.c_str()));
    return JobReport{.state = JobReport::State::kStoppedPrinter, .reason = why};
  }

  // One Print-Job request carrying the document: the scheduler makes the job only once all of it has
  // arrived, so a request cut short, by a failure here or a scheduler that goes away, leaves no job.
  bool submit(std::vector<std::uint8_t> pdf) {
    Ipp request(ippNewRequest(IPP_OP_PRINT_JOB));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address_.uri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title_.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 CUPS_FORMAT_PDF);
    cups_option_t* options = nullptr;
    int count = cupsAddOption("print-scaling", "none", 0, &options);
    count = cupsAddOption("print-color-mode", "color", count, &options);
    // The page says which way it lies, and so does the job: a landscape page is fed as the queue
    // feeds landscape pages, turned onto the paper whole rather than cut to a portrait page.
    count = cupsAddOption("orientation-requested", orientation_requested(orientation_), count, &options);
    cupsEncodeOptions2(request.get(), count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);

    scheduler_->allow(kSubmitBudget);
    const char* resource = address_.resource.c_str();
    // The length is the whole body's: the request's attributes, then the document.
    http_status_t status =
        cupsSendRequest(http(), request.get(), resource, ippLength(request.get()) + pdf.size());
    for (std::size_t offset = 0; status == HTTP_STATUS_CONTINUE && offset < pdf.size();
         offset += kWriteChunk) {
      const auto length = std::min(kWriteChunk, pdf.size() - offset);
      status = cupsWriteRequestData(http(), reinterpret_cast<const char*>(pdf.data() + offset), length);
    }
    std::vector<std::uint8_t>().swap(pdf);  // sent: its memory goes before the answer is awaited
    if (status != HTTP_STATUS_CONTINUE) return false;
    const Ipp response(cupsGetResponse(http(), resource));
    if (!succeeded(response)) {
      last_error_ = cupsLastErrorString();
      return false;
    }
    job_id_ = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    return true;
  }

  http_t* http() const { return scheduler_->http(); }

  std::unique_ptr<Scheduler> scheduler_;
  QueueAddress address_;
  Geometry geometry_;
  Orientation orientation_;
  std::string title_;
  std::unique_ptr<PdfDocument> document_;
  bool stopped_before_ = false;
  int job_id_ = 0;
  std::string last_error_;
};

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
    return std::make_unique<CupsDeviceContext>(std::move(scheduler), std::move(*address),
                                               oriented(geometry, mode.orientation), mode.orientation);
  }
};

}  // namespace
}  // namespace cups

std::unique_ptr<Printers> system_printers() {
  return std::make_unique<cups::CupsPrinters>();
}

}  // namespace velmora::platform
