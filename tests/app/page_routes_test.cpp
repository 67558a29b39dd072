// The page's requests below app://localhost/native/: a library photo's size and working copy by its
// id, and a page sent as rows of raw pixels and printed, on a recording printer; the rows go with
// the print, or with the page that sent them.
#include "app/page_routes.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "photo_test_support.h"
#include "printing_fixtures.h"
#include "support/json.h"

namespace velmora::app {
namespace {

using platform::PageRequest;
using platform::PageResponse;

class PageRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::IsOk(app_.call("init_photo_database"))); }

  PageResponse serve(std::string method, std::string path, std::map<std::string, std::string> query = {},
                     std::string body = {}) {
    std::promise<PageResponse> answered;
    routes_.serve(
        PageRequest{std::move(method), std::move(path), std::move(query), {body.begin(), body.end()}},
        [&answered](PageResponse answer) { answered.set_value(std::move(answer)); });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }
  static Json json_of(const PageResponse& answer) {
    return parse_untrusted_json({reinterpret_cast<const char*>(answer.body.data()), answer.body.size()});
  }

  // The rows of a picture as the page gets them: inflated, then each row added to the one above.
  static std::vector<std::uint8_t> unpacked(const PageResponse& answer, std::size_t size,
                                            std::size_t row_bytes) {
    std::vector<std::uint8_t> rows(size);
    uLongf length = size;
    EXPECT_EQ(uncompress(rows.data(), &length, answer.body.data(), answer.body.size()), Z_OK);
    EXPECT_EQ(length, size);
    for (std::size_t at = row_bytes; at < rows.size(); ++at)
      rows[at] = static_cast<std::uint8_t>(rows[at] + rows[at - row_bytes]);
    return rows;
  }

  // A stored photo 400 x 200, red on the left and blue on the right, shown turned a quarter
  // clockwise (EXIF orientation 6): 200 x 400, red above blue.
  std::string store_photo() {
    return store("turned.jpg", testing::make_image("jpg", 400, 200, {200, 40, 40}, {40, 40, 200}, 6));
  }
  std::string store(const std::string& name, const testing::Bytes& bytes) {
    const auto file = xdg_.root() / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto record = app_.call("import_photo_from_path", {{"filePath", file.string()}});
    EXPECT_TRUE(testing::IsOk(record));
    return (*record)["id"].get<std::string>();
  }

  // Sends rows [0, upto) of a grey page of width x height pixels under `token`, in pieces of
  // `piece` rows; answers the status of the last piece.
  int send_rows(const std::string& token, std::uint32_t width, std::uint32_t height, std::uint32_t upto,
                std::uint32_t piece) {
    int status = 0;
    for (std::uint32_t from = 0; from < upto; from += piece) {
      const std::uint32_t rows = std::min(piece, upto - from);
      status = serve("POST", "/native/print-page/rows",
                     {{"page", token},
                      {"width", std::to_string(width)},
                      {"height", std::to_string(height)},
                      {"from", std::to_string(from)}},
                     std::string(std::size_t{width} * rows * 3, static_cast<char>(128)))
                   .status;
    }
    return status;
  }
  // The settings of a page of width x height pixels on the recording printer (300 dpi).
  static std::string settings_for(std::uint32_t width, std::uint32_t height) {
    return dump_json(
        testing::print_args("", "Recorder", width * 25.4f / 300, height * 25.4f / 300)["settings"]);
  }

  testing::TempXdg xdg_;
  std::shared_ptr<testing::RecordingPrinters> printers_ = std::make_shared<testing::RecordingPrinters>();
  testing::TestApp app_{printers_};
  PageRoutes routes_{app_.handle()};
};

TEST_F(PageRoutesTest, ALibraryPhotoIsServedByItsIdAsItIsShown) {
  const std::string id = store_photo();
  const auto size = serve("GET", "/native/photo-size/" + id);
  ASSERT_EQ(size.status, 200);
  EXPECT_EQ(json_of(size), (Json{{"width", 200}, {"height", 400}, {"alpha", false}}));

  // The lower half of the shown photo, brought down to 50 x 90: blue.
  const auto pixels = serve("GET", "/native/photo-pixels/" + id,
                            {{"x", "0"},
                             {"y", "210"},
                             {"width", "200"},
                             {"height", "190"},
                             {"to_width", "50"},
                             {"to_height", "90"}});
  ASSERT_EQ(pixels.status, 200);
  EXPECT_EQ(pixels.content_type, "application/octet-stream");
  const auto rgb = unpacked(pixels, 50 * 90 * 3, 50 * 3);
  for (const int at : {(1 * 50 + 1) * 3, (45 * 50 + 25) * 3, (88 * 50 + 48) * 3}) {
    EXPECT_LT(rgb[at], 90) << at;
    EXPECT_GT(rgb[at + 2], 150) << at;
  }

  // A photo with transparency comes with its alpha: RGBA rows, a clear corner and an opaque middle.
  const std::string clear = store("clear.png", testing::make_black_on_clear("png", 40, 20));
  EXPECT_EQ(json_of(serve("GET", "/native/photo-size/" + clear)),
            (Json{{"width", 40}, {"height", 20}, {"alpha", true}}));
  const auto rgba = unpacked(serve("GET", "/native/photo-pixels/" + clear,
                                   {{"x", "0"},
                                    {"y", "0"},
                                    {"width", "40"},
                                    {"height", "20"},
                                    {"to_width", "40"},
                                    {"to_height", "20"}}),
                             std::size_t{40} * 20 * 4, std::size_t{40} * 4);
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[(10 * 40 + 20) * 4 + 3], 255);

  struct Refused {
    std::string path;
    std::map<std::string, std::string> query;
    int status;
  };
  for (const auto& [path, query, status] :
       {Refused{"/native/photo-size/no-such-photo", {}, 404},
        Refused{"/native/photo-pixels/" + id, {{"x", "0"}, {"y", "0"}, {"width", "10"}}, 400},
        Refused{"/native/photo-pixels/" + id,
                {{"x", "-1"},
                 {"y", "0"},
                 {"width", "10"},
                 {"height", "10"},
                 {"to_width", "5"},
                 {"to_height", "5"}},
                400},
        Refused{"/native/photo-pixels/" + id,
                {{"x", "0"},
                 {"y", "0"},
                 {"width", "300"},
                 {"height", "10"},
                 {"to_width", "5"},
                 {"to_height", "5"}},
                500},
        Refused{"/native/photo-size/../../etc/passwd", {}, 404}, Refused{"/native/unknown", {}, 404}}) {
    SCOPED_TRACE(path);
    const auto answer = serve("GET", path, query);
    EXPECT_EQ(answer.status, status);
    EXPECT_TRUE(json_of(answer).contains("error"));
  }
}

TEST_F(PageRoutesTest, APageSentInRowsIsPrintedAsThePageIs) {
  // A 2 x 3 page: each pixel's red is its number, green 100, blue 200.
  std::string rows;
  for (int i = 0; i < 6; ++i) rows += {static_cast<char>(i), 100, static_cast<char>(200)};
  const std::map<std::string, std::string> page{{"page", "p1"}, {"width", "2"}, {"height", "3"}};
  auto with = [&page](std::string from) {
    auto query = page;
    query["from"] = std::move(from);
    return query;
  };
  // The settings the page sends: paper of 2 x 3 pixels at the recording printer's 300 dpi.
  const std::string settings =
      dump_json(testing::print_args("", "Recorder", 2 * 25.4f / 300, 3 * 25.4f / 300)["settings"]);

  EXPECT_EQ(serve("POST", "/native/print-page/print", {{"page", "p1"}}, settings).status,
            404);  // nothing sent yet
  EXPECT_EQ(serve("POST", "/native/print-page/rows", with("0"), rows.substr(0, 6)).status, 200);
  EXPECT_EQ(serve("POST", "/native/print-page/rows", with("2"), rows.substr(6, 6)).status,
            404);  // out of order
  EXPECT_EQ(serve("POST", "/native/print-page/rows", with("1"), rows.substr(6, 5)).status,
            400);  // not whole rows
  EXPECT_EQ(serve("POST", "/native/print-page/print", {{"page", "p1"}}, settings).status, 404);  // not whole
  EXPECT_EQ(serve("POST", "/native/print-page/rows", with("1"), rows.substr(6, 12)).status, 200);
  EXPECT_EQ(serve("POST", "/native/print-page/rows", with("3"), rows.substr(0, 6)).status,
            400);  // beyond the page
  EXPECT_EQ(serve("POST", "/native/print-page/print", {{"page", "p1"}}, "{\"printer_name\":1}").status, 400);

  const auto printed = serve("POST", "/native/print-page/print", {{"page", "p1"}}, settings);
  ASSERT_EQ(printed.status, 200) << json_of(printed).dump();
  EXPECT_EQ(json_of(printed), Json(nullptr));
  ASSERT_TRUE(printers_->blit);
  EXPECT_EQ(printers_->blit->source.width, 2);
  EXPECT_EQ(printers_->blit->source.height, 3);
  // The device takes blue, green, red, alpha.
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {200, 100, static_cast<std::uint8_t>(i), 255});
  EXPECT_EQ(printers_->blit->bits, expected);
  // The page went with its print: it cannot be printed twice.
  EXPECT_EQ(serve("POST", "/native/print-page/print", {{"page", "p1"}}, settings).status, 404);
}

// What the heap holds in use: every arena's blocks, and the blocks mapped on their own.
std::size_t heap_in_use() {
  const auto heap = ::mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// The heap back within `slack` of `bytes`, waited for (a page may be freed on another thread).
bool heap_back_within(std::size_t bytes, std::size_t slack) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (heap_in_use() > bytes + slack) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(PageRoutesTest, APagesRowsGoWithItsPrintOrWithThePageThatSentThem) {
  // 2000 x 2000 pixels: 12 MB of rows, in pieces of 250 rows.
  constexpr std::uint32_t kSide = 2000, kPiece = 250;
  constexpr std::size_t kPageBytes = std::size_t{kSide} * kSide * 3;
  const std::string settings = settings_for(kSide, kSide);
  // A first print, of a small page, makes what the libraries keep for later prints.
  ASSERT_EQ(send_rows("warm-up", 16, 16, 16, 4), 200);
  ASSERT_EQ(serve("POST", "/native/print-page/print", {{"page", "warm-up"}}, settings_for(16, 16)).status,
            200);
  printers_->blit.reset();

  struct Case {
    std::string what;
    std::function<void(const std::string& token)> end;
  };
  const Case cases[] = {
      {"printed",
       [&](const std::string& token) {
         EXPECT_EQ(serve("POST", "/native/print-page/print", {{"page", token}}, settings).status, 200);
         printers_->blit.reset();  // the recorder's copy of what the device took
       }},
      {"the page gone", [&](const std::string&) { routes_.page_gone(); }},
  };
  for (const auto& [what, end] : cases) {
    SCOPED_TRACE(what);
    const std::size_t before = heap_in_use();
    const std::string token = "page " + what;
    ASSERT_EQ(send_rows(token, kSide, kSide, kSide, kPiece), 200);
    EXPECT_GE(heap_in_use(), before + kPageBytes);  // the rows are held
    end(token);
    EXPECT_TRUE(heap_back_within(before, kPageBytes / 4))
        << (heap_in_use() - before) << " bytes more than before the page came";
    EXPECT_EQ(serve("POST", "/native/print-page/print", {{"page", token}}, settings).status, 404);
  }

  // Rows of a page that went, still on their way, find no page to join.
  ASSERT_EQ(send_rows("half", kSide, kSide, kSide / 2, kPiece), 200);
  routes_.page_gone();
  EXPECT_EQ(serve("POST", "/native/print-page/rows",
                  {{"page", "half"},
                   {"width", std::to_string(kSide)},
                   {"height", std::to_string(kSide)},
                   {"from", std::to_string(kSide / 2)}},
                  std::string(std::size_t{kSide} * kPiece * 3, 'x'))
                .status,
            404);
}

}  // namespace
}  // namespace velmora::app
