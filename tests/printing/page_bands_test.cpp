// The page in bands: decoded a band at a time, coloured on the runtime's blocking threads, handed over
// in order, and the same pixels as one transform over the whole page.
#include "printing/page_bands.h"

#include <gtest/gtest.h>
#include <lcms2.h>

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

// A page laid from its photo's rows, as the test lays it: white, the rows at their place, the bars in red.
std::vector<std::uint8_t> laid_whole(const std::vector<std::uint8_t>& rows, std::uint32_t width,
                                     std::uint32_t height, printing::PageArea area,
                                     const std::vector<printing::PageArea>& marks) {
  std::vector<std::uint8_t> page(std::size_t{width} * height * 3, 255);
  const auto set = [&](std::uint32_t x, std::uint32_t y, const std::uint8_t* rgb) {
    std::copy_n(rgb, 3, page.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + x) * 3));
  };
  for (std::uint32_t y = 0; y < area.height; ++y)
    for (std::uint32_t x = 0; x < area.width; ++x)
      set(area.x + x, area.y + y, &rows[(std::size_t{y} * area.width + x) * 3]);
  const std::uint8_t red[3] = {255, 0, 0};
  for (const auto& bar : marks)
    for (std::uint32_t y = bar.y; y < bar.y + bar.height; ++y)
      for (std::uint32_t x = bar.x; x < bar.x + bar.width; ++x) set(x, y, red);
  return page;
}

// What Little CMS makes of the whole page in one call with that profile (none: the page as it is),
// in the device's order.
std::vector<std::uint8_t> bgra_of_one_transform(const std::vector<std::uint8_t>& rgb,
                                                const std::vector<std::uint8_t>& profile) {
  std::vector<std::uint8_t> out = rgb;
  if (!profile.empty()) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE printer = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(transform, rgb.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    cmsDeleteTransform(transform);
    cmsCloseProfile(printer);
    cmsCloseProfile(srgb);
  }
  std::vector<std::uint8_t> bgra;
  for (std::size_t i = 0; i < out.size(); i += 3)
    bgra.insert(bgra.end(), {out[i + 2], out[i + 1], out[i], 255});
  return bgra;
}

// Most of a laid page is white, which the colour stage gives white's colour without Little CMS; the
// device still gets, byte for byte, what one transform over the whole page makes, wherever white
// lies: around the photo, in the photo itself, across rows and bands, in stretches of any length.
TEST_F(PageInBands, ALaidPageReachesTheDeviceAsOneTransformOverTheWholePage) {
  app::Runtime runtime(1, 8);
  const printing::Spawn pool = [&](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
  using printing::PageArea;
  const struct {
    const char* name;
    std::uint32_t width, height;
    PageArea area;
    std::vector<PageArea> marks;
    std::uint32_t white_from, white_to;  // photo pixels made white, in row order
    BandSizes sizes;
  } cases[] = {
      {"photo in the middle, marks around and over it",
       101,
       67,
       {17, 9, 60, 40},
       {{13, 5, 4, 19}, {17, 5, 15, 4}, {70, 45, 4, 19}, {60, 49, 15, 4}},
       0,
       0,
       {std::size_t{101} * 3, 4}},
      {"white of the photo's own, from a row into the next",
       64,
       40,
       {3, 2, 50, 30},
       {},
       37,
       37 + 120,
       {std::size_t{64} * 5, 3}},
      {"white of the photo's own, shorter than a stretch", 64, 12, {0, 1, 64, 10}, {}, 70, 79, {64, 2}},
      {"the photo is the page", 40, 10, {0, 0, 40, 10}, {}, 5, 45, {40, 3}},
      {"bars on the page's edges, the photo at its corner",
       33,
       50,
       {0, 0, 20, 20},
       {{0, 49, 33, 1}, {32, 0, 1, 50}},
       0,
       0,
       {33, 8}},
      {"a page narrower than a stretch of white", 5, 30, {1, 10, 3, 3}, {{0, 29, 5, 1}}, 0, 0, {5, 2}},
      {"one band", 90, 9, {10, 2, 70, 5}, {{5, 0, 80, 1}}, 0, 0, {}},
  };
  // A profile that keeps white (Little CMS sets a white that comes out near white back to white), one
  // that turns it to black, and none.
  const struct {
    const char* name;
    std::vector<std::uint8_t> profile;
  } profiles[] = {{"warming profile", testing::make_rgb_lut_profile()},
                  {"negative profile", testing::make_negative_rgb_profile()},
                  {"no profile", {}}};
  for (const auto& p : profiles) {
    std::optional<printing::PrinterTransform> transform;
    if (!p.profile.empty()) {
      const auto path = xdg_.root() / "profile.icc";
      testing::write_file(path, {reinterpret_cast<const char*>(p.profile.data()), p.profile.size()});
      auto made = printing::convert_to_printer_profile(path.string(), [](std::string_view) {});
      ASSERT_TRUE(made && *made);
      transform = std::move(**made);
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      std::vector<std::uint8_t> rows(std::size_t{c.area.width} * c.area.height * 3);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
      std::fill(rows.begin() + c.white_from * 3, rows.begin() + c.white_to * 3, 255);
      const auto expected =
          bgra_of_one_transform(laid_whole(rows, c.width, c.height, c.area, c.marks), p.profile);
      auto laid = printing::laid_page(rows, c.width, c.height, c.area, c.marks);
      ASSERT_TRUE(laid) << laid.error();
      auto bands = PageBands::start(std::move(*laid),
                                    printing::device_step(transform ? &*transform : nullptr), pool, c.sizes);
      ASSERT_TRUE(bands) << bands.error();
      EXPECT_TRUE(read_all(**bands).bytes == expected);  // byte for byte
    }
  }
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
