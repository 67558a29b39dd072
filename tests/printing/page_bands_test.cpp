// The page in bands: decoded a band at a time, coloured on the runtime's blocking threads, handed over
// in order, and the same pixels as one transform over the whole page.
#include "printing/page_bands.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

using printing::BandSizes;
using printing::PageBands;
using testing::encode_photo_page;

std::unique_ptr<PageBands> start(const std::string& page, printing::BandStep step, printing::Spawn spawn,
                                 BandSizes sizes) {
  auto decoder = printing::decode_image({page.begin(), page.end()});
  EXPECT_TRUE(decoder) << decoder.error();
  auto bands = PageBands::start(std::move(*decoder), std::move(step), std::move(spawn), sizes);
  EXPECT_TRUE(bands) << bands.error();
  return std::move(*bands);
}

// Every row the bands hand over, and in how many pieces.
struct Read {
  std::vector<std::uint8_t> bytes;
  std::size_t bands = 0;
};

Read read_all(PageBands& page) {
  Read read;
  for (auto band = page.next(); !band.empty(); band = page.next()) {
    read.bytes.insert(read.bytes.end(), band.begin(), band.end());
    ++read.bands;
  }
  return read;
}

class PageInBands : public ::testing::Test {
 protected:
  PageInBands() {
    const auto profile = testing::make_rgb_lut_profile();
    const auto path = xdg_.root() / "printer.icc";
    testing::write_file(path, {reinterpret_cast<const char*>(profile.data()), profile.size()});
    auto made = printing::convert_to_printer_profile(path.string(), [](std::string_view) {});
    transform_ = std::move(**made);
  }

  // The page as it went before bands: decoded whole, one transform call over all of it, then the
  // device's order.
  std::vector<std::uint8_t> one_call(const std::string& page) const {
    auto image = testing::decode_whole(page);
    printing::device_step (&*transform_)(image);
    return {image.pixels.bytes().begin(), image.pixels.bytes().end()};
  }

  testing::TempXdg xdg_;
  std::optional<printing::PrinterTransform> transform_;
};

TEST_F(PageInBands, ColourOverSeveralThreadsEqualsOneTransformOverTheWholePage) {
  app::Runtime runtime(1, 8);
  const printing::Spawn pool = [&](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const auto step = [&, convert = printing::device_step(&*transform_)](printing::Image& band) {
    {
      const std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    convert(band);
  };
  const struct {
    const char* name;
    std::string page;
    BandSizes sizes;
    std::size_t bands;
  } cases[] = {
      {"odd width, two rows a band", encode_photo_page(1001, 67), {std::size_t{1001} * 2, 4}, 34},
      {"one row", encode_photo_page(777, 1), {100, 4}, 1},
      {"fewer rows than threads", encode_photo_page(513, 3), {1, 8}, 3},
      {"16-bit RGB", encode_photo_page(255, 40, 3, ".png", 16), {std::size_t{255} * 3, 3}, 14},
      {"grey", encode_photo_page(301, 33, 1), {std::size_t{301} * 4, 8}, 9},
      {"16-bit grey", encode_photo_page(301, 33, 1, ".png", 16), {301, 5}, 33},
      {"grey with alpha", encode_photo_page(99, 50, 2), {std::size_t{99} * 7, 2}, 8},
      {"RGBA", encode_photo_page(99, 50, 4), {std::size_t{99} * 7, 6}, 8},
      {"a JPEG at the usual band size", encode_photo_page(640, 480, 3, ".jpg"), {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = start(c.page, step, pool, c.sizes);
    const auto read = read_all(*page);
    EXPECT_EQ(read.bands, c.bands);
    EXPECT_TRUE(read.bytes == one_call(c.page));  // byte for byte
    EXPECT_FALSE(page->error());
  }
  EXPECT_GT(threads.size(), 1u) << "the bands' colour was never spread";
}

TEST_F(PageInBands, TheReaderDoesTheWorkThatNoThreadPicksUp) {
  // A pool so busy it never gets to the page: the reader colours every band itself, and the work
  // handed to the pool finds nothing left to do when it runs after the page is gone.
  std::vector<std::function<void()>> never_run;
  std::mutex mutex;
  const printing::Spawn busy = [&](std::function<void()> job) {
    const std::lock_guard lock(mutex);
    never_run.push_back(std::move(job));
  };
  const auto page_bytes = encode_photo_page(123, 45);
  {
    const auto page = start(page_bytes, printing::device_step(&*transform_), busy, {std::size_t{123} * 2, 3});
    EXPECT_TRUE(read_all(*page).bytes == one_call(page_bytes));
  }
  EXPECT_EQ(never_run.size(), 23u);
  for (auto& job : never_run) job();
}

TEST_F(PageInBands, AReaderThatStopsEarlyEndsTheDecodingAndTheWorkInProgress) {
  app::Runtime runtime(1, 8);
  const printing::Spawn pool = [&](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
  const auto page_bytes = encode_photo_page(640, 480);
  for (const int taken : {0, 1, 5}) {
    SCOPED_TRACE(taken);
    const auto page = start(page_bytes, printing::device_step(&*transform_), pool, {640, 8});
    if (taken == 0) {
      ASSERT_FALSE(page->first().empty());
    }
    for (int band = 0; band < taken; ++band) ASSERT_FALSE(page->next().empty());
  }
}

TEST_F(PageInBands, APageDamagedMidwayEndsAfterItsLastWholeBandWithTheReason) {
  auto damaged = encode_photo_page(200, 400, 3, ".jpg");
  damaged.resize(damaged.size() * 6 / 10);
  const auto page = start(damaged, printing::device_step(nullptr), {}, {std::size_t{200} * 10, 4});
  const auto read = read_all(*page);
  EXPECT_GT(read.bands, 5u);
  EXPECT_LT(read.bands, 40u);
  ASSERT_TRUE(page->error());
  EXPECT_FALSE(page->error()->empty());
  EXPECT_TRUE(page->next().empty());  // and stays ended
}

}  // namespace
}  // namespace velmora
