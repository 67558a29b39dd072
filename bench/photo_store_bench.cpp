// Storing one 24-megapixel JPEG photo (decode, thumbnail, both files, the row) side by side with
// vipsthumbnail and ImageMagick making the same 1500-pixel thumbnail from the same file, each as a
// whole process with its peak memory; then get_all_photos over 10,000 rows.
//
//   photo_store_bench [work-folder]
//
// Needs vipsthumbnail (libvips-tools) and ImageMagick 6 (/usr/bin/convert-im6.q16).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>
#include <vips/vips8>

#include "photo_db/intake.h"
#include "photo_db/photo_database.h"
#include "photo_db/sqlite.h"
#include "support/file_io.h"
#include "support/times.h"
#include "support/uuid.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora::photo_db::PhotoDatabase;

constexpr int kRuns = 7;
constexpr int kLibraryRows = 10'000;
constexpr int kWidth = 6000, kHeight = 4000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
  double wall_ms = 0;
  double peak_mib = 0;
};

// Runs the command as a child process: its wall time and its peak resident memory.
Run run_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    std::cerr << "cannot start " << argv[0] << "\n";
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run{ms_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << argv[0] << " failed\n";
    std::exit(1);
  }
  return run;
}

Run best_of(const std::vector<std::string>& argv) {
  Run best{1e18, 0};
  for (int i = 0; i < kRuns; ++i) {
    const Run run = run_process(argv);
    best.wall_ms = std::min(best.wall_ms, run.wall_ms);
    best.peak_mib = std::max(best.peak_mib, run.peak_mib);
  }
  return best;
}

// A photo-like test image: smooth gradients and shapes with fine grain, so that it compresses like
// a camera JPEG rather than like noise.
void make_photo(const fs::path& file) {
  using vips::VImage;
  const VImage xy = VImage::xyz(kWidth, kHeight);
  const VImage x = xy.extract_band(0), y = xy.extract_band(1);
  const VImage r = (x * (255.0 / kWidth));
  const VImage g = (y * (255.0 / kHeight));
  const VImage b = ((x + y) / 40.0).sin() * 100.0 + 128.0;
  const VImage grain = VImage::gaussnoise(kWidth, kHeight, VImage::option()->set("sigma", 6.0));
  const VImage photo = (VImage::bandjoin({r, g, b}) + grain)
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  photo.jpegsave(file.c_str(), VImage::option()->set("Q", 92));
}

// A cold child: opens the library and stores the photo once, as import_photo_from_path does.
int store_once(const fs::path& photo, const fs::path& library) {
  auto database = PhotoDatabase::open(library / "photos.db", library / "photos");
  if (!database) {
    std::cerr << database.error().text() << "\n";
    return 1;
  }
  auto record = velmora::photo_db::store_photo_file(*database, photo);
  if (!record) std::cerr << record.error().text() << "\n";
  return record ? 0 : 1;
}

// A warm child, as a running application is: after a first photo, it stores the photo and has
// libvips make the same thumbnail the way vipsthumbnail does (thumbnail of the file's bytes, saved
// as a JPEG of quality 85), in turns, and writes the best milliseconds of each to "in-process-ms".
int store_warm(const fs::path& photo, const fs::path& library) {
  auto database = PhotoDatabase::open(library / "photos.db", library / "photos");
  if (!database || !velmora::photo_db::store_photo_file(*database, library.parent_path() / "tiny.jpg"))
    return 1;
  double store_ms = 1e18, vips_ms = 1e18;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    if (!velmora::photo_db::store_photo_file(*database, photo)) return 1;
    store_ms = std::min(store_ms, ms_since(start));

    start = Clock::now();
    const auto bytes = velmora::read_file_bytes(photo);
    if (!bytes) return 1;
    const auto thumbnail =
        vips::VImage::thumbnail_buffer(vips_blob_new(nullptr, bytes->data(), bytes->size()), 1500,
                                       vips::VImage::option()->set("height", 1500));
    thumbnail.jpegsave((library.parent_path() / "in-process.jpg").c_str(),
                       vips::VImage::option()->set("Q", 85));
    vips_ms = std::min(vips_ms, ms_since(start));
  }
  std::FILE* out = std::fopen((library.parent_path() / "in-process-ms").c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "%.3f %.3f\n", store_ms, vips_ms);
  return std::fclose(out) == 0 ? 0 : 1;
}

// The child that writes the test photos, so that the parent stays small: a spawned child starts
// out with its parent's resident memory counted as its own.
int make_photos(const fs::path& work) {
  if (VIPS_INIT("photo_store_bench") != 0) return 1;
  make_photo(work / "photo.jpg");
  vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3)).jpegsave((work / "tiny.jpg").c_str());
  return 0;
}

struct InProcess {
  double store_ms = 0, vips_ms = 0;
};

InProcess read_in_process(const fs::path& work) {
  InProcess times;
  std::FILE* in = std::fopen((work / "in-process-ms").c_str(), "r");
  if (!in || std::fscanf(in, "%lf %lf", &times.store_ms, &times.vips_ms) != 2) std::exit(1);
  std::fclose(in);
  return times;
}

void fill_library(const fs::path& library) {
  auto connection = velmora::photo_db::sqlite::Connection::open(library / "photos.db");
  if (!connection || !connection->execute("BEGIN")) std::exit(1);
  const std::string now = velmora::to_rfc3339(velmora::utc_now(), velmora::UtcSuffix::kNumericOffset);
  for (int i = 0; i < kLibraryRows; ++i) {
    const std::string id = velmora::new_uuid_v4();
    const std::string file = (library / "photos" / (id + ".jpg")).string();
    const std::string thumbnail = (library / "photos" / ("thum_" + id + ".jpg")).string();
    const auto inserted = connection->execute(
        "INSERT INTO photos (id, original_name, file_path, thumbnail_path, file_size, upload_time, width, "
        "height, "
        "format) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, "IMG_" + std::to_string(i) + ".jpg", file, thumbnail, std::int64_t{4'000'000}, now,
         std::int64_t{6000}, std::int64_t{4000}, "jpg"});
    if (!inserted) std::exit(1);
  }
  if (!connection->execute("COMMIT")) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--store") return store_once(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--store-warm") return store_warm(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--make-photos") return make_photos(argv[2]);
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velmora-photo-bench";
  fs::remove_all(work);
  fs::create_directories(work / "library");
  const std::string self = fs::read_symlink("/proc/self/exe");
  run_process({self, "--make-photos", work});
  const fs::path photo = work / "photo.jpg";

  const Run store = best_of({self, "--store", photo, work / "library"});
  run_process({self, "--store-warm", photo, work / "library"});
  const Run vips = best_of(
      {"/usr/bin/vipsthumbnail", photo, "-s", "1500x1500", "-o", (work / "vips.jpg").string() + "[Q=85]"});
  const Run magick =
      best_of({"/usr/bin/convert-im6.q16", photo, "-resize", "1500x1500", (work / "magick.jpg").string()});
  const InProcess in_process = read_in_process(work);

  std::printf("Storing one %dx%d JPEG photo (%.1f MiB), best of %d runs\n", kWidth, kHeight,
              static_cast<double>(fs::file_size(photo)) / (1024.0 * 1024.0), kRuns);
  std::printf("As fresh processes, start-up included (velmora: opening the library too):\n");
  std::printf("  %-56s %9s %13s\n", "", "wall ms", "peak RSS MiB");
  std::printf("  %-56s %9.0f %13.0f\n", "velmora store (decode, thumbnail, 2 files, row)", store.wall_ms,
              store.peak_mib);
  std::printf("  %-56s %9.0f %13.0f\n", "vipsthumbnail -s 1500x1500", vips.wall_ms, vips.peak_mib);
  std::printf("  %-56s %9.0f %13.0f\n", "ImageMagick convert -resize 1500x1500", magick.wall_ms,
              magick.peak_mib);
  std::printf("  store / vipsthumbnail: %.2f (goal at most 1.2)\n", store.wall_ms / vips.wall_ms);
  std::printf("  ImageMagick / store:   %.2f (goal at least 3)\n", magick.wall_ms / store.wall_ms);
  std::printf("Inside one running process that has stored a photo before:\n");
  std::printf("  %-56s %9.0f\n", "velmora store", in_process.store_ms);
  std::printf("  %-56s %9.0f\n", "libvips thumbnail + JPEG save (what vipsthumbnail runs)",
              in_process.vips_ms);
  std::printf("  store / libvips thumbnail: %.2f\n", in_process.store_ms / in_process.vips_ms);

  // Listing: the rows the photos above left, plus 10,000 more.
  fill_library(work / "library");
  auto database = PhotoDatabase::open(work / "library" / "photos.db", work / "library" / "photos");
  if (!database) return 1;
  double list_ms = 1e18, json_ms = 1e18;
  std::size_t answer_bytes = 0;
  std::int64_t rows = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    auto library = database->get_all_photos();
    if (!library) return 1;
    list_ms = std::min(list_ms, ms_since(start));
    const auto serialise = Clock::now();
    answer_bytes = velmora::Json(*library).dump().size();
    json_ms = std::min(json_ms, ms_since(serialise));
    rows = library->total_count;
  }
  std::printf(
      "get_all_photos over %lld rows, best of %d: %.1f ms to read, %.1f ms to write its %.1f MiB of JSON\n",
      static_cast<long long>(rows), kRuns, list_ms, json_ms,
      static_cast<double>(answer_bytes) / (1024.0 * 1024.0));
  return 0;
}
