// The photo library's database: one SQLite connection on "photos.db" and the "photos" folder beside
// it, where every stored photo and its thumbnail live. Not thread-safe: its owner (the database
// slot's asynchronous mutex) lets one holder use it at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
  // Stores the bytes as a new photo with its thumbnail and answers the row as read back. A kind of
  // photo the page cannot decode is stored as a PNG or JPEG copy instead, under that format and
  // with that file's size (see web_view_copy.h); every other photo as the bytes it came as. Both
  // files are written in the incoming folder and take their names in the photos folder only once the row
  // is committed, so a process killed on the way leaves nothing half-done behind.
  DbResult<PhotoRecord> add_photo(std::string_view original_name, std::span<const std::uint8_t> data,
                                  std::string_view format);
  DbResult<PhotoRecord> get_photo_by_id(std::string_view id);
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

  std::filesystem::path incoming_dir() const { return photos_dir_ / ".incoming"; }
  DbStatus create_schema();
  DbStatus finish_interrupted_stores();
  DbStatus seed_frame_sizes();
  DbStatus seed_mat_boards();
  bool exists_by_name(std::string_view count_sql, std::string_view name);
  DbStatus insert_mat_widths(std::string_view board_id, std::span<const float> widths);
  DbResult<std::vector<float>> mat_widths_of(std::string_view board_id);
  DbResult<MatBoardRecord> mat_board_with_widths(const sqlite::Statement& row);

  // Declared in this order so that the connection closes first.
  std::filesystem::path photos_dir_;
  std::unique_ptr<sqlite::Connection> connection_;
  // A shared lock on the incoming folder while this database is open: only an open that finds no
  // other holder may clear the folder, since another open database may be writing there.
  UniqueFd incoming_lock_;
};

// Whether a file exists at `path`, as the thumbnail check tells it on standard output.
bool check_thumbnail_file(const std::string& path);

}  // namespace velmora::photo_db
