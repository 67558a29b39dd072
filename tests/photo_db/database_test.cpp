// init_photo_database on real folders: the directory it chooses, the schema, the built-in
// catalogues, and the one database that stays registered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "photo_test_support.h"
#include "support/base64.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CapturedStream;
using testing::IsError;
using testing::IsOk;
using testing::TempXdg;
using testing::TestApp;

// Sets or unsets one environment variable for the life of the object.
class ScopedVariable {
 public:
  // Keeps the name pointer itself rather than a copy, so the string behind `name` must outlive the
  // object; the old value is read before anything changes so the destructor can put it back.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the value seen at construction, or unsets the variable if it had none, so a variable
  // that was absent before is absent again afterwards.
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copying is deleted because two copies would each restore on destruction, and the later restore
  // would undo whatever the environment held in between.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Opens a fresh connection for every query, so it sees whatever another connection has committed.
// It returns the first column of the first row as an integer, or -1 after recording a failure when
// the query fails.
std::int64_t query_count(const fs::path& database, const std::string& sql) {
  auto connection = photo_db::sqlite::Connection::open(database);
  EXPECT_TRUE(connection);
  auto row = connection->query_row(sql);
  EXPECT_TRUE(row) << row.error().text();
  return row ? *row->int64(0) : -1;
}

// Same as query_count but reads the first column as text, giving an empty string when the query
// fails.
std::string query_text(const fs::path& database, const std::string& sql) {
  auto connection = photo_db::sqlite::Connection::open(database);
  EXPECT_TRUE(connection);
  auto row = connection->query_row(sql);
  EXPECT_TRUE(row) << row.error().text();
  return row ? *row->text(0) : "";
}

// Lists the schema objects of one type ("table" or "index") by name, leaving out SQLite's own
// internal objects whose names begin with sqlite_. It steps the prepared statement until no row is
// left.
std::set<std::string> names_of(const fs::path& database, const std::string& type) {
  auto connection = photo_db::sqlite::Connection::open(database);
  auto rows = connection->prepare(
      "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'", {type});
  std::set<std::string> names;
  while (*rows->step()) names.insert(*rows->text(0));
  return names;
}

// Starts from an empty XDG tree, so the library lands in the data directory and every built-in
// catalogue is seeded from scratch.
TEST(InitPhotoDatabase, CreatesTheLibraryWithItsSchemaAndCatalogues) {
  TempXdg xdg;
  TestApp app;
  CapturedStream output;
  ASSERT_TRUE(IsOk(app.call("init_photo_database")));
  const fs::path dir = xdg.data_dir(), database = dir / "photos.db";
  // The three printed lines must match exactly, including their order and the trailing newline.
  EXPECT_EQ(output.text(), "Initializing photo database at: " + database.string() + "\nPhotos directory: " +
                               (dir / "photos").string() + "\nPhoto database initialized successfully\n");
  EXPECT_TRUE(fs::is_directory(dir / "photos"));
  // No .test_write file may be left behind in the chosen folder.
  EXPECT_FALSE(fs::exists(dir / ".test_write"));

  // Exactly five tables and ten indexes; any extra or missing object fails the set comparison.
  EXPECT_EQ(names_of(database, "table"), (std::set<std::string>{"frame_sizes", "mat_board_widths",
                                                                "mat_boards", "photos", "upload_imports"}));
  EXPECT_EQ(names_of(database, "index"),
            (std::set<std::string>{"idx_frame_sizes_is_custom", "idx_frame_sizes_name",
                                   "idx_mat_board_widths_mat_board_id", "idx_mat_board_widths_width",
                                   "idx_mat_boards_is_custom", "idx_mat_boards_name",
                                   "idx_photos_last_selected", "idx_photos_print_count",
                                   "idx_photos_upload_time", "idx_upload_imports_photo_id"}));
  // SQLite keeps each statement's own layout.
  EXPECT_EQ(query_text(database, "SELECT sql FROM sqlite_master WHERE name = 'mat_board_widths'"),
            "CREATE TABLE mat_board_widths (\n"
            "                id TEXT PRIMARY KEY,\n"
            "                mat_board_id TEXT NOT NULL,\n"
            "                width_inches REAL NOT NULL,\n"
            "                created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
            "                FOREIGN KEY (mat_board_id) REFERENCES mat_boards(id) ON DELETE CASCADE,\n"
            "                UNIQUE(mat_board_id, width_inches)\n"
            "            )");
  // The stored index statement keeps the newline and indentation it was written with, trailing
  // spaces included.
  EXPECT_EQ(query_text(database, "SELECT sql FROM sqlite_master WHERE name = 'idx_photos_upload_time'"),
            "CREATE INDEX idx_photos_upload_time\n            ON photos(upload_time)\n            ");

  // Six built-in frame sizes and six built-in 1.5 mm mat boards; 42 widths means seven for each
  // board, which the reseed test below relies on for Cream.
  EXPECT_EQ(query_count(database, "SELECT COUNT(*) FROM frame_sizes WHERE is_custom = 0"), 6);
  EXPECT_EQ(
      query_count(database, "SELECT COUNT(*) FROM mat_boards WHERE is_custom = 0 AND thickness_mm = 1.5"), 6);
  EXPECT_EQ(query_count(database, "SELECT COUNT(*) FROM mat_board_widths"), 42);
  // The millimetre values are the inch sizes times 25.4: 8.5 × 25.4 = 215.9 and 11 × 25.4 = 279.4.
  EXPECT_EQ(query_count(database,
                        "SELECT COUNT(*) FROM frame_sizes WHERE name = '8.5\u00d711\"' AND width_mm = 215.9 "
                        "AND height_mm = 279.4 AND description = 'Letter size'"),
            1);
  // 6 + 6 + 42 = 54 rows, each with a 36-character id and none repeated across the three tables.
  EXPECT_EQ(query_count(database,
                        "SELECT COUNT(DISTINCT id) FROM (SELECT id FROM frame_sizes UNION ALL SELECT id FROM "
                        "mat_boards UNION ALL SELECT id FROM mat_board_widths) WHERE length(id) = 36"),
            54);
}

TEST(InitPhotoDatabase, ChoosesTheFirstDirectoryThatCanBeWritten) {
  // A blocked variable points beneath a regular file, where no folder can be made; an unresolved
  // one is unset, and with HOME unset as well it has no fallback.
  const struct {
    std::vector<std::string> blocked, unresolved;  // XDG variables
    std::string chosen;  // the variable whose folder holds the library, or the error
  } cases[] = {
      {{}, {}, "XDG_DATA_HOME"},
      {{"XDG_DATA_HOME"}, {}, "XDG_CONFIG_HOME"},
      {{"XDG_DATA_HOME", "XDG_CONFIG_HOME"}, {}, "XDG_CACHE_HOME"},
      {{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}, {}, "XDG_STATE_HOME"},
      {{"XDG_CONFIG_HOME"}, {"XDG_DATA_HOME"}, "XDG_CACHE_HOME"},
      {{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"},
       {},
       "Failed to find writable app data directory. Last error: "},
      {{"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"},
       {"XDG_DATA_HOME"},
       "Failed to find writable app data directory. Last error: Neither $XDG_DATA_HOME nor $HOME is set"},
      {{},
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"},
       "Failed to find writable app data directory. Last error: Neither $XDG_STATE_HOME nor $HOME is set"},
  };
  // Each case gets its own XDG tree, and HOME is unset so that an unset XDG variable cannot fall
  // back to a folder under home.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    TempXdg xdg;
    const ScopedVariable no_home("HOME", std::nullopt);
    // The regular file that every blocked path descends through; creating a directory below it
    // fails.
    testing::write_file(xdg.root() / "a-file", "");
    // Held through unique_ptr because ScopedVariable can be neither copied nor moved. These
    // changes are undone at the end of each iteration, before no_home and xdg, which were declared
    // earlier.
    std::vector<std::unique_ptr<ScopedVariable>> changes;
    for (const auto& name : c.blocked) {
      changes.push_back(
          std::make_unique<ScopedVariable>(name.c_str(), (xdg.root() / "a-file" / "below").string()));
    }
    for (const auto& name : c.unresolved)
      changes.push_back(std::make_unique<ScopedVariable>(name.c_str(), std::nullopt));
    // The app is made after the environment has changed, so its initialisation sees every change.
    TestApp app;
    CapturedStream quiet;
    const auto reply = app.call("init_photo_database");
    // On failure the message carries only the last candidate's error. When all four are blocked
    // that error text is empty, as in the sixth case. No state is registered afterwards, so any
    // later command reports it as unmanaged.
    if (c.chosen.starts_with("Failed")) {
      EXPECT_TRUE(IsError(reply, c.chosen));
      EXPECT_TRUE(IsError(app.call("get_all_photos"),
                          "state not managed for field `state` on command `get_all_photos`. You must call "
                          "`.manage()` before using this command"));
      continue;
    }
    ASSERT_TRUE(IsOk(reply));
    // Only the state home candidate adds a logs folder below the app folder.
    const fs::path base = std::getenv(c.chosen.c_str());
    const fs::path dir =
        c.chosen == "XDG_STATE_HOME" ? base / "com.velmora.app" / "logs" : base / "com.velmora.app";
    EXPECT_TRUE(fs::exists(dir / "photos.db")) << dir;
    EXPECT_TRUE(fs::is_directory(dir / "photos"));
  }
}

// The four candidate folders of the library, in the order they are tried.
std::vector<fs::path> library_candidates(const TempXdg& xdg) {
  // Must stay in the order the library tries them: data, config, cache, then state, matching the
  // cases of the previous test.
  return {xdg.data_dir(), xdg.root() / "xdg_config_home" / "com.velmora.app",
          xdg.root() / "xdg_cache_home" / "com.velmora.app",
          xdg.root() / "xdg_state_home" / "com.velmora.app" / "logs"};
}

// With every candidate failing the same way, the answer is the last one's failure.
TEST(InitPhotoDatabase, ReportsADatabaseOrFolderThatCannotBeMade) {
  {
    // A directory named photos.db in every candidate makes opening the database fail everywhere;
    // the error names the last candidate's path.
    TempXdg xdg;
    TestApp app;
    for (const auto& dir : library_candidates(xdg)) fs::create_directories(dir / "photos.db");
    CapturedStream quiet;
    EXPECT_TRUE(IsError(app.call("init_photo_database"),
                        "Failed to initialize photo database: Database error: unable "
                        "to open database file: " +
                            (library_candidates(xdg).back() / "photos.db").string()));
  }
  {
    TempXdg xdg;
    TestApp app;
    // A regular file named photos in each candidate stops the photos folder from being made, after
    // the database itself has opened.
    for (const auto& dir : library_candidates(xdg)) testing::write_file(dir / "photos", "not a folder");
    CapturedStream quiet;
    const auto reply = app.call("init_photo_database");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("Failed to create photos directory: ")) << reply.error();
    // A failed initialisation leaves no state registered.
    EXPECT_TRUE(IsError(app.call("get_all_frame_sizes"),
                        "state not managed for field `state` on command `get_all_frame_sizes`. You must call "
                        "`.manage()` before using this command"));
  }
}

// Sets the immutable flag of a file for the life of the object (root on a file system that has it).
class ImmutableFile {
 public:
  // set_ becomes true only if the open, the flag read and the flag write all succeed. The comma
  // expression ORs the immutable bit into the flags just before the write.
  explicit ImmutableFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  // Clears the bit only if this object set it, and closes the descriptor whenever it was opened.
  ~ImmutableFile() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

// A library that can be read but not written is no library: the next folder is taken, where
// importing works, instead of a first import failing with "attempt to write a readonly database".
TEST(InitPhotoDatabase, ADatabaseThatCannotBeWrittenPassesToTheNextFolder) {
  TempXdg xdg;
  const auto candidates = library_candidates(xdg);
  {
    // The first app builds the database in candidate 0 and is destroyed before the lock is
    // applied, so its connection is closed by then.
    TestApp first;
    CapturedStream quiet;
    ASSERT_TRUE(IsOk(first.call("init_photo_database")));
  }
  const ImmutableFile locked(candidates[0] / "photos.db");
  // Without root or file system support the lock cannot be set, and the test has nothing to check.
  if (!locked.set()) GTEST_SKIP() << "the immutable flag needs root and a file system that has it";
  TestApp app;
  CapturedStream output;
  ASSERT_TRUE(IsOk(app.call("init_photo_database")));
  // Both attempts are printed, the locked first candidate and then the second one that was taken.
  const auto lines = output.text();
  EXPECT_NE(lines.find("Initializing photo database at: " + (candidates[0] / "photos.db").string()),
            std::string::npos);
  EXPECT_NE(lines.find("Initializing photo database at: " + (candidates[1] / "photos.db").string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(candidates[1] / "photos.db"));

  // A real upload proves the chosen library can be written, and its stored file path lies under
  // the second candidate.
  auto photo = testing::make_image("png", 40, 30);
  const auto stored = app.call(
      "upload_photo",
      {{"request", {{"original_name", "p.png"}, {"data", base64::encode(photo)}, {"format", "png"}}}});
  ASSERT_TRUE(IsOk(stored));
  EXPECT_TRUE(stored->at("file_path").get<std::string>().starts_with(candidates[1].string()));
}

// The second call builds and announces a database at the new location, but the first database
// stays the one in use.
TEST(InitPhotoDatabase, ALaterCallKeepsTheFirstDatabase) {
  TempXdg xdg;
  TestApp app;
  {
    CapturedStream quiet;
    ASSERT_TRUE(IsOk(app.call("init_photo_database")));
  }
  const fs::path first = xdg.data_dir() / "photos.db";
  // The variable is changed after the first initialisation, so only the second call sees the new
  // location.
  const ScopedVariable elsewhere("XDG_DATA_HOME", (xdg.root() / "elsewhere").string());
  CapturedStream output;
  ASSERT_TRUE(IsOk(app.call("init_photo_database")));
  const fs::path second = xdg.root() / "elsewhere" / "com.velmora.app" / "photos.db";
  EXPECT_EQ(output.text(), "Initializing photo database at: " + second.string() +
                               "\nPhotos directory: " + second.parent_path().string() +
                               "/photos\nPhoto database initialized successfully\n");
  ASSERT_TRUE(fs::exists(second)) << "the second call builds its own database before dropping it";

  ASSERT_TRUE(IsOk(
      app.call("create_frame_size",
               {{"request",
                 {{"name", "A4"}, {"width_inches", 8.27}, {"height_inches", 11.69}, {"description", ""}}}})));
  // The created frame size lands in the first database (6 + 1 = 7), while the second keeps only
  // its six built-ins.
  EXPECT_EQ(query_count(first, "SELECT COUNT(*) FROM frame_sizes"), 7);
  EXPECT_EQ(query_count(second, "SELECT COUNT(*) FROM frame_sizes"), 6);
}

// Built-ins are matched by name when the app restarts. Existing rows keep their ids, missing ones
// come back with new ids, and renamed ones stay as they are.
TEST(InitPhotoDatabase, ReseedsMissingBuiltInsByNameAndLeavesTheRest) {
  TempXdg xdg;
  const fs::path database = xdg.data_dir() / "photos.db";
  std::string navy_id, cream_id;
  {
    TestApp first_run;
    CapturedStream quiet;
    ASSERT_TRUE(IsOk(first_run.call("init_photo_database")));
    navy_id = query_text(database, "SELECT id FROM mat_boards WHERE name = 'Navy'");
    cream_id = query_text(database, "SELECT id FROM mat_boards WHERE name = 'Cream'");
    const std::string four_by_six =
        query_text(database, "SELECT id FROM frame_sizes WHERE name = '4\u00d76\"'");
    // Renaming the 4×6 size to Postcard removes its built-in name, so the restart reseeds a fresh
    // 4×6 beside it.
    ASSERT_TRUE(IsOk(first_run.call("update_frame_size", {{"request",
                                                           {{"id", four_by_six},
                                                            {"name", "Postcard"},
                                                            {"width_inches", 4},
                                                            {"height_inches", 6},
                                                            {"description", "renamed"}}}})));
  }
  {
    auto connection = photo_db::sqlite::Connection::open(database);
    // Foreign keys must be switched on for this connection, so deleting Cream cascades to its
    // seven widths.
    ASSERT_TRUE(connection->execute("PRAGMA foreign_keys = ON"));
    ASSERT_TRUE(connection->execute("DELETE FROM mat_boards WHERE name = 'Cream'"));
  }
  TestApp restarted;
  CapturedStream quiet;
  ASSERT_TRUE(IsOk(restarted.call("init_photo_database")));
  EXPECT_EQ(query_text(database, "SELECT id FROM mat_boards WHERE name = 'Navy'"), navy_id);
  EXPECT_NE(query_text(database, "SELECT id FROM mat_boards WHERE name = 'Cream'"), cream_id);
  // The reseeded Cream gets all seven widths back, bringing the total to 42 again.
  EXPECT_EQ(query_count(database,
                        "SELECT COUNT(*) FROM mat_board_widths w JOIN mat_boards b ON b.id = w.mat_board_id "
                        "WHERE b.name = 'Cream'"),
            7);
  EXPECT_EQ(query_count(database, "SELECT COUNT(*) FROM mat_board_widths"), 42);
  // Both Postcard and the reseeded 4×6 count as built-ins, giving seven frame sizes in all.
  EXPECT_EQ(query_count(database,
                        "SELECT COUNT(*) FROM frame_sizes WHERE name IN ('Postcard', '4\u00d76\"') AND "
                        "is_custom = 0"),
            2);
  EXPECT_EQ(query_count(database, "SELECT COUNT(*) FROM frame_sizes"), 7);
}

// Uses no init call at all, so every well-formed command must fail on the missing state.
TEST(DatabaseCommands, AnswerNotReadyBeforeInitAndArgumentErrorsFirst) {
  TempXdg xdg;
  TestApp app;
  // These arguments have the right shape, so the only error left for each command is the missing
  // state.
  const Json print = {{"photo_id", "p"}};
  const Json frame = {
      {"id", "f"}, {"name", "n"}, {"width_inches", 1}, {"height_inches", 1}, {"description", ""}};
  const Json board = {
      {"id", "b"}, {"name", "n"}, {"color", "#000000"}, {"thickness_mm", 1}, {"available_widths", {1}}};
  const Json upload = {{"original_name", "a"}, {"data", "YWJj"}, {"format", "jpg"}};
  const std::pair<std::string, Json> calls[] = {
      {"get_all_photos", Json::object()},
      {"upload_photo", {{"request", upload}}},
      {"delete_photo", {{"photoId", "p"}}},
      {"delete_all_photos", Json::object()},
      {"record_photo_selection", {{"photoId", "p"}}},
      {"record_print_operation", {{"request", print}}},
      {"check_thumbnail_file", {{"thumbnailPath", "/tmp"}}},
      {"debug_photo_paths", Json::object()},
      {"import_photo_from_path", {{"filePath", "/tmp/x.jpg"}}},
      {"get_all_frame_sizes", Json::object()},
      {"create_frame_size", {{"request", frame}}},
      {"update_frame_size", {{"request", frame}}},
      {"delete_frame_size", {{"id", "f"}}},
      {"get_all_mat_boards", Json::object()},
      {"create_mat_board", {{"request", board}}},
      {"update_mat_board", {{"request", board}}},
      {"delete_mat_board", {{"id", "b"}}},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_TRUE(IsError(app.call(name, args), "state not managed for field `state` on command `" + name +
                                                  "`. You must call `.manage()` before using this command"));
  }
  // Argument errors come before the state check: these calls fail on their arguments even though
  // nothing is initialised.
  EXPECT_TRUE(
      IsError(app.call("delete_photo", {{"photoId", nullptr}}),
              "invalid args `photoId` for command `delete_photo`: invalid type: null, expected a string"));
  EXPECT_TRUE(
      IsError(app.call("create_frame_size", {{"request", "8x10"}}),
              "invalid args `request` for command `create_frame_size`: invalid type: string \"8x10\", "
              "expected struct FrameSizeCreateRequest"));
  EXPECT_TRUE(
      IsError(app.call("upload_photo"),
              "invalid args `request` for command `upload_photo`: command upload_photo missing required key "
              "request"));
  // A bytes payload cannot provide a named key, so the argument error is reported instead.
  EXPECT_TRUE(
      IsError(app.call_with_bytes("import_photo_from_path"),
              "invalid args `filePath` for command `import_photo_from_path`: command import_photo_from_path "
              "expected a value for key filePath but the IPC call used a bytes payload"));
}

}  // namespace
}  // namespace velmora
