// The print job to a CUPS queue, measured two ways (run through bench/print_job_bench.sh, which
// starts a private scheduler):
//   speed QUEUE            a Letter page at 600 dpi (5100 x 6600) as the print panel sends it now: the
//                          rows of its photo's area (7.5 x 10 inches) and the marks of an 8 x 10 frame,
//                          laid on the white page and printed through the whole job, beside the limit
//                          it is held to: decoding that page as a JPEG plus one bare, single-threaded
//                          cmsDoTransform over its pixels. Wall and processor time, run by run.
//   make-speed DIR         writes that page's files (its photo's rows, its JPEG, the profile) for
//   job DIR QUEUE          one job on them, and
//   limit DIR              one decode plus transform of them, each a process of its own: so that
//                          two commands can be timed against each other from outside, run by run.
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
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

constexpr int kRuns = 5;
constexpr unsigned kBlockingThreads = 8;  // the runtime's pool of blocking threads

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process (every thread), in seconds.
double cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

using PrintCall = std::function<Result<printing::PrintOutcome>(platform::Printers&, const printing::Log&,
                                                               const printing::Spawn&)>;

// A photo-like picture: smooth gradients with grain, so that it compresses like a photograph.
// `scale` above 1 draws it smaller and enlarges it, like a photo composed onto a larger page.
vips::VImage photo_like(int width, int height, int scale) {
  const int w = width / scale;
  const int h = height / scale;
  const auto xy = vips::VImage::xyz(w, h);
  const auto grain = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 12.0));
  auto photo = ((xy[0] * (255.0 / w)).bandjoin(xy[1] * (255.0 / h)).bandjoin(xy[0] * 0 + 140) + grain)
                   .cast(VIPS_FORMAT_UCHAR);
  if (scale > 1) photo = photo.resize(scale, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
  return photo.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string jpeg_of(const vips::VImage& image, int quality) {
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(".jpg", &data, &size, vips::VImage::option()->set("Q", quality));
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

// A page that is a photograph from edge to edge, as a JPEG.
std::string make_page(int width, int height, int scale) {
  return jpeg_of(photo_like(width, height, scale), 92);
}

// A Letter page at 600 dpi as the print panel composes it: a 7.5 x 10 inch photo centred on the
// white page, the marks of an 8 x 10 inch frame around it. Its rows as they cross to the native
// side, and the page itself as a JPEG at quality 95, as the page once sent it whole.
struct ComposedPage {
  static constexpr std::uint32_t kWidth = 5100, kHeight = 6600;
  printing::PageArea area{300, 300, 4500, 6000};
  std::vector<printing::PageArea> marks;
  std::vector<std::uint8_t> area_rgb;
  std::string jpeg;
};

std::vector<printing::PageArea> frame_marks(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                            std::uint32_t h) {
  return {{x - 4, y - 4, 4, 19},      {x, y - 4, 15, 4},          {x + w, y - 4, 4, 19},
          {x + w - 15, y - 4, 15, 4}, {x - 4, y + h - 15, 4, 19}, {x, y + h, 15, 4},
          {x + w, y + h - 15, 4, 19}, {x + w - 15, y + h, 15, 4}};
}

ComposedPage make_composed_page() {
  ComposedPage page;
  page.marks = frame_marks(150, 300, 4800, 6000);
  const auto photo = photo_like(static_cast<int>(page.area.width), static_cast<int>(page.area.height), 1);
  std::size_t size = 0;
  void* rows = photo.write_to_memory(&size);
  page.area_rgb.assign(static_cast<const std::uint8_t*>(rows), static_cast<const std::uint8_t*>(rows) + size);
  g_free(rows);
  auto whole = (vips::VImage::black(ComposedPage::kWidth, ComposedPage::kHeight,
                                    vips::VImage::option()->set("bands", 3)) +
                255)
                   .cast(VIPS_FORMAT_UCHAR)
                   .insert(photo, static_cast<int>(page.area.x), static_cast<int>(page.area.y))
                   .copy_memory();
  for (const auto& bar : page.marks) {
    whole.draw_rect({255, 0, 0}, static_cast<int>(bar.x), static_cast<int>(bar.y),
                    static_cast<int>(bar.width), static_cast<int>(bar.height),
                    vips::VImage::option()->set("fill", true));
  }
  page.jpeg =
      jpeg_of(whole.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), 95);
  return page;
}

// The job as the print panel's rows reach it: laid on the white page, then printed. The rows are
// the job's to take, as the route hands them over.
PrintCall print_composed(std::vector<std::uint8_t> rows, const ComposedPage& page,
                         const printing::PrintSettings& settings) {
  return [rows = std::move(rows), &page, &settings](platform::Printers& printers, const printing::Log& log,
                                                    const printing::Spawn& spawn) mutable {
    auto laid = printing::laid_page(std::move(rows), ComposedPage::kWidth, ComposedPage::kHeight, page.area,
                                    page.marks);
    if (!laid) return Result<printing::PrintOutcome>(fail("Failed to load image: " + laid.error()));
    return printing::print_page(std::move(*laid), settings, printers, log, spawn);
  };
}

PrintCall print_base64(const std::string& base64_page, const printing::PrintSettings& settings) {
  return [&base64_page, &settings](platform::Printers& printers, const printing::Log& log,
                                   const printing::Spawn& spawn) {
    return printing::print_photo(base64_page, settings, printers, log, spawn);
  };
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
std::map<std::string, double> run_job(const PrintCall& print, const printing::PrintSettings& settings,
                                      boost::asio::thread_pool& pool) {
  std::map<std::string, double> times;
  TimedPrinters printers(times);
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  std::map<std::string, double> at;
  const auto printed = print(
      printers,
      [&](std::string_view line) {
        for (const char* mark :
             {"Decoded image data size", "Color conversion completed", "After BGRA conversion"}) {
          if (line.starts_with(mark)) at[mark] = seconds_since(start);
        }
      },
      [&](std::function<void()> job) { boost::asio::post(pool, std::move(job)); });
  times["total"] = seconds_since(start);
  times["cpu"] = cpu_seconds() - cpu;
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
  const double cpu = cpu_seconds();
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
  times["cpu"] = cpu_seconds() - cpu;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE printer = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<std::uint8_t> out(size, 0);  // touched before the clock starts
  const double cpu_before_transform = cpu_seconds();
  start = Clock::now();
  cmsDoTransform(transform, pixels->data(), out.data(), static_cast<cmsUInt32Number>(size / 3));
  times["transform"] = seconds_since(start);
  times["cpu"] += cpu_seconds() - cpu_before_transform;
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

printing::PrintSettings letter_settings(const std::string& queue, const fs::path& profile_path) {
  auto settings = testing::settings_for(queue, 215.9f, 279.4f);  // Letter
  settings.photo_width_mm = 190.5f;                              // 7.5 x 10 inches
  settings.photo_height_mm = 254.0f;
  settings.printer_icc_path = profile_path.string();
  return settings;
}

int speed(const std::string& queue) {
  const auto page = make_composed_page();
  const auto base64_page = base64::encode(page.jpeg);
  const auto profile = testing::make_rgb_lut_profile();
  const auto profile_path = write_profile(profile);
  const auto settings = letter_settings(queue, profile_path);

  boost::asio::thread_pool pool(kBlockingThreads);
  std::map<std::string, std::vector<double>> job, limit;
  std::vector<double> ratios, cpu_ratios;
  for (int run = 0; run < kRuns; ++run) {
    auto one_job = run_job(print_composed(page.area_rgb, page, settings), settings, pool);
    auto one_limit = run_limit(base64_page, profile);
    ratios.push_back(one_job["own work"] / (one_limit["decode"] + one_limit["transform"]));
    cpu_ratios.push_back(one_job["cpu"] / one_limit["cpu"]);
    for (const auto& [stage, t] : one_job) job[stage].push_back(t);
    for (const auto& [stage, t] : one_limit) limit[stage].push_back(t);
  }
  pool.join();
  fs::remove(profile_path);

  const double megapixels = ComposedPage::kWidth * static_cast<double>(ComposedPage::kHeight) / 1e6;
  std::printf(
      "Letter at 600 dpi: %ux%u (%.1f MPix), its photo %ux%u with the marks of a frame; as a JPEG %.1f MB; "
      "median of %d runs\n\n",
      ComposedPage::kWidth, ComposedPage::kHeight, megapixels, page.area.width, page.area.height,
      static_cast<double>(page.jpeg.size()) / 1e6, kRuns);
  std::printf("the job, by stage                              seconds\n");
  const std::map<std::string, std::string> stages = {
      {"first band", "to the first band (laid, converted, BGRA)"},
      {"draw", "the page streamed: laid, colour, JPEG, PDF"},
      {"spooler", "spooler queries"},
      {"submission", "PDF finished and sent in one request"},
      {"total", "total"},
      {"cpu", "processor time (every thread)"}};
  for (const char* stage : {"first band", "draw", "spooler", "submission", "total", "cpu"}) {
    std::printf("  %-44s %7.3f\n", stages.at(stage).c_str(), median(job[stage]));
  }
  const double own = median(job["own work"]);
  const double decode = median(limit["decode"]);
  const double transform = median(limit["transform"]);
  std::printf("\nthe limit: base64 and decode (the page's JPEG)  %7.3f s\n", decode);
  std::printf("the limit: bare cmsDoTransform, one thread     %7.3f s (%.1f MPix/s)\n", transform,
              megapixels / transform);
  std::printf("the limit: processor time                      %7.3f s\n", median(limit["cpu"]));
  std::printf("\njob's own work (no spooler talk)               %7.3f s\n", own);
  std::printf("decode + bare transform (the limit)            %7.3f s\n", decode + transform);
  std::printf("ratio of medians                               %7.2f (goal: at most 0.80)\n",
              own / (decode + transform));
  const auto listed = [](const std::vector<double>& values) {
    std::string text;
    for (const double v : values) text += (text.empty() ? "" : " ") + std::to_string(v).substr(0, 4);
    return text;
  };
  std::printf("ratio run by run                               %s\n", listed(ratios).c_str());
  std::printf("processor time ratio run by run                %s (median %.2f)\n", listed(cpu_ratios).c_str(),
              median(cpu_ratios));
  return 0;
}

// The files of `job` and `limit`: the photo's rows, the page's JPEG and the printer profile.
int make_speed_files(const fs::path& dir) {
  const auto page = make_composed_page();
  fs::create_directories(dir);
  write_file(dir / "rows.rgb", {reinterpret_cast<const char*>(page.area_rgb.data()), page.area_rgb.size()});
  write_file(dir / "page.jpg", page.jpeg);
  const auto profile = testing::make_rgb_lut_profile();
  write_file(dir / "printer.icc", {reinterpret_cast<const char*>(profile.data()), profile.size()});
  return 0;
}

int one_job(const fs::path& dir, const std::string& queue) {
  ComposedPage page;
  page.marks = frame_marks(150, 300, 4800, 6000);
  const auto rows = read_file(dir / "rows.rgb");
  const auto settings = letter_settings(queue, dir / "printer.icc");
  boost::asio::thread_pool pool(kBlockingThreads);
  const auto times = run_job(print_composed({rows.begin(), rows.end()}, page, settings), settings, pool);
  std::printf("own work %.3f s, processor %.3f s\n", times.at("own work"), times.at("cpu"));
  return 0;
}

int one_limit(const fs::path& dir) {
  const auto profile = read_file(dir / "printer.icc");
  const auto times = run_limit(base64::encode(read_file(dir / "page.jpg")), {profile.begin(), profile.end()});
  std::printf("decode %.3f s, transform %.3f s, processor %.3f s\n", times.at("decode"),
              times.at("transform"), times.at("cpu"));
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
  const auto times = run_job(print_base64(base64_page, settings), settings, pool);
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
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "speed") return speed(args[1]);
  if (args.size() == 2 && args[0] == "make-speed") return make_speed_files(args[1]);
  if (args.size() == 3 && args[0] == "job") return one_job(args[1], args[2]);
  if (args.size() == 2 && args[0] == "limit") return one_limit(args[1]);
  if (args.size() == 2 && args[0] == "make-page") return make_page_file(args[1]);
  if (args.size() == 3 && args[0] == "memory") return held_memory(args[1], args[2]);
  std::fprintf(
      stderr,
      "usage: print_job_bench speed QUEUE | make-speed DIR | job DIR QUEUE | limit DIR | make-page FILE | "
      "memory FILE QUEUE\n");
  return 2;
}
