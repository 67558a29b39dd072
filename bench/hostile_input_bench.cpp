// Hostile inputs against the real entry points, each in a child process of its own: what the
// program answers, how long it takes and the child's peak memory. Usage: hostile_input_bench <dir>
#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "photo_db/photo_database.h"
#include "photo_test_support.h"
#include "platform/page_message.h"
#include "printing/image.h"
#include "support/file_io.h"
#include "support/vips_start.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

struct Case {
  std::string input;
  std::string entry;
  std::function<std::string()> run;  // the answer, shortened
};

std::string shortened(std::string text) {
  if (text.size() > 70) text = text.substr(0, 67) + "...";
  return text;
}

std::string stored(const fs::path& dir, const velmora::testing::Bytes& bytes) {
  static int run = 0;
  const fs::path library = dir / ("library-" + std::to_string(::getpid()) + "-" + std::to_string(run++));
  fs::create_directories(library);
  auto database = photo_db::PhotoDatabase::open(library / "photos.db", library / "photos");
  if (!database) return database.error().text();
  auto photo = database->add_photo("hostile", bytes, "");
  return photo ? "stored " + std::to_string(*photo->width) + "x" + std::to_string(*photo->height)
               : photo.error().text();
}

// The print path reads the header, then the rows a band at a time; damage shows in the rows.
std::string printed(const velmora::testing::Bytes& bytes) {
  auto page = printing::decode_image(bytes);
  if (!page) return page.error();
  constexpr std::uint32_t kBandRows = 64;
  printing::Image band;
  band.width = page->width();
  band.layout = page->layout();
  const std::size_t row_bytes = std::size_t{band.width} * printing::bytes_per_pixel(band.layout);
  auto pixels = printing::PixelBuffer::allocate(row_bytes * kBandRows, row_bytes * kBandRows);
  if (!pixels) return pixels.error();
  band.pixels = std::move(*pixels);
  for (std::uint32_t row = 0; row < page->height(); row += kBandRows) {
    band.height = std::min(kBandRows, page->height() - row);
    if (auto decoded = page->decode_rows(band); !decoded) return decoded.error();
  }
  return "decoded " + std::to_string(page->width()) + "x" + std::to_string(page->height());
}

std::string read_whole(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  return bytes ? "read " + std::to_string(bytes->size()) + " bytes" : bytes.error();
}

// Runs case `index` in a fresh process (this program again: a forked copy of a process that has
// started libvips's threads could hang); prints its answer, the time the entry point took and the
// process's peak resident memory (about 29 MB of it is the process itself).
void measure(const char* self, const fs::path& dir, std::size_t index, const Case& c) {
  const std::string out_file = (dir / ("answer-" + std::to_string(index))).string();
  const std::string index_text = std::to_string(index);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(self, self, dir.c_str(), index_text.c_str(), out_file.c_str(), nullptr);
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  std::ifstream in(out_file);
  std::string answer;
  double ms = 0;
  std::getline(in, answer);
  in >> ms;
  std::printf("| %s | %s | %s | %.0f ms | %.0f MB |\n", c.input.c_str(), c.entry.c_str(),
              WIFEXITED(status) ? answer.c_str() : "killed by a signal", ms,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fflush(stdout);
}

velmora::testing::Bytes fixture(const fs::path& dir, const std::string& name) {
  return velmora::testing::file_bytes(dir / name);
}

void write_fixture(const fs::path& dir, const std::string& name, const velmora::testing::Bytes& bytes) {
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// With one argument: writes the fixtures and measures every case. With three (the work folder, a
// case's index, the answer file): runs that one case.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s <work dir>\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  const fs::path fifo = dir / "photo.fifo", huge = dir / "huge.jpg";
  const std::pair<const char*, const char*> images[] = {
      {"gif-bomb", "GIF claiming 65535x65535"},
      {"jpeg-bomb", "progressive JPEG claiming 30000x30000"},
      {"png-bomb", "PNG claiming 100000x100000"},
      {"jpeg-cut-and-closed", "JPEG cut in half, end marker added"},
      {"jpeg-taller-than-data", "JPEG header claiming twice its rows"},
      {"real-photo", "a real 6000x4000 JPEG (for comparison)"},
  };
  if (argc == 2) {
    fs::create_directories(dir);
    ::mkfifo(fifo.c_str(), 0600);
    { std::ofstream(huge.c_str()); }
    fs::resize_file(huge, kMaxReadFileSize + 1);
    for (const auto& [kind, what] : images) {
      write_fixture(dir, kind,
                    std::string_view(kind) == "real-photo" ? velmora::testing::make_image("jpg", 6000, 4000)
                                                           : velmora::testing::make_hostile_image(kind));
    }
  }

  std::vector<Case> cases;
  for (const auto& [kind, what] : images) {
    const std::string name = kind;
    const std::string input =
        std::string(what) + " (" + std::to_string(fs::file_size(dir / name)) + " bytes)";
    cases.push_back({input, "import/upload", [dir, name] { return stored(dir, fixture(dir, name)); }});
    if (name != "real-photo")
      cases.push_back({input, "print", [dir, name] { return printed(fixture(dir, name)); }});
  }
  const auto svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="60000" height="60000"/>)");
  cases.push_back({"SVG of 60000x60000", "print", [svg] { return printed({svg.begin(), svg.end()}); }});
  cases.push_back({"/dev/zero", "import, read_file_as_base64", [] { return read_whole("/dev/zero"); }});
  cases.push_back(
      {"a FIFO nobody writes to", "import, read_file_as_base64", [fifo] { return read_whole(fifo); }});
  cases.push_back(
      {"a file of 256 MiB + 1 byte", "import, read_file_as_base64", [huge] { return read_whole(huge); }});
  const std::string nested = R"({"cmd":"get_platform_info","args":)" + std::string(1'000'000, '[');
  cases.push_back({"bridge message nested 1,000,000 deep", "bridge",
                   [nested] { return platform::parse_page_message(nested).error(); }});
  cases.push_back(
      {R"(bridge message {"cmd":...,"bytes":"yes"})", "bridge",
       [] { return platform::parse_page_message(R"({"cmd":"get_platform_info","bytes":"yes"})").error(); }});

  if (argc == 4) {
    (void)start_vips();  // started before the clock, as in the running program
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = shortened(cases.at(std::stoul(argv[2])).run());
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(argv[3]) << answer << '\n' << ms << '\n';
    return 0;
  }
  std::printf("| input | entry | answer | time | peak memory |\n|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < cases.size(); ++i) measure(argv[0], dir, i, cases[i]);
  return 0;
}
