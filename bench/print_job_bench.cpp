// The print job to a CUPS queue, measured two ways (run through bench/print_job_bench.sh, which
// starts a private scheduler):
//   speed QUEUE            one Letter page at 600 dpi (5100 x 6600) through the whole job, beside the
//                          limit it is held to: decoding the page plus one bare, single-threaded
//                          cmsDoTransform over its pixels.
//   make-page FILE         writes a 20 x 30 inch page at 600 dpi (12000 x 18000) as a JPEG.
//   memory FILE QUEUE      prints that page and reports the process's memory: its peak during the
//                          job and what it still holds afterwards, both above what it held just
//                          before (the page's Base64 text already in hand, as the command gets it).
#include <lcms2.h>
#include <malloc.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <vips/vips8>

#include "platform/printers.h"
#include "printing/image.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "support/base64.h"
#include "support/memory.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRuns = 3;
constexpr unsigned kBlockingThreads = 8;  // the runtime's pool of blocking threads

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photo-like page: smooth gradients with grain, so that it compresses like a photograph. `scale`
// above 1 draws it smaller and enlarges it, like a photo composed onto a larger page.
std::string make_page(int width, int height, int scale) {
  VIPS_INIT("print_job_bench");
  const int w = width / scale;
  const int h = height / scale;
  const auto xy = vips::VImage::xyz(w, h);
  const auto grain = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 12.0));
  auto page = ((xy[0] * (255.0 / w)).bandjoin(xy[1] * (255.0 / h)).bandjoin(xy[0] * 0 + 140) + grain)
                  .cast(VIPS_FORMAT_UCHAR);
  if (scale > 1) page = page.resize(scale, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
  void* data = nullptr;
  std::size_t size = 0;
  page.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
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
    return timed("draw", [&] { return inner_->stretch_dib_bits(blit); });
  }
  int end_page() override {
    return timed("draw", [&] { return inner_->end_page(); });
  }
  int end_doc() override {
    return timed("submission", [&] { return inner_->end_doc(); });
  }
  int abort_doc() override { return inner_->abort_doc(); }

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
  std::unique_ptr<platform::DeviceContext> create_dc(std::string_view device,
                                                     const platform::DeviceMode& mode) override {
    const auto start = Clock::now();
    auto dc = inner_->create_dc(device, mode);
    times_["spooler"] += seconds_since(start);
    if (!dc) return nullptr;
    return std::make_unique<TimedDevice>(std::move(dc), times_);
  }

 private:
  std::unique_ptr<platform::Printers> inner_;
  std::map<std::string, double>& times_;
};

// One job as the command runs it, with the colour work on a pool like the runtime's blocking one.
std::map<std::string, double> run_job(const std::string& base64_page, const printing::PrintSettings& settings,
                                      boost::asio::thread_pool& pool) {
  std::map<std::string, double> times;
  TimedPrinters printers(times);
  const auto start = Clock::now();
  std::map<std::string, double> at;
  const auto printed = printing::print_photo(
      base64_page, settings, printers,
      [&](std::string_view line) {
        for (const char* mark :
             {"Decoded image data size", "Color conversion completed", "After BGRA conversion"}) {
          if (line.starts_with(mark)) at[mark] = seconds_since(start);
        }
      },
      [&](std::function<void()> job) { boost::asio::post(pool, std::move(job)); });
  times["total"] = seconds_since(start);
  if (!printed) {
    std::fprintf(stderr, "the job failed: %s\n", printed.error().c_str());
    std::exit(1);
  }
  if (settings.printer_icc_path && !at.contains("Color conversion completed")) {
    std::fprintf(stderr, "the colour stage did not convert\n");
    std::exit(1);
  }
  times["base64"] = at["Decoded image data size"];
  times["first band"] = at["After BGRA conversion"];
  times["own work"] = times["total"] - times["spooler"] - times["submission"];
  return times;
}

// The limit: base64 and decoding the whole page as the job did before bands, then one bare
// cmsDoTransform over the decoded pixels on one thread.
std::map<std::string, double> run_limit(const std::string& base64_page,
                                        const std::vector<std::uint8_t>& profile) {
  std::map<std::string, double> times;
  auto start = Clock::now();
  const auto bytes = base64::decode(base64_page);
  const auto image = vips::VImage::new_from_buffer(
      bytes->data(), bytes->size(), "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  // Into memory that asks for huge pages, as the job's whole page did: faulting in small pages
  // would cost more than the decoding.
  const std::size_t size = static_cast<std::size_t>(image.width()) * image.height() * 3;
  auto pixels = printing::PixelBuffer::allocate(size, size);
  image.write(vips::VImage::new_from_memory(pixels->data(), size, image.width(), image.height(), 3,
                                            VIPS_FORMAT_UCHAR));
  times["decode"] = seconds_since(start);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE printer = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<std::uint8_t> out(size, 0);  // touched before the clock starts
  start = Clock::now();
  cmsDoTransform(transform, pixels->data(), out.data(), static_cast<cmsUInt32Number>(size / 3));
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

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double status_mb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

fs::path write_profile(const std::vector<std::uint8_t>& profile) {
  auto path = fs::temp_directory_path() / ("velmora-bench-printer-" + std::to_string(::getpid()) + ".icc");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
  return path;
}

int speed(const std::string& queue) {
  constexpr int kWidth = 5100;
  constexpr int kHeight = 6600;
  const auto page = make_page(kWidth, kHeight, 1);
  const auto base64_page = base64::encode(page);
  const auto profile = testing::make_rgb_lut_profile();
  const auto profile_path = write_profile(profile);
  auto settings = testing::settings_for(queue, 215.9f, 279.4f);  // Letter
  settings.printer_icc_path = profile_path.string();

  boost::asio::thread_pool pool(kBlockingThreads);
  std::map<std::string, std::vector<double>> job, limit;
  for (int run = 0; run < kRuns; ++run) {
    for (const auto& [stage, t] : run_job(base64_page, settings, pool)) job[stage].push_back(t);
    for (const auto& [stage, t] : run_limit(base64_page, profile)) limit[stage].push_back(t);
  }
  pool.join();
  fs::remove(profile_path);

  const double megapixels = kWidth * static_cast<double>(kHeight) / 1e6;
  std::printf("Letter at 600 dpi: %dx%d (%.1f MPix), JPEG %.1f MB, Base64 %.1f MB; median of %d runs\n\n",
              kWidth, kHeight, megapixels, static_cast<double>(page.size()) / 1e6,
              static_cast<double>(base64_page.size()) / 1e6, kRuns);
  std::printf("the job, by stage                              seconds\n");
  const std::map<std::string, std::string> stages = {
      {"base64", "base64"},
      {"first band", "to the first band (decoded, converted, BGRA)"},
      {"draw", "the page streamed: decode, colour, JPEG, PDF"},
      {"spooler", "spooler queries"},
      {"submission", "PDF finished and sent in one request"},
      {"total", "total"}};
  for (const char* stage : {"base64", "first band", "draw", "spooler", "submission", "total"}) {
    std::printf("  %-44s %7.3f\n", stages.at(stage).c_str(), median(job[stage]));
  }
  const double own = median(job["own work"]);
  const double decode = median(limit["decode"]);
  const double transform = median(limit["transform"]);
  std::printf("\nthe limit: decode (the whole page)             %7.3f s\n", decode);
  std::printf("the limit: bare cmsDoTransform, one thread     %7.3f s (%.1f MPix/s)\n", transform,
              megapixels / transform);
  std::printf("the job's pixels through decode, colour, JPEG   %7.1f MPix/s\n",
              megapixels / median(job["draw"]));
  std::printf("\njob's own work (no spooler talk)               %7.3f s\n", own);
  std::printf("decode + bare transform (the limit)            %7.3f s\n", decode + transform);
  std::printf("ratio                                          %7.2f (goal: at most 0.80)\n",
              own / (decode + transform));
  return 0;
}

int make_page_file(const std::string& file) {
  const auto page = make_page(12000, 18000, 2);
  std::ofstream(file, std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));
  return 0;
}

int held_memory(const std::string& file, const std::string& queue) {
  memory::return_large_blocks_when_freed();  // as the program runs
  std::string base64_page;
  std::size_t page_size = 0;
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    page_size = bytes.str().size();
    base64_page = base64::encode(bytes.str());
  }
  const auto settings = testing::settings_for(queue, 508, 762);  // 20 x 30 inches
  boost::asio::thread_pool pool(kBlockingThreads);
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const double idle = status_mb("VmRSS");
  const auto times = run_job(base64_page, settings, pool);
  const double peak = status_mb("VmHWM");
  const double after = status_mb("VmRSS");
  std::printf(
      "20x30 in at 600 dpi: 12000x18000 (216.0 MPix), JPEG %.1f MB, Base64 %.1f MB, one job in %.2f s\n\n",
      static_cast<double>(page_size) / 1e6, static_cast<double>(base64_page.size()) / 1e6, times.at("total"));
  std::printf("memory of the process                          MB\n");
  std::printf("  before the job (the Base64 text in hand)     %7.1f\n", idle);
  std::printf("  peak above that                              %7.1f (goal: at most 300)\n", peak - idle);
  std::printf("  held after the job above that                %7.1f (goal: at most 50)\n", after - idle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "speed") return speed(args[1]);
  if (args.size() == 2 && args[0] == "make-page") return make_page_file(args[1]);
  if (args.size() == 3 && args[0] == "memory") return held_memory(args[1], args[2]);
  std::fprintf(stderr, "usage: print_job_bench speed QUEUE | make-page FILE | memory FILE QUEUE\n");
  return 2;
}
