// The printing commands against a private CUPS scheduler that the test fixture starts, with a
// default queue, a paused, a rejecting and a failing queue whose backend writes files.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vips/vips8>

#include "platform/printers.h"
#include "printing/print_job.h"
#include "printing/printer_info.h"
#include "printing_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::IsOk;
using testing::print_args;
using testing::TestApp;

const fs::path kRoot = VELMORA_CUPS_ROOT;

// How long a test waits for a print's answer: longer than the print's own waits on the scheduler
// add up to, so that on a loaded machine the print gives its answer, whichever it is, before the
// test gives up (the call's default of 30 s is shorter than the print's 30 s for sending alone).
constexpr std::chrono::seconds kPrintAnswerLimit{120};

// Every client of this process talks to the private scheduler.
const bool kServerSet = [] { return ::setenv("CUPS_SERVER", (kRoot / "cups.sock").c_str(), 1) == 0; }();

std::set<fs::path> files_in(const fs::path& dir) {
  std::set<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.insert(entry.path());
  return files;
}

// The one job file that appears in the queue's folder beyond `before`, waited for with a generous limit.
std::optional<fs::path> new_output(const std::string& queue, const std::set<fs::path>& before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& file : files_in(kRoot / "out" / queue)) {
      if (!before.contains(file) && file.extension() == ".pdf") return file;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (const auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// Every job the scheduler knows of for the queue, finished ones too.
std::set<int> all_jobs(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::set<int> ids;
  for (int i = 0; i < count; ++i) ids.insert(jobs[i].id);
  cupsFreeJobs(count, jobs);
  return ids;
}

// Jobs of the queue that the scheduler still holds, with whether each has its document.
std::vector<bool> active_jobs_with_documents(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  std::vector<bool> out;
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(jobs[i].size > 0);
  cupsFreeJobs(count, jobs);
  return out;
}

TEST(CupsPrinters, ListsTheQueuesWithTheirStatusWords) {
  TestApp app;
  const auto reply = app.call("get_printers_cross_platform");
  ASSERT_TRUE(IsOk(reply));
  std::map<std::string, Json> by_name;
  for (const auto& printer : *reply) by_name[printer["name"]] = printer;
  ASSERT_EQ(by_name.size(), 11u) << reply->dump();
  EXPECT_EQ(by_name["PhotoSink"].dump(),
            Json({{"name", "PhotoSink"},
                  {"status", "Ready"},
                  {"is_default", true},
                  {"driver_name", "Generic PDF Printer"},
                  {"port_name", "sink:" + (kRoot / "out" / "PhotoSink").string()},
                  {"location", "Print room"},
                  {"comment", "Test photo printer"},
                  {"status_message", ""}})
                .dump());
  // PhotoSinkA4 may be busy with another test's job; no test prints to PhotoSink, and a job held by
  // a stopped queue leaves it stopped.
  const std::map<std::string, std::string> statuses = {{"PhotoSink", "Ready"},
                                                       {"PausedSink", "Paused"},
                                                       {"RejectingSink", "Not Available"},
                                                       {"FailingSink", "Error"},
                                                       {"UntouchedSink", "Ready"}};
  for (const auto& [name, status] : statuses) {
    EXPECT_EQ(by_name[name]["status"], status) << name;
    EXPECT_EQ(by_name[name]["is_default"], name == "PhotoSink") << name;
  }
  // Why a printer cannot take a job now, in the scheduler's words.
  const std::map<std::string, std::string> messages = {{"PausedSink", "paused for the tests"},
                                                       {"RejectingSink", "rejecting for the tests"},
                                                       {"FailingSink", "the printer failed (simulated)"},
                                                       {"UntouchedSink", ""}};
  for (const auto& [name, message] : messages) EXPECT_EQ(by_name[name]["status_message"], message) << name;
  EXPECT_TRUE(by_name["PhotoSinkA4"]["status"] == "Ready" || by_name["PhotoSinkA4"]["status"] == "Printing");
  EXPECT_FALSE(by_name["PhotoSinkA4"]["is_default"]);
  EXPECT_EQ(by_name["PhotoSinkA4"]["location"], "");

  const auto default_printer = app.call("get_default_printer_cross_platform");
  ASSERT_TRUE(IsOk(default_printer));
  EXPECT_EQ(*default_printer, by_name["PhotoSink"]);
}

TEST(CupsPrinters, AnswersAvailabilityAndResolutionAfresh) {
  TestApp app;
  const struct {
    const char* name;
    bool available;
  } availability[] = {{"PhotoSink", true},    {"PausedSink", false}, {"RejectingSink", false},
                      {"FailingSink", false}, {"photosink", false},  {"Nobody", false}};
  for (const auto& c : availability) {
    const auto reply = app.call("is_printer_available_cross_platform", {{"printerName", c.name}});
    ASSERT_TRUE(IsOk(reply)) << c.name;
    EXPECT_EQ(*reply, c.available) << c.name;
  }
  EXPECT_EQ(*app.call("get_printer_dpi_cross_platform", {{"printerName", "PhotoSink"}}),
            Json::array({600, 600}));
  EXPECT_EQ(*app.call("get_printer_dpi_cross_platform", {{"printerName", "PhotoSinkA4"}}),
            Json::array({300, 300}));
  for (const char* name : {" PhotoSink ", "Nobody", "PhotoSink/nosuchinstance"}) {
    EXPECT_TRUE(IsError(app.call("get_printer_dpi_cross_platform", {{"printerName", name}}),
                        "Failed to create printer device context"))
        << name;
  }
  EXPECT_TRUE(IsError(app.call("get_printer_dpi_cross_platform", {{"printerName", "   "}}),
                      "Printer name is required"));
  EXPECT_TRUE(IsError(app.call("get_printer_dpi_cross_platform", Json::object()),
                      "invalid args `printerName` for command `get_printer_dpi_cross_platform`: command "
                      "get_printer_dpi_cross_platform missing required key printerName"));
}

TEST(CupsPrinters, DeviceContextReportsTheQueuesPageGeometry) {
  const auto printers = platform::system_printers();
  const auto dc = printers->create_dc("PhotoSinkA4", {});
  ASSERT_TRUE(dc);
  using platform::DeviceCap;
  // A4 (20990 x 29704 hundredths of a millimetre) with 6.35 mm side and 12.7 mm top and bottom margins.
  EXPECT_EQ(dc->device_caps(DeviceCap::kHorzRes), 2329);
  EXPECT_EQ(dc->device_caps(DeviceCap::kVertRes), 3208);
  EXPECT_EQ(dc->device_caps(DeviceCap::kPhysicalOffsetX), 75);
  EXPECT_EQ(dc->device_caps(DeviceCap::kPhysicalOffsetY), 150);
}

TEST(CupsPrinters, AQueueWhoseDefaultPaperHasNoStandardNamePrintsOnThePaperCupsGives) {
  // Letter, which CUPS answers for that queue, with 6.35 mm side and 12.7 mm top and bottom margins
  // at 600 dpi.
  const auto dc = platform::system_printers()->create_dc("OddPaperSink", {});
  ASSERT_TRUE(dc);
  using platform::DeviceCap;
  EXPECT_EQ(dc->device_caps(DeviceCap::kHorzRes), 4800);
  EXPECT_EQ(dc->device_caps(DeviceCap::kVertRes), 6000);

  TestApp app;
  const auto before = files_in(kRoot / "out" / "OddPaperSink");
  const auto page = testing::encode_page(236, 236, {200, 30, 30}, ".jpg");
  ASSERT_TRUE(IsOk(
      app.call("print_photo_cross_platform", print_args(page, "OddPaperSink", 10, 10), kPrintAnswerLimit)));
  const auto output = new_output("OddPaperSink", before);
  ASSERT_TRUE(output) << "no job output";
  EXPECT_NE(run("pdfinfo " + output->string()).find("612 x 792 pts (letter)"), std::string::npos);
}

TEST(CupsPrinters, APrintThatFailsLeavesNothingInTheQueue) {
  const std::string queue = "UntouchedSink";
  auto damaged = testing::encode_photo_page(300, 3000, 3, ".jpg");  // its end missing
  damaged.resize(damaged.size() * 7 / 10);
  const auto page = testing::encode_page(118, 118, {10, 200, 30}, ".jpg");
  const struct {
    const char* name;
    std::string page;
    float paper_width_mm;
    std::string error_start;
  } cases[] = {
      {"paper width 0", page, 0,
       "Printing failed: Paper size 0x10mm is too small: at least 0.1x0.1mm at 600x600 dpi (1 pixel a side)"},
      {"negative paper width", page, -10,
       "Printing failed: Paper size -10x10mm is too small: at least 0.1x0.1mm at 600x600 dpi (1 pixel a "
       "side)"},
      {"a paper wider than a page can be composed", page, 1e9f,
       "Printing failed: Paper size 1000000000x10mm is too large: at most 2774.3x2774.3mm at 600x600 dpi "
       "(65535 pixels a side)"},
      {"a page found damaged while it is drawn", damaged, 25.4f, "Failed to load image: "},
  };
  TestApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto jobs = all_jobs(queue);
    const auto files = files_in(kRoot / "out" / queue);
    const auto reply = app.call("print_photo_cross_platform", print_args(c.page, queue, c.paper_width_mm, 10),
                                kPrintAnswerLimit);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(c.error_start)) << reply.error();
    EXPECT_EQ(all_jobs(queue), jobs);
    EXPECT_EQ(files_in(kRoot / "out" / queue), files);
  }
}

TEST(CupsPrinters, PrintsOnePagePlacedOneToOneOnTheMedia) {
  TestApp app;
  const std::string queue = "PhotoSinkA4";
  const auto before = files_in(kRoot / "out" / queue);
  // 100 x 150 mm at 300 dpi: 1181 x 1772 pixels, drawn 1:1 centred on the printable area
  // (2329 x 3208 pixels, 75 and 150 pixels from the paper's left and top edges).
  const auto page = testing::encode_quadrant_page(1181, 1772, ".png");
  ASSERT_TRUE(
      IsOk(app.call("print_photo_cross_platform", print_args(page, queue, 100, 150), kPrintAnswerLimit)));
  const auto output = new_output(queue, before);
  ASSERT_TRUE(output) << "no job output";

  EXPECT_NE(run("pdfinfo " + output->string()).find("595 x 842 pts (A4)"), std::string::npos);
  std::istringstream images(run("pdfimages -list " + output->string()));
  std::string line;
  std::getline(images, line);
  std::getline(images, line);  // headers
  ASSERT_TRUE(std::getline(images, line));
  std::istringstream columns(line);
  std::string page_number, number, type, width, height, colour, components, bits, encoding;
  columns >> page_number >> number >> type >> width >> height >> colour >> components >> bits >> encoding;
  EXPECT_EQ(width + "x" + height, "1181x1772");
  EXPECT_EQ(encoding, "jpeg");
  EXPECT_FALSE(std::getline(images, line)) << "one image only";

  // Rendered at the queue's resolution, the page's corners are where the device put them.
  const auto render = output->parent_path() / (output->stem().string() + "-render");
  run("pdftocairo -png -r 300 -singlefile " + output->string() + " " + render.string());
  const auto rendered = vips::VImage::new_from_file((render.string() + ".png").c_str());
  const auto at = [&](int x, int y) { return rendered.getpoint(x, y); };
  const auto is_red = [](const std::vector<double>& p) { return p[0] > 180 && p[1] < 60 && p[2] < 60; };
  const auto is_blue = [](const std::vector<double>& p) { return p[0] < 60 && p[1] < 60 && p[2] > 180; };
  const auto is_white = [](const std::vector<double>& p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; };
  const int left = 75 + 574, top = 150 + 718, right = left + 1181 - 1, bottom = top + 1772 - 1;
  EXPECT_TRUE(is_red(at(left + 1, top + 1)));
  EXPECT_TRUE(is_white(at(left - 2, top + 1)));
  EXPECT_TRUE(is_white(at(left + 1, top - 2)));
  EXPECT_TRUE(is_blue(at(right - 1, bottom - 1)));
  EXPECT_TRUE(is_white(at(right + 2, bottom - 1)));
  EXPECT_TRUE(is_white(at(right - 1, bottom + 2)));
}

// What the scheduler wrote for a job: its page size in points and turn, and its one image.
struct PrintedPdf {
  std::string page_size;  // "612 x 792"
  int rotation = 0;
  std::string image_size;  // "5100x6600"
};

PrintedPdf read_printed(const fs::path& pdf) {
  PrintedPdf printed;
  std::istringstream info(run("pdfinfo " + pdf.string()));
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("Page size:")) {
      const auto from = line.find_first_not_of(' ', 10);
      printed.page_size = line.substr(from, line.find(" pts") - from);
    } else if (line.starts_with("Page rot:")) {
      printed.rotation = std::stoi(line.substr(9));
    }
  }
  std::istringstream images(run("pdfimages -list " + pdf.string()));
  std::string line;
  std::getline(images, line);
  std::getline(images, line);  // headers
  if (std::getline(images, line)) {
    std::istringstream columns(line);
    std::string page_number, number, type, width, height;
    columns >> page_number >> number >> type >> width >> height;
    printed.image_size = width + "x" + height;
  }
  if (std::getline(images, line)) printed.image_size += " and more";
  return printed;
}

// The sheet as the scheduler's output shows it (turned as the printer feeds it), rendered at `dpi`.
vips::VImage rendered_sheet(const fs::path& pdf, int dpi) {
  const auto render = pdf.parent_path() / (pdf.stem().string() + "-sheet");
  run("pdftocairo -png -r " + std::to_string(dpi) + " -singlefile " + pdf.string() + " " + render.string());
  return vips::VImage::new_from_file((render.string() + ".png").c_str(),
                                     vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
      .extract_band(0, vips::VImage::option()->set("n", 3))
      .copy_memory();
}

// Each paper at each resolution, portrait and landscape, prints the page whole: the photo of an
// 8 x 10 inch frame with a 3/8 inch mat (7.25 x 9.25 inches, turned for landscape) lies on the sheet
// at its own size, centred, as the canvas shows it on the paper.
TEST(CupsPrinters, PrintsPortraitAndLandscapePagesWholeAndCentred) {
  const struct {
    std::string queue;
    int dpi;
    float width_mm, height_mm;    // the paper, portrait
    std::string portrait_points;  // its page, as the scheduler writes it
  } papers[] = {
      {"PhotoSink300", 300, 215.9f, 279.4f, "612 x 792"},
      {"PhotoSink", 600, 215.9f, 279.4f, "612 x 792"},
      {"PhotoSinkA4", 300, 210, 297, "595 x 842"},
      {"PhotoSinkA4At600", 600, 210, 297, "595 x 842"},
  };
  TestApp app;
  for (const auto& paper : papers) {
    for (const bool landscape : {false, true}) {
      SCOPED_TRACE(paper.queue + (landscape ? " landscape" : " portrait"));
      const float width_mm = landscape ? paper.height_mm : paper.width_mm;
      const float height_mm = landscape ? paper.width_mm : paper.height_mm;
      const auto pixels = [&](double mm) { return static_cast<int>(std::lround(mm / 25.4 * paper.dpi)); };
      const int page_width = pixels(width_mm), page_height = pixels(height_mm);
      const int photo_width = pixels((landscape ? 9.25 : 7.25) * 25.4);
      const int photo_height = pixels((landscape ? 7.25 : 9.25) * 25.4);
      const auto page =
          testing::encode_framed_page(page_width, page_height, photo_width, photo_height, {40, 70, 200});
      auto args = print_args(page, paper.queue, width_mm, height_mm);
      args["settings"]["orientation"] = landscape ? "Landscape" : "Portrait";

      const auto before = files_in(kRoot / "out" / paper.queue);
      const auto reply = app.call("print_photo_cross_platform", args, kPrintAnswerLimit);
      ASSERT_TRUE(IsOk(reply));
      EXPECT_TRUE(reply->is_null());
      const auto output = new_output(paper.queue, before);
      ASSERT_TRUE(output) << "no job output";

      // A landscape page reaches the scheduler as a landscape page, which it feeds turned a quarter.
      const auto printed = read_printed(*output);
      std::string turned_points = paper.portrait_points;
      const auto x = turned_points.find(" x ");
      turned_points = turned_points.substr(x + 3) + " x " + turned_points.substr(0, x);
      EXPECT_EQ(printed.page_size, landscape ? turned_points : paper.portrait_points);
      EXPECT_EQ(printed.rotation, landscape ? 270 : 0);
      EXPECT_EQ(printed.image_size, std::to_string(page_width) + "x" + std::to_string(page_height))
          << "the page drawn 1:1";

      // On the sheet as it is fed (portrait), the photo keeps its size, turned with the page, and
      // lies at the sheet's centre.
      const auto sheet = rendered_sheet(*output, paper.dpi);
      int top = 0, width = 0, height = 0;
      const int left = sheet.find_trim(
          &top, &width, &height,
          vips::VImage::option()->set("background", std::vector<double>{255.0})->set("threshold", 60.0));
      const int shown_width = landscape ? photo_height : photo_width;
      const int shown_height = landscape ? photo_width : photo_height;
      EXPECT_LE(std::abs(width - shown_width), 1.5) << width << " wide";
      EXPECT_LE(std::abs(height - shown_height), 1.5) << height << " high";
      EXPECT_LE(std::abs(left + width / 2.0 - sheet.width() / 2.0), 1.5) << "from " << left;
      EXPECT_LE(std::abs(top + height / 2.0 - sheet.height() / 2.0), 1.5) << "from " << top;
      EXPECT_GT(sheet.getpoint(left + width / 2, top + height / 2)[2], 150) << "the photo's colour";
    }
  }
}

TEST(CupsPrinters, PausedRejectingAndFailingQueuesAnswerAtOnce) {
  TestApp app;
  const auto page = testing::encode_page(118, 118, {10, 200, 30}, ".jpg");
  // The paused and the failing queue were stopped before the job came: they take it and hold it,
  // document and all, and the answer says that it waits, and why.
  const std::map<std::string, std::string> stopped = {{"PausedSink", "paused for the tests"},
                                                      {"FailingSink", "the printer failed (simulated)"}};
  for (const auto& [queue, reason] : stopped) {
    const auto held_before = active_jobs_with_documents(queue).size();
    const auto reply =
        app.call("print_photo_cross_platform", print_args(page, queue, 10, 10), kPrintAnswerLimit);
    ASSERT_TRUE(IsOk(reply)) << queue;
    EXPECT_EQ(*reply, Json({{"held", true}, {"reason", reason}})) << queue;
    const auto held = active_jobs_with_documents(queue);
    EXPECT_EQ(held.size(), held_before + 1) << queue;
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](bool has_document) { return has_document; }))
        << queue;
  }
  // The rejecting queue refuses the document with its reason, and no job is left behind.
  EXPECT_TRUE(IsError(
      app.call("print_photo_cross_platform", print_args(page, "RejectingSink", 10, 10), kPrintAnswerLimit),
      "Printing failed: Failed to start print document: the printer is not accepting jobs: "
      "rejecting for the tests"));
  EXPECT_TRUE(active_jobs_with_documents("RejectingSink").empty());
  EXPECT_TRUE(
      IsError(app.call("print_photo_cross_platform", print_args(page, "Nobody", 10, 10), kPrintAnswerLimit),
              "Printing failed: Failed to create printer device context"));
}

// A job that the scheduler ends without printing, or that stops its printer, fails the print with the
// scheduler's reason, and nothing of it is left to print later; a job that printed answers null.
TEST(CupsPrinters, AJobThatDoesNotPrintFailsThePrintWithTheSchedulersReason) {
  TestApp app;
  const auto page = testing::encode_page(118, 118, {10, 200, 30}, ".jpg");
  // A queue that an earlier run of this test stopped is started again.
  ASSERT_EQ(std::system("cupsenable StoppingSink"), 0);
  const struct {
    std::string queue;
    std::optional<std::string> error;
  } cases[] = {
      {"StoppingSink", "Printing failed: The printer stopped on the job: the printer failed (simulated)"},
      {"AbortingSink",
       "Printing failed: The printer aborted the job: the printer refused the job (simulated)"},
      {"PhotoSinkA4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    const auto files = files_in(kRoot / "out" / c.queue);
    const auto reply =
        app.call("print_photo_cross_platform", print_args(page, c.queue, 10, 10), kPrintAnswerLimit);
    if (!c.error) {
      ASSERT_TRUE(IsOk(reply));
      EXPECT_TRUE(reply->is_null());
      EXPECT_TRUE(new_output(c.queue, files)) << "the page printed";
      continue;
    }
    EXPECT_TRUE(IsError(reply, *c.error));
    EXPECT_TRUE(active_jobs_with_documents(c.queue).empty()) << "nothing left to print once it is started";
    EXPECT_EQ(files_in(kRoot / "out" / c.queue), files);
  }
}

// A scheduler that takes connections and never answers.
class SilentScheduler {
 public:
  SilentScheduler()
      : path_(fs::temp_directory_path() / ("velmora-silent-" + std::to_string(::getpid()) + ".sock")) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    fs::remove(path_);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
      ADD_FAILURE() << "cannot listen on " << path_;
    }
  }
  ~SilentScheduler() {
    ::close(fd_);
    fs::remove(path_);
  }
  SilentScheduler(const SilentScheduler&) = delete;
  SilentScheduler& operator=(const SilentScheduler&) = delete;
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Points this thread's CUPS client at another scheduler for the life of the object.
class SchedulerOverride {
 public:
  explicit SchedulerOverride(const std::string& server) { cupsSetServer(server.c_str()); }
  ~SchedulerOverride() { cupsSetServer(nullptr); }
  SchedulerOverride(const SchedulerOverride&) = delete;
  SchedulerOverride& operator=(const SchedulerOverride&) = delete;
};

// A way to the private scheduler through a socket of its own, which can be cut as if the scheduler
// went away: every connection through it is closed and no new one can be made.
class SchedulerRelay {
 public:
  SchedulerRelay()
      : path_(fs::temp_directory_path() / ("velmora-relay-" + std::to_string(::getpid()) + ".sock")) {
    listener_ = listen_on(path_);
    if (::pipe(wake_) != 0) ADD_FAILURE() << "no pipe";
    thread_ = std::thread([this] { relay(); });
  }
  ~SchedulerRelay() { cut(); }
  SchedulerRelay(const SchedulerRelay&) = delete;
  SchedulerRelay& operator=(const SchedulerRelay&) = delete;

  std::string path() const { return path_.string(); }
  void cut() {
    if (!thread_.joinable()) return;
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    for (const int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
    fs::remove(path_);
  }

 private:
  static sockaddr_un address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
  }
  static int listen_on(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(path);
    fs::remove(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
      ADD_FAILURE() << "cannot listen on " << path;
    }
    return fd;
  }
  static int connect_to_scheduler() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(kRoot / "cups.sock");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "no scheduler";
    return fd;
  }

  // Copies bytes both ways between each client and its own connection to the scheduler.
  void relay() {
    std::map<int, int> peer;  // each end of a pair to the other
    for (;;) {
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, other] : peer) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) break;
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) {
        const int client = ::accept(listener_, nullptr, nullptr);
        const int scheduler = connect_to_scheduler();
        peer[client] = scheduler;
        peer[scheduler] = client;
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0 || !peer.contains(fds[i].fd)) continue;
        char buf[65536];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        const int other = peer[fds[i].fd];
        if (n <= 0 || ::write(other, buf, static_cast<std::size_t>(n)) != n) {
          ::close(fds[i].fd);
          ::close(other);
          peer.erase(fds[i].fd);
          peer.erase(other);
        }
      }
    }
    for (const auto& [fd, other] : peer) ::close(fd);
  }

  fs::path path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// Printers whose device context cuts the relay as soon as the document is started.
class CutAfterStartDoc : public platform::Printers {
 public:
  explicit CutAfterStartDoc(SchedulerRelay& relay) : relay_(relay) {}
  Result<std::vector<platform::PrinterRecord>, platform::SpoolerError> enumerate() override {
    return inner_->enumerate();
  }
  std::unique_ptr<platform::DeviceContext> create_dc(std::string_view device,
                                                     const platform::DeviceMode& mode) override {
    auto dc = inner_->create_dc(device, mode);
    return dc ? std::make_unique<Device>(std::move(dc), relay_) : nullptr;
  }

 private:
  class Device : public platform::DeviceContext {
   public:
    Device(std::unique_ptr<platform::DeviceContext> inner, SchedulerRelay& relay)
        : inner_(std::move(inner)), relay_(relay) {}
    int device_caps(platform::DeviceCap cap) override { return inner_->device_caps(cap); }
    int set_map_mode(int mode) override { return inner_->set_map_mode(mode); }
    int start_doc(const platform::DocInfo& doc) override {
      const int started = inner_->start_doc(doc);
      relay_.cut();
      return started;
    }
    int start_page() override { return inner_->start_page(); }
    int stretch_dib_bits(const platform::StretchBlit& blit) override {
      return inner_->stretch_dib_bits(blit);
    }
    int end_page() override { return inner_->end_page(); }
    int end_doc() override { return inner_->end_doc(); }
    int abort_doc() override { return inner_->abort_doc(); }

   private:
    std::unique_ptr<platform::DeviceContext> inner_;
    SchedulerRelay& relay_;
  };

  std::unique_ptr<platform::Printers> inner_ = platform::system_printers();
  SchedulerRelay& relay_;
};

TEST(CupsPrinters, NoSchedulerMeansNoPrinters) {
  const SchedulerOverride absent((kRoot / "no-such.sock").string());
  TestApp app;
  for (const char* command : {"get_printers_cross_platform", "get_default_printer_cross_platform"}) {
    EXPECT_TRUE(IsError(app.call(command), "Failed to get printer buffer size")) << command;
  }
  EXPECT_TRUE(IsError(app.call("is_printer_available_cross_platform", {{"printerName", "PhotoSink"}}),
                      "Failed to get printer buffer size"));
  EXPECT_TRUE(IsError(app.call("get_printer_dpi_cross_platform", {{"printerName", "PhotoSink"}}),
                      "Failed to create printer device context"));
  const auto printers = platform::system_printers();
  const auto printed =
      printing::print_photo(testing::base64_of(testing::encode_page(8, 8, {1, 2, 3})),
                            testing::settings_for("PhotoSink", 10, 10), *printers, [](std::string_view) {});
  EXPECT_EQ(printed.error(), "Printing failed: Failed to create printer device context");
}

TEST(CupsPrinters, ASchedulerThatGoesAwayDuringTheJobLeavesNoJobBehind) {
  const std::string queue = "UntouchedSink";
  const auto jobs = all_jobs(queue);
  Result<printing::PrintOutcome> printed = printing::PrintOutcome{};
  {
    SchedulerRelay relay;
    const SchedulerOverride through(relay.path());
    CutAfterStartDoc printers(relay);
    printed = printing::print_photo(testing::base64_of(testing::encode_page(118, 118, {1, 2, 3}, ".jpg")),
                                    testing::settings_for(queue, 10, 10), printers, [](std::string_view) {});
  }
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "Printing failed: Failed to end print document");
  EXPECT_EQ(all_jobs(queue), jobs);
}

TEST(CupsPrinters, ASchedulerThatNeverAnswersIsGivenUpOn) {
  const SilentScheduler silent;
  const SchedulerOverride hung(silent.path());
  TestApp app;
  const auto list = app.call("get_printers_cross_platform");
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().starts_with("Failed to enumerate printers: ")) << list.error();
  EXPECT_TRUE(IsError(app.call("get_printer_dpi_cross_platform", {{"printerName", "PhotoSink"}}),
                      "Failed to create printer device context"));
}

}  // namespace
}  // namespace velmora
