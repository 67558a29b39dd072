// upload_photo and import_photo_from_path through the real dispatcher, one photo at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "app/dispatcher.h"
#include "app/slots.h"
#include "photo_db/intake_budget.h"
#include "photo_test_support.h"
#include "support/base64.h"
#include "support/times.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::IsError;
using testing::IsOk;

// Fixture for the intake tests, adding an upload helper and a check that a refused photo left
// nothing behind.
class PhotoIntakeTest : public testing::PhotoLibraryTest {
 protected:
  // Nests the three fields under "request" as the command expects, and answers the reply unchecked
  // so a test can look at an error as well as a success.
  app::Reply upload(const std::string& name, const std::string& data, const std::string& format) {
    return app_.call("upload_photo",
                     {{"request", {{"original_name", name}, {"data", data}, {"format", format}}}});
  }

  // files_in looks into every folder below the photos folder too, so a thumbnail or half-written
  // file counts as much as a row does.
  void expect_nothing_stored() {
    EXPECT_TRUE(testing::files_in(photos_dir()).empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 0);
  }
};

// The record answered by the upload must describe the decoded image, and get_all_photos must
// answer that same record.
TEST_F(PhotoIntakeTest, UploadStoresTheDecodedBytes) {
  const Bytes png = testing::make_image("png", 120, 80);
  const auto reply = upload("holiday.png", base64::encode(std::span<const std::uint8_t>(png)), "png");
  ASSERT_TRUE(IsOk(reply));
  const Json& photo = *reply;
  EXPECT_EQ(photo["original_name"], "holiday.png");
  EXPECT_EQ(photo["format"], "png");
  // The size of the stored file is the decoded byte count, not the length of the base64 text sent.
  EXPECT_EQ(photo["file_size"], png.size());
  EXPECT_EQ(photo["width"], 120);
  EXPECT_EQ(photo["height"], 80);
  EXPECT_EQ(photo["print_count"], 0);
  // A photo not yet printed or selected starts with a count of 0 and a null selection time.
  EXPECT_TRUE(photo["last_selected_time"].is_null());
  // The upload time is written in UTC, ending in "Z".
  EXPECT_TRUE(photo["upload_time"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(testing::file_bytes(photo["file_path"].get<std::string>()), png);
  EXPECT_TRUE(fs::exists(photo["thumbnail_path"].get<std::string>()));
  const auto library = app_.call("get_all_photos");
  ASSERT_TRUE(IsOk(library));
  // The library is fresh, so the uploaded photo is its first and only entry.
  EXPECT_EQ((*library)["photos"][0], photo);
}

// Three refusals: a three-character text, not a multiple of four characters; a data URL prefix
// before valid base64; and a line break inside otherwise valid base64.
TEST_F(PhotoIntakeTest, UploadRefusesWhatIsNoCanonicalBase64OrNoImage) {
  const std::string png = base64::encode(std::span<const std::uint8_t>(testing::make_image("png", 4, 4)));
  for (const std::string& data :
       {std::string("YWJ"), "data:image/png;base64," + png, png.substr(0, 8) + "\n" + png.substr(8)}) {
    EXPECT_TRUE(IsError(upload("a.png", data, "png"), "Failed to upload photo: Invalid image data")) << data;
  }
  // Valid base64 of text that is no image passes decoding and fails later, so only the prefix is
  // checked, since the rest comes from the image library.
  const auto not_an_image = upload("a.png", base64::encode("just some text"), "png");
  ASSERT_FALSE(not_an_image);
  EXPECT_TRUE(not_an_image.error().starts_with("Failed to upload photo: Image processing error: "))
      << not_an_image.error();
  // Without `format` the arguments are refused before the command runs.
  EXPECT_TRUE(IsError(app_.call("upload_photo", {{"request", {{"original_name", "a"}, {"data", "YWJj"}}}}),
                      "invalid args `request` for command `upload_photo`: missing field `format`"));
  // None of the refusals above stored a file or a row.
  expect_nothing_stored();
}

TEST_F(PhotoIntakeTest, ImportNamesTheFormatByExtensionThenByContent) {
  const struct {
    std::string file_name, encoding, format, extension;
  } cases[] = {
      {"IMG_0001.JPEG", "jpg", "jpeg", "jpg"},    // the name keeps its capitals; the format is lower case
      {"scan.TIFF", "tif", "jpg", "jpg"},         // stored as a JPEG, which the page can decode
      {"phone-upload.dat", "png", "png", "png"},  // an unknown extension: the bytes decide
      {"no-extension", "gif", "gif", "gif"},     {"picture.bmp", "bmp", "bmp", "bmp"},
      {"wrong.gif", "webp", "gif", "gif"},  // an accepted extension wins; the bytes still decode
  };
  // Each case writes its own source under the incoming folder and checks the stored name, the
  // format and the stored file's extension, e.g. "scan.TIFF" holding TIFF bytes comes back as
  // format "jpg" with a ".jpg" file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    const fs::path source = xdg_.root() / "incoming" / c.file_name;
    const Bytes bytes = testing::make_image(c.encoding, 30, 20);
    testing::write_file(source, testing::text_of(bytes));
    const Json photo = import(source);
    EXPECT_EQ(photo["original_name"], c.file_name);
    EXPECT_EQ(photo["format"], c.format);
    EXPECT_EQ(fs::path(photo["file_path"].get<std::string>()).extension(), "." + c.extension);
    // Importing reads the source and never moves or rewrites it.
    EXPECT_EQ(testing::file_bytes(source), bytes) << "the source stays where it is, as it was";
  }
}

TEST_F(PhotoIntakeTest, ImportReportsFilesThatCannotBeReadOrDecoded) {
  // A missing file and a directory fail while reading, and the message carries the system's error
  // text.
  EXPECT_TRUE(
      IsError(app_.call("import_photo_from_path", {{"filePath", (xdg_.root() / "missing.jpg").string()}}),
              "Failed to import photo: IO error: No such file or directory"));
  EXPECT_TRUE(IsError(app_.call("import_photo_from_path", {{"filePath", xdg_.root().string()}}),
                      "Failed to import photo: IO error: Is a directory"));
  testing::write_file(xdg_.root() / "notes.txt", "shopping list");
  // A readable file that is no image fails in decoding, so only the message prefix is fixed.
  const auto text = app_.call("import_photo_from_path", {{"filePath", (xdg_.root() / "notes.txt").string()}});
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Failed to import photo: Image processing error: ")) << text.error();
  // A path given as a number is refused while the arguments are read.
  EXPECT_TRUE(
      IsError(app_.call("import_photo_from_path", {{"filePath", 7}}),
              "invalid args `filePath` for command `import_photo_from_path`: invalid type: integer `7`, "
              "expected a string"));
  expect_nothing_stored();
}

// Only regular files within the size limit are read, and a FIFO or a device is refused at once
// instead of holding the database (every library command waits for it) until someone writes.
TEST_F(PhotoIntakeTest, ImportReadsOnlyRegularFilesWithinTheSizeLimit) {
  // Each refused entry carries the path to import and the system error text its import must
  // report.
  for (const auto& refused : testing::files_refused_for_reading(xdg_.root())) {
    SCOPED_TRACE(refused.path);
    EXPECT_TRUE(IsError(app_.call("import_photo_from_path", {{"filePath", refused.path.string()}}),
                        "Failed to import photo: IO error: " + refused.reason));
  }
  expect_nothing_stored();
  // The library still answers afterwards, so no refused read left the database held.
  EXPECT_TRUE(IsOk(app_.call("get_all_photos")));
}

// Imports issued together are prepared side by side but go into the library one after another:
// each photo's files are complete before the next row goes in, and its time is that of its row.
TEST_F(PhotoIntakeTest, ImportsIssuedTogetherAreStoredOneAtATime) {
  // Ten PNGs of different widths, e.g. photo-3.png is 930 x 700, so no two sources are the same
  // file.
  constexpr int kImports = 10;
  std::vector<fs::path> sources;
  for (int i = 0; i < kImports; ++i) {
    sources.push_back(xdg_.root() / "incoming" / ("photo-" + std::to_string(i) + ".png"));
    testing::write_file(sources.back(), testing::text_of(testing::make_image("png", 900 + 10 * i, 700)));
  }
  std::vector<std::future<app::Reply>> answers;
  answers.reserve(sources.size());
  // dispatch does not wait, so all ten imports are in flight at once.
  for (const auto& source : sources)
    answers.push_back(dispatch("import_photo_from_path", {{"filePath", source.string()}}));

  std::vector<Json> photos;
  for (auto& answer : answers) {
    // A two-minute bound turns a hang into a failure instead of a stuck test.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const auto reply = answer.get();
    ASSERT_TRUE(IsOk(reply));
    photos.push_back(*reply);
  }
  // Orders the photos by the time of their rows, compared as text.
  std::sort(photos.begin(), photos.end(), [](const Json& a, const Json& b) {
    return a["upload_time"].get<std::string>() < b["upload_time"].get<std::string>();
  });
  // The thumbnail's modification time, to the nanosecond, marks when the photo's files were done.
  const auto written_at = [](const Json& photo) {
    struct stat info {};
    EXPECT_EQ(::stat(photo["thumbnail_path"].get<std::string>().c_str(), &info), 0);
    return UtcTime(std::chrono::seconds(info.st_mtim.tv_sec) +
                   std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  };
  for (std::size_t i = 1; i < photos.size(); ++i) {
    // Each photo's thumbnail must have been written no later than the time of the next photo's
    // row.
    EXPECT_LE(written_at(photos[i - 1]), *parse_rfc3339(photos[i]["upload_time"].get<std::string>()))
        << "photo " << i << " went in before photo " << i - 1 << " was written";
  }
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM photos"), kImports);
  // Ten distinct rows and two files each, the photo and its thumbnail.
  EXPECT_EQ(testing::files_in(photos_dir()).size(), 2u * kImports);
}

// While a photo waits for the database, no thread of the command runtime is kept: other commands
// are still served.
TEST_F(PhotoIntakeTest, ImportsWaitingForTheDatabaseHoldNoWorker) {
  const fs::path source = xdg_.root() / "a.png";
  testing::write_file(source, testing::text_of(testing::make_image("png", 50, 50)));
  // Ten more imports than the machine has hardware threads, all waiting on the database at once
  // while the two commands below must still be answered.
  const int imports = static_cast<int>(std::thread::hardware_concurrency()) + 10;
  std::vector<std::future<app::Reply>> answers;
  {
    // Holding the database slot's lock until the end of this block keeps every import waiting for
    // it.
    const auto slot = app_.handle().state().get<app::DatabaseSlot>();
    ASSERT_TRUE(slot);
    const auto held = slot->lock_blocking();
    for (int i = 0; i < imports; ++i)
      answers.push_back(dispatch("import_photo_from_path", {{"filePath", source.string()}}));
    // Both commands are answered while the lock is still held and the imports are queued behind
    // it.
    EXPECT_TRUE(IsOk(app_.call("check_thumbnail_file", {{"thumbnailPath", source.string()}})));
    EXPECT_TRUE(IsOk(app_.call("read_file_as_base64", {{"filePath", source.string()}})));
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(IsOk(answer.get()));
  }
  // The same source imported many times gives one row per import.
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), imports);
}

// Photos wait for their share of the memory budget before they decode anything, outside the
// database's lock: while it is all taken, neither an import nor an upload writes a file, and the
// library is still read.
TEST_F(PhotoIntakeTest, PhotosWaitForRoomInTheBudgetOfThoseBeingPrepared) {
  const fs::path source = xdg_.root() / "a.png";
  const Bytes png = testing::make_image("png", 300, 200);
  testing::write_file(source, testing::text_of(png));
  const auto slot = app_.handle().state().get<app::DatabaseSlot>();
  ASSERT_TRUE(slot);
  // The lock guard is a temporary, so the database is held only while the budget is fetched.
  const auto budget = slot->lock_blocking()->intake_place().budget;
  // Taking the whole capacity leaves no room for any photo; the optional lets the permit be given
  // back by reset below.
  std::optional<photo_db::IntakeBudget::Permit> all = budget->take(budget->capacity());

  std::vector<std::future<app::Reply>> answers;
  for (int i = 0; i < 3; ++i)
    answers.push_back(dispatch("import_photo_from_path", {{"filePath", source.string()}}));
  answers.push_back(dispatch("upload_photo", {{"request",
                                               {{"original_name", "b.png"},
                                                {"data", base64::encode(std::span<const std::uint8_t>(png))},
                                                {"format", "png"}}}}));
  // Waits until all four calls, three imports and one upload, are queued on the budget.
  ASSERT_TRUE(testing::eventually([&] { return budget->waiting() == answers.size(); }))
      << budget->waiting() << " waiting";
  for (auto& answer : answers)
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(testing::files_in(photos_dir()).empty());
  const auto library = app_.call("get_all_photos");
  ASSERT_TRUE(IsOk(library));
  // The library is read while the photos wait, so they wait outside the database's lock.
  EXPECT_EQ((*library)["total_count"], 0);

  // Giving back the permit lets all four photos go on and be stored.
  all.reset();
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(IsOk(answer.get()));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), static_cast<std::int64_t>(answers.size()));
}

}  // namespace
}  // namespace velmora
