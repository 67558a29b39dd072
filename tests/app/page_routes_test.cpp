// The page's requests below app://localhost/native/: a library photo's size and working copy by its
// id, and a page sent as rows of raw pixels and printed, on a recording printer; the rows go with
// the print, or with the page that sent them.
#include "app/page_routes.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "photo_db/working_copy.h"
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

  // The rows of a picture as the page gets them: inflated, each row (padded to whole 32-bit words)
  // added to the one above, then the padding left out.
  static std::vector<std::uint8_t> unpacked(const PageResponse& answer, std::size_t size,
                                            std::size_t row_bytes) {
    const std::size_t stride = (row_bytes + 3) / 4 * 4, count = size / row_bytes;
    std::vector<std::uint8_t> padded(stride * count);
    uLongf length = padded.size();
    EXPECT_EQ(uncompress(padded.data(), &length, answer.body.data(), answer.body.size()), Z_OK);
    EXPECT_EQ(length, padded.size());
    for (std::size_t at = stride; at < padded.size(); ++at)
      padded[at] = static_cast<std::uint8_t>(padded[at] + padded[at - stride]);
    std::vector<std::uint8_t> rows;
    for (std::size_t row = 0; row < count; ++row) {
      const auto start = padded.begin() + static_cast<std::ptrdiff_t>(row * stride);
      EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(row_bytes),
                              start + static_cast<std::ptrdiff_t>(stride),
                              [](std::uint8_t byte) { return byte == 0; }))
          << "the padding of row " << row;
      rows.insert(rows.end(), start, start + static_cast<std::ptrdiff_t>(row_bytes));
    }
    return rows;
  }

  // A stored photo 400 x 200, red on the left and blue on the right, shown turned a quarter
  // clockwise (EXIF orientation 6): 200 x 400, red above blue.
  std::string store_photo() {
    return store("turned.jpg", testing::make_image("jpg", 400, 200, {200, 40, 40}, {40, 40, 200}, 6));
  }
  std::string store(const std::string& name, const testing::Bytes& bytes) {
    return stored_record(name, bytes)["id"].get<std::string>();
  }
  // The library's record of the photo.
  Json stored_record(const std::string& name, const testing::Bytes& bytes) {
    const auto file = xdg_.root() / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto record = app_.call("import_photo_from_path", {{"filePath", file.string()}});
    EXPECT_TRUE(testing::IsOk(record));
    return *record;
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
}

// A library tile's thumbnail comes as its stored JPEG, by the photo's id alone: a path, another
// photo's id or a photo whose thumbnail is gone give no file but that photo's own.
TEST_F(PageRoutesTest, APhotosThumbnailIsServedAsStoredByItsIdOnly) {
  const auto red = stored_record("red.jpg", testing::make_image("jpg", 60, 40, {200, 0, 0}, {200, 0, 0}, 1));
  const auto blue = stored_record("blue.png", testing::make_image("png", 30, 50, {0, 0, 200}, {0, 0, 200}, 1));
  const auto gone = stored_record("gone.jpg", testing::make_image("jpg", 40, 20, {9, 9, 9}, {9, 9, 9}, 1));
  std::filesystem::remove(gone["thumbnail_path"].get<std::string>());
  const auto thumbnail_of = [](const Json& record) {
    return testing::file_bytes(record["thumbnail_path"].get<std::string>());
  };
  const auto id_of = [](const Json& record) { return record["id"].get<std::string>(); };
  const std::string not_found = "Not Found";
  struct Asked {
    std::string name;
    std::string method;
    std::string path;
    int status;
    std::string content_type;
    std::vector<std::uint8_t> body;  // the file answered, or the error's JSON text
  };
  const auto error_text = [](const std::string& text) {
    const std::string json = dump_json(Json{{"error", text}});
    return std::vector<std::uint8_t>(json.begin(), json.end());
  };
  const Asked cases[] = {
      {"a photo's own", "GET", "/native/photo-thumbnail/" + id_of(red), 200, "image/jpeg", thumbnail_of(red)},
      {"a PNG photo's, a JPEG", "GET", "/native/photo-thumbnail/" + id_of(blue), 200, "image/jpeg",
       thumbnail_of(blue)},
      {"a photo not in the library", "GET", "/native/photo-thumbnail/no-such-photo", 404, "application/json",
       error_text("No such photo in the library")},
      {"a path instead of an id", "GET", "/native/photo-thumbnail/../../etc/passwd", 404, "application/json",
       error_text(not_found)},
      {"a thumbnail's path as the id", "GET", "/native/photo-thumbnail/" + red["thumbnail_path"].get<std::string>(),
       404, "application/json", error_text(not_found)},
      {"no id", "GET", "/native/photo-thumbnail/", 404, "application/json", error_text(not_found)},
      {"a thumbnail that is gone", "GET", "/native/photo-thumbnail/" + id_of(gone), 500, "application/json",
       error_text("The photo's thumbnail cannot be read")},
      {"posted to", "POST", "/native/photo-thumbnail/" + id_of(red), 404, "application/json",
       error_text(not_found)},
  };
  for (const auto& [name, method, path, status, content_type, body] : cases) {
    SCOPED_TRACE(name);
    const auto answer = serve(method, path);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.content_type, content_type);
    EXPECT_EQ(answer.body, body);
  }
  // The thumbnail is the stored one of at most 1,500 pixels, not the photo's file.
  EXPECT_NE(thumbnail_of(red), testing::file_bytes(red["file_path"].get<std::string>()));
}

// A request that does not fit the photo is the page's fault, answered 400 whether or not it could fit
// another photo; one that fits no photo at all is refused before the photo is looked up. What the
// operator may read ("Print failed: ...") names what went wrong, never the database or the image
// library underneath.
TEST_F(PageRoutesTest, MalformedRequestsAreAnsweredAsSuchInTheOperatorsWords) {
  const std::string id = store_photo();  // shown 200 x 400
  const auto gone = stored_record("gone.jpg", testing::make_image("jpg", 40, 20, {9, 9, 9}, {9, 9, 9}, 1));
  std::filesystem::remove(gone["file_path"].get<std::string>());

  // x, y, width, height, to_width, to_height; an empty text leaves the key out.
  using Query = std::array<std::string, 6>;
  const auto pixels = [](const std::string& photo, const Query& values) {
    std::map<std::string, std::string> query;
    const char* const keys[] = {"x", "y", "width", "height", "to_width", "to_height"};
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!values[i].empty()) query[keys[i]] = values[i];
    }
    return std::pair{"/native/photo-pixels/" + photo, query};
  };
  const std::string not_numbers = "The rectangle and the size must be whole numbers of pixels";
  const std::string no_rectangle =
      "The rectangle must lie within the photo and be at least one pixel each way";
  const std::string bad_size = "The working copy must be at least one pixel and no larger than its rectangle";
  const std::string outside = "The rectangle does not lie within the photo of 200x400 pixels";
  const std::string no_photo = "No such photo in the library";
  struct Refused {
    std::string name;
    std::pair<std::string, std::map<std::string, std::string>> request;
    int status;
    std::string text;
  };
  const Refused cases[] = {
      {"no height", pixels(id, {"0", "0", "10", "", "5", "5"}), 400, not_numbers},
      {"a negative x", pixels(id, {"-1", "0", "10", "10", "5", "5"}), 400, not_numbers},
      {"a width that is no number", pixels(id, {"0", "0", "10x", "10", "5", "5"}), 400, not_numbers},
      {"a width of 0", pixels(id, {"0", "0", "0", "10", "0", "5"}), 400, no_rectangle},
      {"a height of 0", pixels(id, {"0", "0", "10", "0", "5", "0"}), 400, no_rectangle},
      {"a to_width of 0", pixels(id, {"0", "0", "10", "10", "0", "5"}), 400, bad_size},
      {"a to_height of 0", pixels(id, {"0", "0", "10", "10", "5", "0"}), 400, bad_size},
      {"a to_width larger than the rectangle", pixels(id, {"0", "0", "10", "10", "11", "10"}), 400, bad_size},
      {"a to_height larger than the rectangle", pixels(id, {"0", "0", "10", "10", "10", "11"}), 400,
       bad_size},
      {"past the right edge", pixels(id, {"0", "0", "201", "10", "5", "5"}), 400, outside},
      {"past the bottom", pixels(id, {"100", "390", "100", "11", "5", "5"}), 400, outside},
      {"wholly outside", pixels(id, {"500", "500", "10", "10", "5", "5"}), 400, outside},
      {"malformed, of a photo not in the library", pixels("no-such-photo", {"0", "0", "0", "10", "0", "5"}),
       400, no_rectangle},
      {"pixels of a photo not in the library", pixels("no-such-photo", {"0", "0", "10", "10", "5", "5"}), 404,
       no_photo},
      {"the size of a photo not in the library", {"/native/photo-size/no-such-photo", {}}, 404, no_photo},
      {"a path out of the library", {"/native/photo-size/../../etc/passwd", {}}, 404, "Not Found"},
      {"an unknown request", {"/native/unknown", {}}, 404, "Not Found"},
      {"a photo whose file is gone", pixels(gone["id"].get<std::string>(), {"0", "0", "40", "20", "4", "2"}),
       500, "The photo's file cannot be read"},
  };
  for (const auto& [name, request, status, text] : cases) {
    SCOPED_TRACE(name);
    const auto answer = serve("GET", request.first, request.second);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(json_of(answer), (Json{{"error", text}}));
  }
  // The same photo still answers a rectangle that reaches its far corner.
  const auto [corner, query] = pixels(id, {"100", "390", "100", "10", "5", "5"});
  EXPECT_EQ(serve("GET", corner, query).status, 200);
}

// The rows are packed in pieces side by side, each piece's first row coded against the last row of
// the piece before: a photo of varied content, taken away from its top-left corner, comes over as
// its working copy is, every row of every piece.
TEST_F(PageRoutesTest, EveryRowOfAWorkingCopyComesOverAsItIs) {
  const auto record = stored_record("varied.jpg", testing::make_varied_image("jpg", 300, 400));
  const auto bytes = testing::file_bytes(record["file_path"].get<std::string>());
  struct Asked {
    photo_db::PhotoRect rect;
    photo_db::PixelSize size;
  };
  for (const auto& [rect, size] :
       {Asked{{23, 41, 250, 331}, {250, 331}}, Asked{{23, 41, 250, 331}, {201, 290}},
        Asked{{290, 1, 10, 399}, {7, 399}}}) {
    SCOPED_TRACE(std::to_string(rect.x) + "," + std::to_string(rect.y) + " to " + std::to_string(size.width) +
                 "x" + std::to_string(size.height));
    const auto answer = serve("GET", "/native/photo-pixels/" + record["id"].get<std::string>(),
                              {{"x", std::to_string(rect.x)},
                               {"y", std::to_string(rect.y)},
                               {"width", std::to_string(rect.width)},
                               {"height", std::to_string(rect.height)},
                               {"to_width", std::to_string(size.width)},
                               {"to_height", std::to_string(size.height)}});
    ASSERT_EQ(answer.status, 200);
    const auto expected = photo_db::working_copy(bytes, rect, size);
    ASSERT_TRUE(expected) << expected.error().text;
    const std::size_t row_bytes = std::size_t(size.width) * 3;
    const auto rows = unpacked(answer, expected->size(), row_bytes);
    for (std::size_t row = 0; row < rows.size() / row_bytes; ++row) {
      const auto at = static_cast<std::ptrdiff_t>(row * row_bytes);
      ASSERT_TRUE(std::equal(rows.begin() + at, rows.begin() + at + static_cast<std::ptrdiff_t>(row_bytes),
                             expected->begin() + at))
          << "row " << row;
    }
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

// Only the photo's area of a page crosses: a 2 x 2 photo at 1, 2 of a 4 x 5 page, with two bars of
// marks, one over the photo's corner. The native side lays them on a white page, the bars in red
// over the photo.
TEST_F(PageRoutesTest, APhotosAreaIsLaidOnAWhitePageWithItsMarks) {
  std::string rows;
  for (int i = 0; i < 4; ++i) rows += {static_cast<char>(10 + i), 100, static_cast<char>(200)};
  std::map<std::string, std::string> query{
      {"page", "p2"}, {"width", "4"},      {"height", "5"},      {"x", "1"},
      {"y", "2"},     {"area_width", "2"}, {"area_height", "2"}, {"marks", "0,0,4,1,2,3,2,1"}};
  const auto with = [&query](std::string from, std::map<std::string, std::string> changed = {}) {
    auto asked = query;
    asked["from"] = std::move(from);
    for (auto& [key, value] : changed) asked[key] = value;
    return asked;
  };
  for (const auto& refused : {std::map<std::string, std::string>{{"x", "3"}},
                              {{"area_height", "4"}},
                              {{"area_width", "0"}},
                              {{"y", "-1"}},
                              {{"marks", "0,0,5,1"}},
                              {{"marks", "0,0,1"}},
                              {{"marks", "0,0,1,1,"}},
                              {{"marks", "0,,1,1"}}}) {
    SCOPED_TRACE(refused.begin()->first + "=" + refused.begin()->second);
    EXPECT_EQ(serve("POST", "/native/print-page/rows", with("0", refused), rows.substr(0, 6)).status, 400);
  }
  ASSERT_EQ(serve("POST", "/native/print-page/rows", with("0"), rows.substr(0, 6)).status, 200);
  EXPECT_EQ(serve("POST", "/native/print-page/rows", with("1", {{"x", "0"}}), rows.substr(6, 6)).status,
            404);  // another area
  ASSERT_EQ(serve("POST", "/native/print-page/rows", with("1"), rows.substr(6, 6)).status, 200);
  const std::string settings =
      dump_json(testing::print_args("", "Recorder", 4 * 25.4f / 300, 5 * 25.4f / 300)["settings"]);
  const auto printed = serve("POST", "/native/print-page/print", {{"page", "p2"}}, settings);
  ASSERT_EQ(printed.status, 200) << json_of(printed).dump();
  ASSERT_TRUE(printers_->blit);
  EXPECT_EQ(printers_->blit->source.width, 4);
  EXPECT_EQ(printers_->blit->source.height, 5);
  // Blue, green, red, alpha: white, red for the bars, the photo's pixels at their place.
  using Pixel = std::array<std::uint8_t, 4>;
  const Pixel w{255, 255, 255, 255}, r{0, 0, 255, 255};
  const auto photo = [](int i) { return Pixel{200, 100, static_cast<std::uint8_t>(10 + i), 255}; };
  const std::vector<Pixel> expected{r, r,        r,        r,  //
                                    w, w,        w,        w,  //
                                    w, photo(0), photo(1), w,  //
                                    w, photo(2), r,        r,  //
                                    w, w,        w,        w};
  std::vector<std::uint8_t> bytes;
  for (const auto& pixel : expected) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
  EXPECT_EQ(printers_->blit->bits, bytes);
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
  // A sanitizer's allocator stands in for glibc's and reports no heap through mallinfo2.
  if (heap_in_use() == 0) GTEST_SKIP() << "this allocator does not tell what its heap holds";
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
