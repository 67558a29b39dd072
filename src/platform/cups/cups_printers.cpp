// The printer seam on CUPS: queues listed by the scheduler that CUPS_SERVER (or the client
// configuration) names, device capabilities from the queue's IPP attributes, and pages rendered
// into a one-page PDF of the media size that goes to the queue as one job.
#include <cups/cups.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/cups/cups_status.h"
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

std::string option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

PrinterRecord to_record(const cups_dest_t& dest) {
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
  return record;
}

struct DestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

// What the device context reports, from the queue's defaults.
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

// The default media with its margins: media-col-default, else the media-default keyword.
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
  if (ipp_attribute_t* keyword = cupsFindDestDefault(http, dest, info, "media")) {
    cups_size_t size{};
    if (cupsGetDestMediaByName(http, dest, info, ippGetString(keyword, 0, nullptr), CUPS_MEDIA_FLAGS_DEFAULT,
                               &size)) {
      geometry.media = size;
    }
  }
}

int to_pixels(int hundredths_mm, int dpi) {
  return static_cast<int>(std::lround(hundredths_mm * static_cast<double>(dpi) / kHundredthsMmPerInch));
}

class CupsDeviceContext final : public DeviceContext {
 public:
  CupsDeviceContext(std::unique_ptr<Scheduler> scheduler, std::unique_ptr<DestList> dests, cups_dest_t* dest,
                    std::unique_ptr<cups_dinfo_t, DestInfoFree> info, const Geometry& geometry)
      : scheduler_(std::move(scheduler)),
        dests_(std::move(dests)),
        dest_(dest),
        info_(std::move(info)),
        geometry_(geometry) {}

  ~CupsDeviceContext() override {
    if (job_id_ > 0) cancel_job();  // a document that was started and never ended
  }
  CupsDeviceContext(const CupsDeviceContext&) = delete;
  CupsDeviceContext& operator=(const CupsDeviceContext&) = delete;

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

  int start_doc(const DocInfo& doc) override {
    if (job_id_ > 0 || geometry_.dpi_x <= 0 || geometry_.dpi_y <= 0) return 0;
    cups_option_t* options = nullptr;
    int count = cupsAddOption("print-scaling", "none", 0, &options);
    count = cupsAddOption("print-color-mode", "color", count, &options);
    int job_id = 0;
    scheduler_->allow(kQueryBudget);
    const ipp_status_t status =
        cupsCreateDestJob(http(), dest_, info_.get(), &job_id, doc.doc_name.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (status > IPP_STATUS_OK_CONFLICTING || job_id <= 0) return 0;
    job_id_ = job_id;
    title_ = doc.doc_name;
    document_ = std::make_unique<PdfDocument>();
    return job_id_;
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
    const auto stride = static_cast<std::size_t>(h.width) * 4;
    const int rows = -h.height;
    if (src.x < 0 || src.y < 0 || src.width <= 0 || src.height <= 0 || src.x + src.width > h.width ||
        src.y + src.height > rows || dst.width <= 0 || dst.height <= 0 || blit.bits.size() < stride * rows) {
      return kGdiError;
    }
    const BgrxBitmap bitmap{blit.bits.first(stride * rows), h.width, rows};
    const int left = device_caps(DeviceCap::kPhysicalOffsetX);
    const int top = device_caps(DeviceCap::kPhysicalOffsetY);
    const PdfRect target{x_points(left + dst.x), y_points(top + dst.y), x_points(dst.width),
                         y_points(dst.height)};
    const PdfRect printable{x_points(left), y_points(top), x_points(device_caps(DeviceCap::kHorzRes)),
                            y_points(device_caps(DeviceCap::kVertRes))};
    return document_->draw_bitmap(bitmap, {src.x, src.y, src.width, src.height}, target, printable)
               ? src.height
               : 0;
  }

  int end_page() override { return document_ && document_->end_page() ? 1 : 0; }

  int end_doc() override {
    if (job_id_ <= 0) return 0;
    const auto document = std::move(document_);
    if (!document || document->finished_pages() == 0) return cancel_job(), 0;
    const auto pdf = document->finish();
    if (!pdf || !submit(*pdf)) return cancel_job(), 0;
    job_id_ = 0;
    return 1;
  }

 private:
  static double points(int hundredths_mm) { return hundredths_mm * kPointsPerInch / kHundredthsMmPerInch; }
  double x_points(int pixels) const { return pixels * kPointsPerInch / geometry_.dpi_x; }
  double y_points(int pixels) const { return pixels * kPointsPerInch / geometry_.dpi_y; }

  bool submit(const std::vector<std::uint8_t>& pdf) {
    scheduler_->allow(kSubmitBudget);
    if (cupsStartDestDocument(http(), dest_, info_.get(), job_id_, title_.c_str(), CUPS_FORMAT_PDF, 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE) {
      return false;
    }
    bool written = true;
    for (std::size_t offset = 0; written && offset < pdf.size(); offset += kWriteChunk) {
      const auto length = std::min(kWriteChunk, pdf.size() - offset);
      written = cupsWriteRequestData(http(), reinterpret_cast<const char*>(pdf.data() + offset), length) ==
                HTTP_STATUS_CONTINUE;
    }
    // Finishing also reads the scheduler's answer, so it runs even after a failed write.
    const ipp_status_t status = cupsFinishDestDocument(http(), dest_, info_.get());
    return written && status <= IPP_STATUS_OK_CONFLICTING;
  }

  void cancel_job() {
    scheduler_->allow(kQueryBudget);
    cupsCancelDestJob(http(), dest_, job_id_);
    job_id_ = 0;
  }

  http_t* http() const { return scheduler_->http(); }

  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<DestList> dests_;
  cups_dest_t* dest_;  // one of dests_
  std::unique_ptr<cups_dinfo_t, DestInfoFree> info_;
  Geometry geometry_;
  int job_id_ = 0;
  std::string title_;
  std::unique_ptr<PdfDocument> document_;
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
    std::vector<PrinterRecord> records;
    records.reserve(dests.size());
    for (const auto& dest : dests) records.push_back(to_record(dest));
    return records;
  }

  std::unique_ptr<DeviceContext> create_dc(std::string_view device) override {
    // No name would mean the default queue; a device context needs a named printer.
    if (device.empty() || device.find('\0') != std::string_view::npos) return nullptr;
    auto scheduler = Scheduler::connect();
    if (!scheduler) return nullptr;
    http_t* http = scheduler->http();
    // Looked up in the list, on this connection: cupsGetNamedDest would go on to browse the
    // network on the default connection, whose waits are not ours to bound.
    auto dests = std::make_unique<DestList>(http);
    cups_dest_t* dest = dests->find(std::string(device));
    if (!dest) return nullptr;
    scheduler->allow(kQueryBudget);
    std::unique_ptr<cups_dinfo_t, DestInfoFree> info(cupsCopyDestInfo(http, dest));
    if (!info) return nullptr;
    Geometry geometry;
    read_resolution(http, dest, info.get(), geometry);
    read_media(http, dest, info.get(), geometry);
    return std::make_unique<CupsDeviceContext>(std::move(scheduler), std::move(dests), dest, std::move(info),
                                               geometry);
  }
};

}  // namespace
}  // namespace cups

std::unique_ptr<Printers> system_printers() {
  return std::make_unique<cups::CupsPrinters>();
}

}  // namespace velmora::platform
