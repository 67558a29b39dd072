// One Letter page at 600 dpi (5100 x 6600) through the whole print job to a CUPS queue, split into
// its stages, beside the limit: decoding plus one bare cmsDoTransform over the same pixels.
// Run through bench/print_job_bench.sh, which starts a private scheduler.
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <vips/vips8>

#include "platform/printers.h"
#include "printing/image.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "support/base64.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWidth = 5100;
constexpr int kHeight = 6600;
constexpr int kRuns = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photo-like page: smooth gradients with grain, so that it compresses like a photograph.
std::string make_page() {
  VIPS_INIT("print_job_bench");
  const auto xy = vips::VImage::xyz(kWidth, kHeight);
  const auto grain = vips::VImage::gaussnoise(kWidth, kHeight, vips::VImage::option()->set("sigma", 12.0));
  const auto page =
      (xy[0] * (255.0 / kWidth)).bandjoin(xy[1] * (255.0 / kHeight)).bandjoin(xy[0] * 0 + 140) + grain;
  void* data = nullptr;
  std::size_t size = 0;
  page.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_buffer(".jpg", &data, &size, vips::VImage::option()->set("Q", 92));
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

// Times the device calls that talk to the scheduler, so that they can be told apart from the job's own work.
class TimedDevice : public platform::DeviceContext {
 public:
  TimedDevice(std::unique_ptr<platform::DeviceContext> inner, std::map<std::string, double>& times)
      : inner_(std::move(inner)), times_(times) {}
  int device_caps(platform::DeviceCap cap) override { return inner_->device_caps(cap); }
  int set_map_mode(int mode) override { return inner_->set_map_mode(mode); }
  int start_doc(const platform::DocInfo& doc) override {
    return timed("spooler", [&] { return inner_->start_doc(doc); });
  }
  int start_page() override { return inner_->start_page(); }
  int stretch_dib_bits(const platform::StretchBlit& blit) override {
    return timed("raster and PDF", [&] { return inner_->stretch_dib_bits(blit); });
  }
  int end_page() override {
    return timed("raster and PDF", [&] { return inner_->end_page(); });
  }
  int end_doc() override {
    return timed("submission", [&] { return inner_->end_doc(); });
  }

 private:
  template <class Call>
  int timed(const std::string& stage, Call call) {
    const auto start = Clock::now();
    const int result = call();
    times_[stage] += seconds_since(start);
    return result;
  }
  std::unique_ptr<platform::DeviceContext> inner_;
  std::map<std::string, double>& times_;
};

class TimedPrinters : public platform::Printers {
 public:
  explicit TimedPrinters(std::map<std::string, double>& times)
      : inner_(platform::system_printers()), times_(times) {}
  Result<std::vector<platform::PrinterRecord>, platform::SpoolerError> enumerate() override {
    return inner_->enumerate();
  }
  std::unique_ptr<platform::DeviceContext> create_dc(std::string_view device) override {
    const auto start = Clock::now();
    auto dc = inner_->create_dc(device);
    times_["spooler"] += seconds_since(start);
    if (!dc) return nullptr;
    return std::make_unique<TimedDevice>(std::move(dc), times_);
  }

 private:
  std::unique_ptr<platform::Printers> inner_;
  std::map<std::string, double>& times_;
};

// One job; the stages come from the times at which the job writes its lines.
std::map<std::string, double> run_job(const std::string& base64_page,
                                      const printing::PrintSettings& settings) {
  std::map<std::string, double> times;
  TimedPrinters printers(times);
  const auto start = Clock::now();
  std::map<std::string, double> at;
  const auto printed = printing::print_photo(base64_page, settings, printers, [&](std::string_view line) {
    for (const char* mark :
         {"Decoded image data size", "Loaded image", "Color conversion completed", "Printing to printer"}) {
      if (line.starts_with(mark)) at[mark] = seconds_since(start);
    }
  });
  times["total"] = seconds_since(start);
  if (!printed) {
    std::fprintf(stderr, "the job failed: %s\n", printed.error().c_str());
    std::exit(1);
  }
  if (!at.contains("Color conversion completed")) {
    std::fprintf(stderr, "the colour stage did not convert\n");
    std::exit(1);
  }
  times["base64"] = at["Decoded image data size"];
  times["image decode"] = at["Loaded image"] - at["Decoded image data size"];
  times["colour stage"] = at["Color conversion completed"] - at["Loaded image"];
  times["own work"] = times["total"] - times["spooler"] - times["submission"];
  return times;
}

// The limit: base64 and image decoding, then one bare cmsDoTransform over the decoded pixels.
std::map<std::string, double> run_limit(const std::string& base64_page,
                                        const std::vector<std::uint8_t>& profile) {
  std::map<std::string, double> times;
  auto start = Clock::now();
  const auto bytes = base64::decode(base64_page);
  auto image = printing::decode_image(*bytes);
  times["decode"] = seconds_since(start);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE printer = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<std::uint8_t> out(image->pixels.size(), 0);  // touched before the clock starts
  start = Clock::now();
  cmsDoTransform(transform, image->pixels.data(), out.data(),
                 static_cast<cmsUInt32Number>(image->pixel_count()));
  times["transform"] = seconds_since(start);
  cmsDeleteTransform(transform);
  cmsCloseProfile(printer);
  cmsCloseProfile(srgb);
  return times;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string queue = argc > 1 ? argv[1] : "PhotoSink";
  const auto page = make_page();
  const auto base64_page = base64::encode(page);
  const auto profile = testing::make_rgb_lut_profile();
  const auto profile_path = fs::temp_directory_path() / "velmora-bench-printer.icc";
  std::ofstream(profile_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
  auto settings = testing::settings_for(queue, 215.9f, 279.4f);  // Letter
  settings.printer_icc_path = profile_path.string();

  std::map<std::string, std::vector<double>> job, limit;
  for (int run = 0; run < kRuns; ++run) {
    for (const auto& [stage, t] : run_job(base64_page, settings)) job[stage].push_back(t);
    for (const auto& [stage, t] : run_limit(base64_page, profile)) limit[stage].push_back(t);
  }
  fs::remove(profile_path);

  const double megapixels = kWidth * static_cast<double>(kHeight) / 1e6;
  std::printf("page: %dx%d (%.1f MPix), JPEG %.1f MB, Base64 %.1f MB; median of %d runs\n\n", kWidth, kHeight,
              megapixels, page.size() / 1e6, base64_page.size() / 1e6, kRuns);
  std::printf("the job, by stage                  seconds\n");
  for (const char* stage :
       {"base64", "image decode", "colour stage", "raster and PDF", "spooler", "submission", "total"}) {
    std::printf("  %-32s %7.3f\n", stage, median(job[stage]));
  }
  const double own = median(job["own work"]);
  const double decode = median(limit["decode"]);
  const double transform = median(limit["transform"]);
  const double colour = median(job["colour stage"]);
  std::printf("\ncolour stage                       %7.1f MPix/s\n", megapixels / colour);
  std::printf("bare cmsDoTransform (the limit)    %7.1f MPix/s\n", megapixels / transform);
  std::printf("\njob's own work (no spooler talk)   %7.3f s\n", own);
  std::printf("decode + bare transform            %7.3f s\n", decode + transform);
  std::printf("ratio                              %7.2f (goal: at most 1.50)\n", own / (decode + transform));
  return 0;
}
