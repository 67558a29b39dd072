// The photo library's database: one SQLite connection on "photos.db" and the "photos" folder beside
// it, where every stored photo and its thumbnail live. Not thread-safe: its owner (the database
// slot's asynchronous mutex) lets one holder use it at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "photo_db/photo_db_error.h"
#include "photo_db/records.h"
#include "support/unique_fd.h"

namespace velmora::photo_db {

// The SQLite wrappers stay inside the library: nothing outside it sees SQLite.
namespace sqlite {
class Connection;
class Statement;
}  // namespace sqlite

class IntakeBudget;

// Where photos are prepared for a library without its database: its photos folder, and the budget
// of memory that all the photos prepared for it at the same time share.
struct IntakePlace {
  std::filesystem::path photos_dir;
  std::shared_ptr<IntakeBudget> budget;
};

// A photo made ready to be stored: decoded, with its stored file and its thumbnail written in the
// incoming folder of its library under their final names. Making one touches nothing but those
// fresh files, never the database, so several are made at once without the database's lock; its
// files go with it unless it is committed.
class PreparedPhoto {
 public:
  PreparedPhoto(PreparedPhoto&&) noexcept;
  PreparedPhoto& operator=(PreparedPhoto&&) noexcept;
  PreparedPhoto(const PreparedPhoto&) = delete;
  PreparedPhoto& operator=(const PreparedPhoto&) = delete;
  ~PreparedPhoto();

 private:
  friend class PhotoDatabase;
  friend DbResult<PreparedPhoto> prepare_photo(const IntakePlace& place, std::string_view original_name,
                                               std::span<const std::uint8_t> data, std::string_view format);
  struct Parts;
  explicit PreparedPhoto(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// The first step of storing a photo in the library of `place`: decodes the bytes and writes the
// photo's two files into its incoming folder. It first waits for its share of the place's budget,
// as much as its header says decoding it will hold. A kind of photo the page cannot decode gets a
// PNG or JPEG copy instead, under that format and with that file's size (see web_view_copy.h);
// every other photo keeps the bytes it came as.
DbResult<PreparedPhoto> prepare_photo(const IntakePlace& place, std::string_view original_name,
                                      std::span<const std::uint8_t> data, std::string_view format);

class PhotoDatabase {
 public:
  PhotoDatabase(PhotoDatabase&&) noexcept;
  PhotoDatabase& operator=(PhotoDatabase&&) noexcept;
  PhotoDatabase(const PhotoDatabase&) = delete;
  PhotoDatabase& operator=(const PhotoDatabase&) = delete;
  ~PhotoDatabase();

  // Opens or creates the database, creates the photos folder, the schema and any missing built-in
  // frame sizes and mat boards (checked by name), and finishes or removes what a process that ended
  // while storing a photo left in the incoming folder.
  static DbResult<PhotoDatabase> open(const std::filesystem::path& database_file,
                                      const std::filesystem::path& photos_dir);

  // The photo store.
  const std::filesystem::path& photos_dir() const { return photos_dir_; }
  IntakePlace intake_place() const { return {photos_dir_, intake_budget_}; }
  // Stores the bytes as a new photo with its thumbnail (prepare_photo, then commit_photo) and
  // answers the row as read back.
  DbResult<PhotoRecord> add_photo(std::string_view original_name, std::span<const std::uint8_t> data,
                                  std::string_view format);
  // Inserts the prepared photo's row, and only then do its files take their names in the photos
  // folder, so a process killed on the way leaves nothing half-done behind; the upload time is
  // that of the row. A photo made from a file that the upload server received names that upload
  // (its file name in the upload folder), which the library keeps in the same transaction as the
  // row: an upload it has already taken in answers the photo it became, and the prepared files go.
  DbResult<PhotoRecord> commit_photo(PreparedPhoto prepared,
                                     std::optional<std::string_view> upload = std::nullopt);
  // The photo that an upload became, while it is in the library.
  DbResult<std::optional<PhotoRecord>> photo_of_upload(std::string_view upload);
  // Every upload the library has taken in, whether or not its photo is still there: the next
  // start never brings back a photo the operator removed.
  DbResult<std::set<std::string>> uploads_taken_in();
  // A library kept before uploads were noted takes the uploads in the folder as taken in once:
  // those whose name a photo carries as that photo's, the others as removed. Whether this
  // database still has to, and then noting them.
  bool adopts_earlier_uploads() const { return adopts_earlier_uploads_; }
  DbStatus adopt_earlier_uploads(const std::vector<std::string>& uploads);
  DbResult<PhotoRecord> get_photo_by_id(std::string_view id);
  // The same, with none for an id the library does not hold, which is no failure of the database.
  DbResult<std::optional<PhotoRecord>> find_photo(std::string_view id);
  DbResult<PhotoLibrary> get_all_photos();

  // Upkeep of the library. File removals that fail are warned about on standard error and skipped.
  DbStatus delete_photo(std::string_view id);
  // The number of photo files removed.
  DbResult<std::uint32_t> delete_all_photos();
  DbStatus record_photo_selection(std::string_view id);
  DbStatus record_print_operation(const PrintRecordRequest& request);
  // One line per photo, newest first, telling whether its thumbnail and its file exist.
  DbResult<std::vector<std::string>> debug_photo_paths();

  // The frame-size catalogue.
  DbResult<std::vector<FrameSizeRecord>> get_all_frame_sizes();
  DbResult<FrameSizeRecord> create_frame_size(const FrameSizeCreateRequest& request);
  DbResult<FrameSizeRecord> update_frame_size(const FrameSizeUpdateRequest& request);
  DbStatus delete_frame_size(std::string_view id);

  // The mat-board catalogue. Creating and updating a board are all-or-nothing.
  DbResult<std::vector<MatBoardRecord>> get_all_mat_boards();
  DbResult<MatBoardRecord> create_mat_board(const MatBoardCreateRequest& request);
  DbResult<MatBoardRecord> update_mat_board(const MatBoardUpdateRequest& request);
  DbStatus delete_mat_board(std::string_view id);

 private:
  PhotoDatabase(sqlite::Connection connection, std::filesystem::path photos_dir);

  DbStatus create_schema();
  DbStatus finish_interrupted_stores();
  DbStatus seed_frame_sizes();
  DbStatus seed_mat_boards();
  bool exists_by_name(std::string_view count_sql, std::string_view name);
  DbResult<std::optional<PhotoRecord>> optional_photo(std::string_view query, std::string_view key);
  DbStatus insert_mat_widths(std::string_view board_id, std::span<const float> widths);
  DbResult<std::vector<float>> mat_widths_of(std::string_view board_id);
  DbResult<MatBoardRecord> mat_board_with_widths(const sqlite::Statement& row);

  // Declared in this order so that the connection closes first.
  std::filesystem::path photos_dir_;
  std::unique_ptr<sqlite::Connection> connection_;
  // A shared lock on the incoming folder while this database is open: only an open that finds no
  // other holder may clear the folder, since another open database may be writing there.
  UniqueFd incoming_lock_;
  bool adopts_earlier_uploads_ = false;
  std::shared_ptr<IntakeBudget> intake_budget_;
};

// Whether a file exists at `path`, as the thumbnail check tells it on standard output.
bool check_thumbnail_file(const std::string& path);

}  // namespace velmora::photo_db
