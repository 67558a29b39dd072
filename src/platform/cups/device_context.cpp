#include "platform/cups/device_context.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "platform/cups/jpeg_encoder.h"
#include "platform/cups/pdf_document.h"

namespace velmora::platform::cups {
namespace {

// How often a job that was sent is asked after while it is followed.
constexpr std::chrono::milliseconds kFollowInterval{100};
constexpr std::size_t kWriteChunk = 1 << 16;
constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthsMmPerInch = 2540.0;

int to_pixels(int hundredths_mm, int dpi) {
  return static_cast<int>(std::lround(hundredths_mm * static_cast<double>(dpi) / kHundredthsMmPerInch));
}

// orientation-requested: portrait (3) or landscape (4).
const char* orientation_requested(Orientation orientation) {
  return orientation == Orientation::kLandscape ? "4" : "3";
}

class CupsDeviceContext final : public DeviceContext {
 public:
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

}  // namespace

std::unique_ptr<DeviceContext> open_device_context(std::unique_ptr<Scheduler> scheduler, QueueAddress address,
                                                   const Geometry& geometry, Orientation orientation) {
  return std::make_unique<CupsDeviceContext>(std::move(scheduler), std::move(address), geometry, orientation);
}

}  // namespace velmora::platform::cups
