// Photos received from phones: every file the upload server saved ends in the library once,
// whoever imports it, however often, and whether or not the page was there to import it.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "app/dispatcher.h"
#include "app/slots.h"
#include "photo_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CapturedStream;
using testing::IsOk;
using testing::TestApp;

class UploadIntakeTest : public testing::PhotoLibraryTest {
 protected:
  fs::path upload_dir() const { return xdg_.data_dir() / "upload"; }

  // A photo as the upload server saves it: a fresh id as its name.
  fs::path received(int number, std::string_view extension = "jpg") {
    const auto name = "0b6cf4de-0000-4000-8000-" + std::string(12 - std::to_string(number).size(), '0') +
                      std::to_string(number) + "." + std::string(extension);
    const auto file = upload_dir() / name;
    testing::write_file(file, testing::text_of(testing::make_image("jpg", 40 + number, 30)));
    return file;
  }

  std::set<std::string> stored_names() const {
    auto rows = open_database().prepare("SELECT original_name FROM photos");
    std::set<std::string> names;
    while (*rows->step()) names.insert(*rows->text(0));
    return names;
  }

  // A start of the program on the same folders: a new application whose page opens the library.
  static app::Reply start_again(TestApp& app) {
    CapturedStream quiet;
    return app.call("init_photo_database", Json::object(), std::chrono::seconds(120));
  }
};

// The page imports an upload on its announcement, and the next start may find it too: however
// often and by whichever path it is imported, even all at once, it is one photo.
TEST_F(UploadIntakeTest, AnUploadImportedAgainIsThePhotoItBecame) {
  const fs::path upload = received(1);
  const Json first = import(upload);
  std::vector<std::future<app::Reply>> again;
  for (const auto& spelling :
       {upload, upload_dir() / "." / upload.filename(), upload_dir() / ".." / "upload" / upload.filename()}) {
    for (int i = 0; i < 3; ++i)
      again.push_back(dispatch("import_photo_from_path", {{"filePath", spelling.string()}}));
  }
  for (auto& answer : again) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const auto reply = answer.get();
    ASSERT_TRUE(IsOk(reply));
    EXPECT_EQ(*reply, first);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 1);
  EXPECT_EQ(testing::files_in(photos_dir()).size(), 2U) << "the copies made on the way are gone";

  // A file of the same name elsewhere is no upload: it is a photo of its own.
  const fs::path elsewhere = xdg_.root() / "camera" / upload.filename();
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(upload, elsewhere);
  EXPECT_NE(import(elsewhere)["id"], first["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 2);

  // Every upload imported at once, each twice: one photo each.
  std::vector<fs::path> burst;
  for (int i = 10; i < 30; ++i) burst.push_back(received(i, i % 2 ? "jpg" : "JPG"));
  std::vector<std::future<app::Reply>> answers;
  for (const auto& file : burst) {
    for (int twice = 0; twice < 2; ++twice)
      answers.push_back(dispatch("import_photo_from_path", {{"filePath", file.string()}}));
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(IsOk(answer.get()));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 22);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT original_name) FROM photos"), 21);
  EXPECT_EQ(testing::files_in(photos_dir()).size(), 44U);
}

// What the page did not import before the program ended is imported at the next start, before
// the page reads the library; what it did, and what the operator removed, stays as it is.
TEST_F(UploadIntakeTest, TheNextStartImportsWhatTheUploadFolderHoldsAndTheLibraryLacks) {
  const Json imported = import(received(1));
  const Json removed = import(received(2));
  ASSERT_TRUE(IsOk(app_.call("delete_photo", {{"photoId", removed["id"]}})));
  const std::set<std::string> waiting = {received(3).filename().string(),
                                         received(4, "png").filename().string()};
  testing::write_file(upload_dir() / ".incoming" / "0b6cf4de-0000-4000-8000-000000000099.jpg",
                      "half a photo");
  testing::write_file(upload_dir() / ".hidden.jpg", "not the server's");
  fs::create_directories(upload_dir() / "folder.jpg");

  TestApp next;
  ASSERT_TRUE(IsOk(start_again(next)));
  std::set<std::string> expected = waiting;
  expected.insert(imported["original_name"].get<std::string>());
  EXPECT_EQ(stored_names(), expected) << "the removed photo stays removed; nothing else came in";
  const auto library = next.call("get_all_photos");
  ASSERT_TRUE(IsOk(library));
  EXPECT_EQ((*library)["total_count"], 3);
  for (const auto& photo : (*library)["photos"]) {
    EXPECT_TRUE(fs::exists(photo["file_path"].get<std::string>()));
    EXPECT_TRUE(fs::exists(photo["thumbnail_path"].get<std::string>()));
  }
  // The page's import of an upload taken in at start is answered with that photo.
  const auto late =
      next.call("import_photo_from_path", {{"filePath", (upload_dir() / *waiting.begin()).string()}});
  ASSERT_TRUE(IsOk(late));
  EXPECT_EQ((*late)["original_name"], *waiting.begin());

  TestApp after;
  ASSERT_TRUE(IsOk(start_again(after)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 3) << "a later start imports nothing twice";
}

// A file that no longer decodes is left where it is, told about, and tried again at the next
// start; the others still come in.
TEST_F(UploadIntakeTest, AnUploadThatCannotBeImportedIsToldAndTheOthersComeIn) {
  const fs::path good = received(1);
  const fs::path damaged = upload_dir() / "0b6cf4de-0000-4000-8000-000000000002.jpg";
  testing::write_file(damaged, "no longer a photo");
  for (int start = 0; start < 2; ++start) {
    TestApp next;
    CapturedStream errors(true);
    ASSERT_TRUE(IsOk(start_again(next)));
    const auto told = errors.text();
    EXPECT_NE(told.find("Warning: the photo received as " + damaged.filename().string() +
                        " could not be taken in: "),
              std::string::npos)
        << told;
  }
  EXPECT_EQ(stored_names(), std::set<std::string>{good.filename().string()});
  EXPECT_TRUE(fs::exists(damaged));
}

// A library kept before the uploads it imported were noted: at its first start now, the uploads
// in the folder count as taken in (as the photo named after them, or as removed), so that neither
// a second copy nor a photo the operator removed comes in.
TEST_F(UploadIntakeTest, ALibraryFromBeforeTakesTheUploadsInTheFolderAsTakenIn) {
  const fs::path kept = received(1);
  import(kept);
  const fs::path removed_earlier = received(2);
  ASSERT_TRUE(open_database().execute("DROP TABLE upload_imports"));

  TestApp next;
  ASSERT_TRUE(IsOk(start_again(next)));
  EXPECT_EQ(stored_names(), std::set<std::string>{kept.filename().string()});
  const auto again = next.call("import_photo_from_path", {{"filePath", kept.string()}});
  ASSERT_TRUE(IsOk(again));
  EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 1) << "the import answers the photo named after the upload";
  const fs::path after_upgrade = received(3);
  TestApp later;
  ASSERT_TRUE(IsOk(start_again(later)));
  EXPECT_EQ(stored_names(),
            (std::set<std::string>{kept.filename().string(), after_upgrade.filename().string()}));
}

}  // namespace
}  // namespace velmora
