// The library's upkeep commands: deleting photos, stamping selections and prints, the file reports
// and the native photo picker.
#include <gtest/gtest.h>

#include "photo_test_support.h"
#include "support/times.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CapturedStream;
using testing::IsError;
using testing::IsOk;

class PhotoUpkeepTest : public testing::PhotoLibraryTest {
 protected:
  // Imports a 16 x 16 PNG under `name` and returns the photo's record as the import reports it, so
  // later lookups can be compared with it whole.
  Json add(const std::string& name) { return import_bytes(name, testing::make_image("png", 16, 16)); }
  // Searches the full library listing for `id` and returns that record, or null when no photo has
  // it. Tests use this to compare every field before and after a call.
  Json photo(const std::string& id) {
    const auto library = app_.call("get_all_photos");
    EXPECT_TRUE(IsOk(library));
    for (const auto& p : (*library)["photos"]) {
      if (p["id"] == id) return p;
    }
    return nullptr;
  }
  static std::string path_of(const Json& photo, const char* key) { return photo[key].get<std::string>(); }
};

TEST_F(PhotoUpkeepTest, DeletePhotoRemovesItsFilesAndRow) {
  const Json kept = add("kept.png"), gone = add("gone.png");
  // Deleting one photo must take away its image file, its thumbnail and its row, and leave the
  // other photo's record exactly as it was imported.
  EXPECT_TRUE(IsOk(app_.call("delete_photo", {{"photoId", gone["id"]}})));
  EXPECT_FALSE(fs::exists(path_of(gone, "file_path")));
  EXPECT_FALSE(fs::exists(path_of(gone, "thumbnail_path")));
  EXPECT_TRUE(photo(gone["id"]).is_null());
  EXPECT_EQ(photo(kept["id"]), kept);

  // A second delete of the same id is reported as an error rather than passing silently, and it
  // still leaves the kept photo's file on disk.
  EXPECT_TRUE(IsError(app_.call("delete_photo", {{"photoId", gone["id"]}}),
                      "Failed to delete photo: Database error: Query returned no rows"));
  EXPECT_TRUE(fs::exists(path_of(kept, "file_path")));
}

TEST_F(PhotoUpkeepTest, DeletePhotoWarnsAboutAMissingFileAndDeletesTheRowAnyway) {
  const Json p = add("p.png");
  // With the thumbnail already gone, the delete only warns about it on the error stream. It still
  // succeeds, removes the row and deletes the main file.
  fs::remove(path_of(p, "thumbnail_path"));
  CapturedStream errors(true);
  EXPECT_TRUE(IsOk(app_.call("delete_photo", {{"photoId", p["id"]}})));
  EXPECT_EQ(errors.text(), "Warning: Failed to delete thumbnail " + path_of(p, "thumbnail_path") +
                               ": No such file or directory\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 0);
  EXPECT_FALSE(fs::exists(path_of(p, "file_path")));
}

TEST_F(PhotoUpkeepTest, DeleteAllPhotosCountsThePhotoFilesRemoved) {
  // On an empty library the command succeeds and reports 0.
  const auto none = app_.call("delete_all_photos");
  ASSERT_TRUE(IsOk(none));
  EXPECT_EQ(*none, 0);

  const Json a = add("a.png"), b = add("b.png"), c = add("c.png");
  // Removing b's file beforehand means the result counts image files actually deleted (3 photos, 1
  // already gone, so 2), not rows. Every row still goes, and the photos folder ends empty,
  // thumbnails included.
  fs::remove(path_of(b, "file_path"));
  CapturedStream errors(true);
  const auto removed = app_.call("delete_all_photos");
  ASSERT_TRUE(IsOk(removed));
  EXPECT_EQ(*removed, 2);
  EXPECT_EQ(errors.text(),
            "Warning: Failed to delete file " + path_of(b, "file_path") + ": No such file or directory\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 0);
  EXPECT_TRUE(testing::files_in(photos_dir()).empty());
}

TEST_F(PhotoUpkeepTest, PrintsCountUpAndKeepTheLastScore) {
  const Json scored = add("scored.png"), unscored = add("unscored.png");
  const struct {
    Json score;  // null: sent without a score
    int count;
    Json expected_score;
  } steps[] = {{nullptr, 1, nullptr}, {7, 2, 7}, {nullptr, 3, 7}, {-2, 4, -2}};
  for (const auto& step : steps) {
    Json request = {{"photo_id", scored["id"]}};
    if (!step.score.is_null()) request["score"] = step.score;
    const auto before = utc_now();
    ASSERT_TRUE(IsOk(app_.call("record_print_operation", {{"request", request}})));
    const Json now = photo(scored["id"]);
    EXPECT_EQ(now["print_count"], step.count);
    EXPECT_EQ(now["print_score"], step.expected_score);
    // The print time is stamped by the call itself, so it can be no earlier than the moment taken
    // just before it.
    EXPECT_GE(*parse_rfc3339(now["last_print_time"].get<std::string>()), before);
  }
  // An explicit null score is treated like an absent one. Printing never sets the selection time.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(IsOk(app_.call("record_print_operation",
                               {{"request", {{"photo_id", unscored["id"]}, {"score", nullptr}}}})));
  }
  EXPECT_EQ(photo(unscored["id"])["print_count"], 2);
  EXPECT_TRUE(photo(unscored["id"])["print_score"].is_null());
  EXPECT_TRUE(photo(unscored["id"])["last_selected_time"].is_null());
}

TEST_F(PhotoUpkeepTest, SelectionStampsThePhotoAndUnknownIdsChangeNothing) {
  const Json p = add("p.png");
  const auto before = utc_now();
  ASSERT_TRUE(IsOk(app_.call("record_photo_selection", {{"photoId", p["id"]}})));
  const Json selected = photo(p["id"]);
  const auto stamped = parse_rfc3339(selected["last_selected_time"].get<std::string>());
  ASSERT_TRUE(stamped);
  EXPECT_GE(*stamped, before);
  // The stamp falls between the times taken before and after the call. The SQL check below
  // confirms it is stored as RFC 3339 in UTC with a +00:00 offset.
  EXPECT_LE(*stamped, utc_now());
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos WHERE last_selected_time LIKE '%+00:00'"), 1);

  // Unknown ids are accepted without error but touch no row, so the existing photo and the row
  // count stay unchanged.
  EXPECT_TRUE(IsOk(app_.call("record_photo_selection", {{"photoId", "no-such-photo"}})));
  EXPECT_TRUE(IsOk(
      app_.call("record_print_operation", {{"request", {{"photo_id", "no-such-photo"}, {"score", 3}}}})));
  EXPECT_EQ(photo(p["id"]), selected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 1);
}

TEST_F(PhotoUpkeepTest, ThumbnailCheckTellsWhetherTheFileExists) {
  const fs::path file = xdg_.root() / "kilobyte.jpg";
  testing::write_file(file, std::string(1024, 'x'));
  const struct {
    fs::path path;
    bool exists;
    std::string metadata;
  } cases[] = {{file, true, "size: 1024 bytes"}, {xdg_.root() / "missing.jpg", false, "file does not exist"}};
  for (const auto& c : cases) {
    CapturedStream output;
    const auto reply = app_.call("check_thumbnail_file", {{"thumbnailPath", c.path.string()}});
    ASSERT_TRUE(IsOk(reply));
    EXPECT_EQ(*reply, c.exists);
    EXPECT_EQ(output.text(), "Thumbnail check - path: " + c.path.string() + ", exists: " +
                                 (c.exists ? "true" : "false") + ", metadata: " + c.metadata + "\n");
  }
}

TEST_F(PhotoUpkeepTest, DebugPathsListThePhotosNewestFirst) {
  // An empty library yields an empty array, not an error.
  const auto empty = app_.call("debug_photo_paths");
  ASSERT_TRUE(IsOk(empty));
  EXPECT_EQ(*empty, Json::array());

  const Json older = add("older.png"), newer = add("newer.png");
  fs::remove(path_of(older, "thumbnail_path"));
  CapturedStream output;
  const auto lines = app_.call("debug_photo_paths");
  ASSERT_TRUE(IsOk(lines));
  // Lines come newest import first, each checking its thumbnail and file separately. The report
  // goes only into the reply, since nothing is printed.
  EXPECT_EQ(*lines,
            Json::array({"Photo: newer.png, thumbnail: " + path_of(newer, "thumbnail_path") +
                             " (exists: true), file: " + path_of(newer, "file_path") + " (exists: true)",
                         "Photo: older.png, thumbnail: " + path_of(older, "thumbnail_path") +
                             " (exists: false), file: " + path_of(older, "file_path") + " (exists: true)"}));
  EXPECT_EQ(output.text(), "");
}

TEST(SelectPhotoFiles, AsksTheNativeDialogForImages) {
  // The test shell hands back `next_pick` as the chosen paths. Spaces and upper-case extensions
  // come back unchanged.
  testing::TestApp app;  // no database needed
  app.shell().next_pick = {"/photos/a.jpg", "/photos/b c.PNG"};
  const auto chosen = app.call("select_photo_files");
  ASSERT_TRUE(IsOk(chosen));
  EXPECT_EQ(*chosen, Json::array({"/photos/a.jpg", "/photos/b c.PNG"}));

  const auto dialogs = app.shell().dialogs_shown();
  // Exactly one dialog is opened: multiple selection, empty title, and a single Images filter of
  // ten lower-case patterns.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].multiple);
  EXPECT_EQ(dialogs[0].title, "");
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "Images");
  EXPECT_EQ(dialogs[0].filters[0].patterns,
            (std::vector<std::string>{"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif", "*.webp", "*.tif",
                                      "*.tiff", "*.heic", "*.heif"}));

  // An empty pick stands for a cancelled dialog and yields an empty array, not an error.
  app.shell().next_pick = {};  // cancelled
  const auto cancelled = app.call("select_photo_files");
  ASSERT_TRUE(IsOk(cancelled));
  EXPECT_EQ(*cancelled, Json::array());
}

}  // namespace
}  // namespace velmora
