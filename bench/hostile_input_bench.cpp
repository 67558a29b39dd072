// Hostile inputs against the real entry points, each in a child process of its own: what the
// program answers, how long it takes, the child's memory at rest, its peak above that and what it
// still holds afterwards. Usage: hostile_input_bench <dir> [case name part...]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <vips/vips8>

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

// The process's resident memory now and at its peak, in KiB, from /proc/self/status.
struct Resident {
  long now = 0, peak = 0;
};

Resident resident() {
  Resident memory;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) memory.now = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) memory.peak = std::stol(line.substr(6));
  }
  return memory;
}

// Runs case `index` in a fresh process (this program again: a forked copy of a process that has
// started libvips's threads could hang); prints its answer, the time the entry point took and the
// process's resident memory before the call, its peak above that and what it still held after.
void measure(const char* self, const fs::path& dir, std::size_t index, const Case& c) {
  const std::string out_file = (dir / ("answer-" + std::to_string(index))).string();
  const std::string index_text = std::to_string(index);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(self, self, "--case", dir.c_str(), index_text.c_str(), out_file.c_str(), nullptr);
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(out_file);
  std::string answer;
  double ms = 0;
  long rest = 0, peak = 0, after = 0;
  std::getline(in, answer);
  in >> ms >> rest >> peak >> after;
  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  std::printf("| %s | %s | %s | %.0f ms | %.0f MiB | +%.0f MiB | +%.0f MiB |\n", c.input.c_str(),
              c.entry.c_str(), WIFEXITED(status) ? answer.c_str() : "killed by a signal", ms, mib(rest),
              mib(peak - rest), mib(after - rest));
  std::fflush(stdout);
}

velmora::testing::Bytes fixture(const fs::path& dir, const std::string& name) {
  return velmora::testing::file_bytes(dir / name);
}

void write_fixture(const fs::path& dir, const std::string& name, const velmora::testing::Bytes& bytes) {
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A large picture as a photo library may get it: one colour (a few kilobytes that decode to
// gigabytes unless the decoder is kept from holding it whole), or a camera's or phone's photo.
struct LargePicture {
  const char* name;
  const char* what;
  int width, height;
  const char* saver;  // a libvips saver's suffix with its options, as "[...]"
  VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
};

constexpr LargePicture kLargePictures[] = {
    {"flat-webp", "one-colour lossless WebP", 16383, 16383, ".webp[lossless]"},
    {"flat-tif", "one-colour deflate TIFF", 16384, 16384, ".tif[compression=deflate]"},
    {"flat-one-tile-tif", "one-colour deflate TIFF in one tile", 16384, 16384,
     ".tif[compression=deflate,tile,tile_width=16384,tile_height=16384]"},
    {"flat-gif", "one-colour GIF", 16000, 16000, ".gif"},
    {"flat-gif-within", "one-colour GIF, the largest taken", 8192, 8192, ".gif"},
    {"flat-png", "one-colour PNG", 16384, 16384, ".png[compression=9]"},
    {"flat-interlaced-png", "one-colour interlaced PNG", 16384, 16384, ".png[compression=9,interlace]"},
    {"flat-progressive-jpg", "one-colour progressive JPEG, 4:4:4", 16384, 16384,
     ".jpg[interlace,subsample_mode=off]"},
    {"camera-jpg", "camera JPEG", 16320, 12240, ".jpg[Q=90]"},
    {"camera-progressive-jpg", "progressive camera JPEG, 4:4:4", 16320, 12240, ".jpg[Q=90,interlace]"},
    {"camera-tif", "16-bit TIFF", 6000, 4000, ".tif", VIPS_INTERPRETATION_RGB16},
    {"phone-heic", "phone HEIC", 4032, 3024, ".heic[Q=80]"},
};

velmora::testing::Bytes large_picture(const LargePicture& picture) {
  vips::VImage image =
      vips::VImage::black(picture.width, picture.height, vips::VImage::option()->set("bands", 3));
  if (std::string_view(picture.name).starts_with("flat-")) {
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  } else {
    // Noise, which no coder squeezes much, over a gradient, as in a photo.
    const vips::VImage noise =
        vips::VImage::gaussnoise(picture.width, picture.height, vips::VImage::option()->set("sigma", 20.0));
    const vips::VImage red =
        vips::VImage::xyz(picture.width, picture.height).extract_band(0) * (255.0 / picture.width) + noise;
    image = vips::VImage::bandjoin({red, noise + 128, noise + 64})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (picture.interpretation == VIPS_INTERPRETATION_RGB16)
      image = image.colourspace(VIPS_INTERPRETATION_RGB16);
  }
  void* buffer = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(picture.saver, &buffer, &size);
  velmora::testing::Bytes bytes(static_cast<std::uint8_t*>(buffer),
                                static_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

}  // namespace

// With the work folder (and parts of case names to run only those): writes the fixtures missing
// there and measures the cases. With --case, the work folder, a case's index and the answer file:
// runs that one case.
int main(int argc, char** argv) {
  const bool one_case = argc == 5 && std::string_view(argv[1]) == "--case";
  if (argc < 2 || (std::string_view(argv[1]) == "--case" && !one_case)) {
    std::fprintf(stderr, "usage: %s <work dir> [case name part...]\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[one_case ? 2 : 1];
  const fs::path fifo = dir / "photo.fifo", huge = dir / "huge.jpg";
  const std::pair<const char*, const char*> images[] = {
      {"gif-bomb", "GIF claiming 65535x65535"},
      {"jpeg-bomb", "progressive JPEG claiming 30000x30000"},
      {"png-bomb", "PNG claiming 100000x100000"},
      {"jpeg-cut-and-closed", "JPEG cut in half, end marker added"},
      {"jpeg-taller-than-data", "JPEG header claiming twice its rows"},
      {"real-photo", "a real 6000x4000 JPEG (for comparison)"},
  };
  if (!one_case) {
    fs::create_directories(dir);
    ::mkfifo(fifo.c_str(), 0600);
    { std::ofstream(huge.c_str()); }
    fs::resize_file(huge, kMaxReadFileSize + 1);
    for (const auto& [kind, what] : images) {
      write_fixture(dir, kind,
                    std::string_view(kind) == "real-photo" ? velmora::testing::make_image("jpg", 6000, 4000)
                                                           : velmora::testing::make_hostile_image(kind));
    }
    // Kept from an earlier run in the same folder: each takes seconds to encode.
    for (const auto& picture : kLargePictures) {
      if (!fs::exists(dir / picture.name)) write_fixture(dir, picture.name, large_picture(picture));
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
  for (const auto& picture : kLargePictures) {
    const std::string name = picture.name;
    cases.push_back({std::string(picture.what) + " of " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height) + " (" + std::to_string(fs::file_size(dir / name)) +
                         " bytes)",
                     "import/upload", [dir, name] { return stored(dir, fixture(dir, name)); }});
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

  if (one_case) {
    (void)start_vips();  // started before the clock, as in the running program
    const long rest = resident().now;
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = shortened(cases.at(std::stoul(argv[3])).run());
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The peak is the process's own: ru_maxrss would keep the forked parent's across exec.
    const Resident end = resident();
    std::ofstream(argv[4]) << answer << '\n'
                           << ms << ' ' << rest << ' ' << end.peak << ' ' << end.now << '\n';
    return 0;
  }
  std::printf("| input | entry | answer | time | at rest | peak | kept |\n|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto chosen = [&](int arg) { return cases[i].input.find(argv[arg]) != std::string::npos; };
    bool wanted = argc == 2;
    for (int arg = 2; arg < argc && !wanted; ++arg) wanted = chosen(arg);
    if (wanted) measure(argv[0], dir, i, cases[i]);
  }
  return 0;
}
