// Opening the database: its schema and the built-in frame sizes and mat boards.
#include "photo_db/photo_database.h"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <cerrno>
#include <string>

#include "photo_db/files.h"
#include "photo_db/intake_budget.h"
#include "photo_db/sqlite.h"
#include "support/text.h"
#include "support/uuid.h"

namespace velmora::photo_db {
namespace {

namespace fs = std::filesystem;

// The statements keep their layout: SQLite stores each table's and index's text in its schema.
constexpr std::array<std::string_view, 16> kSchema = {
    "PRAGMA foreign_keys = ON",
    R"(
            CREATE TABLE IF NOT EXISTS photos (
                id TEXT PRIMARY KEY,
                original_name TEXT NOT NULL,
                file_path TEXT NOT NULL UNIQUE,
                thumbnail_path TEXT NOT NULL UNIQUE,
                file_size INTEGER NOT NULL,
                upload_time TEXT NOT NULL,
                last_selected_time TEXT,
                print_count INTEGER DEFAULT 0,
                last_print_time TEXT,
                print_score INTEGER,
                width INTEGER,
                height INTEGER,
                format TEXT NOT NULL,
                created_at TEXT DEFAULT CURRENT_TIMESTAMP,
                updated_at TEXT DEFAULT CURRENT_TIMESTAMP
            )
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_photos_upload_time
            ON photos(upload_time)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_photos_last_selected
            ON photos(last_selected_time)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_photos_print_count
            ON photos(print_count)
            )",
    R"(
            CREATE TABLE IF NOT EXISTS frame_sizes (
                id TEXT PRIMARY KEY,
                name TEXT NOT NULL UNIQUE,
                width_inches REAL NOT NULL,
                height_inches REAL NOT NULL,
                width_mm REAL NOT NULL,
                height_mm REAL NOT NULL,
                description TEXT NOT NULL,
                is_custom BOOLEAN DEFAULT 0,
                created_at TEXT DEFAULT CURRENT_TIMESTAMP,
                updated_at TEXT DEFAULT CURRENT_TIMESTAMP
            )
            )",
    R"(
            CREATE TABLE IF NOT EXISTS mat_boards (
                id TEXT PRIMARY KEY,
                name TEXT NOT NULL UNIQUE,
                color TEXT NOT NULL,
                thickness_mm REAL NOT NULL,
                is_custom BOOLEAN DEFAULT 0,
                created_at TEXT DEFAULT CURRENT_TIMESTAMP,
                updated_at TEXT DEFAULT CURRENT_TIMESTAMP
            )
            )",
    R"(
            CREATE TABLE IF NOT EXISTS mat_board_widths (
                id TEXT PRIMARY KEY,
                mat_board_id TEXT NOT NULL,
                width_inches REAL NOT NULL,
                created_at TEXT DEFAULT CURRENT_TIMESTAMP,
                FOREIGN KEY (mat_board_id) REFERENCES mat_boards(id) ON DELETE CASCADE,
                UNIQUE(mat_board_id, width_inches)
            )
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_frame_sizes_name
            ON frame_sizes(name)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_frame_sizes_is_custom
            ON frame_sizes(is_custom)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_mat_boards_name
            ON mat_boards(name)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_mat_boards_is_custom
            ON mat_boards(is_custom)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_mat_board_widths_mat_board_id
            ON mat_board_widths(mat_board_id)
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_mat_board_widths_width
            ON mat_board_widths(width_inches)
            )",
    // The files of the upload folder that the library has taken in, each once: the photo it
    // became, or none once the operator removed it.
    R"(
            CREATE TABLE IF NOT EXISTS upload_imports (
                upload_name TEXT PRIMARY KEY,
                photo_id TEXT REFERENCES photos(id) ON DELETE SET NULL,
                created_at TEXT DEFAULT CURRENT_TIMESTAMP
            )
            )",
    R"(
            CREATE INDEX IF NOT EXISTS idx_upload_imports_photo_id
            ON upload_imports(photo_id)
            )",
};

// One built-in frame size as seeded into frame_sizes. Each row's millimetres are its inches times
// 25.4, e.g. 8.5 in gives 215.9 mm and 16 in gives 406.4 mm.
struct BuiltInFrameSize {
  std::string_view name;  // width × height and a straight double quote as the inch mark
  double width_inches, height_inches, width_mm, height_mm;
  std::string_view description;
};

// Names are the keys seeding matches by, so renaming an entry here adds a new row at the next
// start rather than updating the old one.
constexpr std::array<BuiltInFrameSize, 6> kBuiltInFrameSizes = {{
    {"4\u00d76\"", 4, 6, 101.6, 152.4, "Standard photo size"},
    {"5\u00d77\"", 5, 7, 127.0, 177.8, "Popular portrait size"},
    {"8\u00d710\"", 8, 10, 203.2, 254.0, "Large portrait"},
    {"8.5\u00d711\"", 8.5, 11, 215.9, 279.4, "Letter size"},
    {"11\u00d714\"", 11, 14, 279.4, 355.6, "Large frame"},
    {"16\u00d720\"", 16, 20, 406.4, 508.0, "Extra large frame"},
}};

struct BuiltInMatBoard {
  std::string_view name, color;
};

// Boards are matched by name at each start in the same way, so a colour edited here does not reach
// a board already stored.
constexpr std::array<BuiltInMatBoard, 6> kBuiltInMatBoards = {{
    {"White", "#ffffff"},
    {"Cream", "#f5f5dc"},
    {"Black", "#2c2c2c"},
    {"Gray", "#808080"},
    {"Beige", "#f5deb3"},
    {"Navy", "#000080"},
}};
constexpr double kBuiltInMatThicknessMm = 1.5;
// Each value is a binary fraction (0.375 is 3/8), so it is held exactly as a float and as SQLite's
// REAL, and UNIQUE(mat_board_id, width_inches) compares the exact values.
constexpr std::array<float, 7> kBuiltInMatWidths = {0.375f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// Asked before the schema runs, because the schema itself creates this table.
constexpr std::string_view kCountUploadTable =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'upload_imports'";
// Counts all photos; used only when upload_imports has just been created.
constexpr std::string_view kCountPhotos = "SELECT COUNT(*) FROM photos";
constexpr std::string_view kCountFrameSizesByName = "SELECT COUNT(*) FROM frame_sizes WHERE name = ?";
constexpr std::string_view kCountMatBoardsByName = "SELECT COUNT(*) FROM mat_boards WHERE name = ?";
// The same path is bound to both parameters, because a waiting file may be either a photo's image
// or its thumbnail.
constexpr std::string_view kCountPhotosWithFile =
    "SELECT COUNT(*) FROM photos WHERE file_path = ? OR thumbnail_path = ?";
constexpr std::string_view kSeedFrameSize = R"(
                    INSERT INTO frame_sizes (id, name, width_inches, height_inches, width_mm, height_mm, description, is_custom)
                    VALUES (?, ?, ?, ?, ?, ?, ?, 0)
                    )";
constexpr std::string_view kSeedMatBoard = R"(
                    INSERT INTO mat_boards (id, name, color, thickness_mm, is_custom)
                    VALUES (?, ?, ?, ?, 0)
                    )";

}  // namespace

// The connection lives behind a unique_ptr, so its address stays the same when the PhotoDatabase
// is moved. Each database gets its own IntakeBudget of the default size.
PhotoDatabase::PhotoDatabase(sqlite::Connection connection, std::filesystem::path photos_dir)
    : photos_dir_(std::move(photos_dir)),
      connection_(std::make_unique<sqlite::Connection>(std::move(connection))),
      intake_budget_(IntakeBudget::create()) {}
PhotoDatabase::PhotoDatabase(PhotoDatabase&&) noexcept = default;
PhotoDatabase& PhotoDatabase::operator=(PhotoDatabase&&) noexcept = default;
PhotoDatabase::~PhotoDatabase() = default;

DbResult<PhotoDatabase> PhotoDatabase::open(const fs::path& database_file, const fs::path& photos_dir) {
  auto connection = sqlite::Connection::open(database_file);
  if (!connection) return fail(std::move(connection).error());
  std::error_code error;
  // A folder that already exists is not an error here; only a real failure sets error.
  fs::create_directories(photos_dir, error);
  if (error) return fail(PhotoDbError::io(error.message()));

  PhotoDatabase database(std::move(*connection), photos_dir);
  // Order matters: the tables must exist before seeding, and the interrupted-store step queries
  // photos. The first step that fails ends the open, and its error is returned.
  for (const auto step : {&PhotoDatabase::create_schema, &PhotoDatabase::seed_frame_sizes,
                          &PhotoDatabase::seed_mat_boards, &PhotoDatabase::finish_interrupted_stores}) {
    if (auto done = (database.*step)(); !done) return fail(std::move(done).error());
  }
  return database;
}

DbStatus PhotoDatabase::create_schema() {
  auto noted_before = connection_->query_row(kCountUploadTable);
  if (!noted_before) return fail(std::move(noted_before).error());
  const auto had_upload_table = noted_before->int64(0);
  if (!had_upload_table) return fail(had_upload_table.error());
  for (const auto statement : kSchema) {
    if (auto done = connection_->execute(statement); !done) return done;
  }
  // A table created just now in a database that already held photos marks an older library. For
  // example, 12 photos and no upload_imports sets adopts_earlier_uploads_, while a new file with 0
  // photos leaves it unset.
  if (*had_upload_table == 0) {
    auto photos = connection_->query_row(kCountPhotos);
    if (!photos) return fail(std::move(photos).error());
    const auto count = photos->int64(0);
    if (!count) return fail(count.error());
    adopts_earlier_uploads_ = *count > 0;
  }
  return {};
}

// A stored photo's files wait in the incoming folder until its row is committed. One left there
// whose row exists was cut off between the commit and the renaming and takes its place now; one
// without a row belongs to a photo that was never stored and goes.
DbStatus PhotoDatabase::finish_interrupted_stores() {
  // The incoming folder is created when absent, so the directory can always be opened for the
  // lock.
  const fs::path incoming = incoming_dir_of(photos_dir_);
  std::error_code error;
  fs::create_directories(incoming, error);
  if (error) return fail(PhotoDbError::io(error.message()));
  // The folder's descriptor serves as a lock held for the life of this database.
  incoming_lock_.reset(::open(incoming.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!incoming_lock_) return fail(PhotoDbError::io(os_error_text(errno)));
  // Only an opener that gets the exclusive lock at once may sort the waiting files. The shared
  // lock taken after the loop is held from then on, so a later opener's non-blocking attempt fails
  // and that opener leaves these files alone.
  const bool alone = ::flock(incoming_lock_.get(), LOCK_EX | LOCK_NB) == 0;
  if (alone) {
    for (const auto& entry : fs::directory_iterator(incoming, error)) {
      // A waiting file keeps its final name, so the row is looked up by the path in the photos
      // folder; for example, .incoming/abc.jpg is checked as photos/abc.jpg.
      const fs::path final_path = photos_dir_ / entry.path().filename();
      const std::string final_text = path_text(final_path);
      auto row = connection_->query_row(kCountPhotosWithFile, {final_text, final_text});
      if (!row) return fail(std::move(row).error());
      auto count = row->int64(0);
      if (!count) return fail(std::move(count).error());
      if (*count > 0) {
        fs::rename(entry.path(), final_path, error);
      } else {
        fs::remove(entry.path(), error);
      }
      // error is shared by the iterator, rename and remove, so it is checked after each entry. The
      // check after the loop catches an iterator that could not open the folder.
      if (error) return fail(PhotoDbError::io(error.message()));
    }
    if (error) return fail(PhotoDbError::io(error.message()));
  }
  ::flock(incoming_lock_.get(), LOCK_SH);
  return {};
}

// A count that cannot be read counts as absent: the insert that follows then reports the fault.
bool PhotoDatabase::exists_by_name(std::string_view count_sql, std::string_view name) {
  // name is bound as the single parameter of count_sql, which must be one of the COUNT(*) queries
  // ending in WHERE name = ?.
  auto row = connection_->query_row(count_sql, {name});
  if (!row) return false;
  const auto count = row->int64(0);
  return count && *count > 0;
}

DbStatus PhotoDatabase::seed_frame_sizes() {
  for (const auto& size : kBuiltInFrameSizes) {
    // Sizes are inserted one at a time outside a transaction. If one fails, those before it stay,
    // and they are found by name and skipped at the next start.
    if (exists_by_name(kCountFrameSizesByName, size.name)) continue;
    // Each row gets a fresh random id; the name, not the id, identifies a built-in size across
    // starts.
    const std::string id = new_uuid_v4();
    auto inserted =
        connection_->execute(kSeedFrameSize, {id, size.name, size.width_inches, size.height_inches,
                                              size.width_mm, size.height_mm, size.description});
    // A failed insert, such as a name clash under the UNIQUE constraint, ends seeding and the
    // open.
    if (!inserted) return inserted;
  }
  return {};
}

// Each board goes in with its widths or not at all: a board left without widths would be found by
// name at every later start and never completed.
DbStatus PhotoDatabase::seed_mat_boards() {
  for (const auto& board : kBuiltInMatBoards) {
    if (exists_by_name(kCountMatBoardsByName, board.name)) continue;
    // Each board has its own transaction, so boards completed earlier in the loop stay committed
    // if a later one fails.
    auto transaction = sqlite::Transaction::begin(*connection_);
    if (!transaction) return fail(std::move(transaction).error());
    const std::string id = new_uuid_v4();
    if (auto inserted =
            connection_->execute(kSeedMatBoard, {id, board.name, board.color, kBuiltInMatThicknessMm});
        !inserted) {
      return inserted;
    }
    // insert_mat_widths writes the seven widths under the new board's id, inside the same
    // transaction on this connection.
    if (auto widths = insert_mat_widths(id, kBuiltInMatWidths); !widths) return widths;
    if (auto committed = transaction->commit(); !committed) return committed;
  }
  return {};
}

}  // namespace velmora::photo_db
