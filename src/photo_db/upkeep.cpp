// Upkeep of the photo library: deleting photos, stamping selections and prints, and reports on the
// files behind the rows.
#include <string>

#include "photo_db/files.h"
#include "photo_db/photo_database.h"
#include "photo_db/sqlite.h"
#include "support/log.h"
#include "support/times.h"

namespace velmora::photo_db {
namespace {

constexpr std::string_view kDeletePhoto = "DELETE FROM photos WHERE id = ?";
constexpr std::string_view kDeleteAllPhotos = "DELETE FROM photos";
constexpr std::string_view kRecordSelection =
    "UPDATE photos SET last_selected_time = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
// The score is bound twice, first as text compared with 'NULL' and then as the stored value. With
// no score the text is "NULL", so the CASE keeps the old print_score, and print_count still rises
// by one.
constexpr std::string_view kRecordPrint =
    "UPDATE photos SET print_count = print_count + 1, last_print_time = ?, "
    "print_score = CASE WHEN ? = 'NULL' THEN print_score ELSE ? END, updated_at = CURRENT_TIMESTAMP WHERE id "
    "= ?";

// Removes the file, or warns on standard error with `what` naming it; whether it was removed.
bool remove_or_warn(const std::string& path, std::string_view what) {
  const auto removed = remove_file(path);
  if (!removed)
    log::err("Warning: Failed to delete " + std::string(what) + " " + log::escaped(path) + ": " +
             log::escaped(removed.error()));
  return removed.ok();
}

const char* truth(bool value) {
  return value ? "true" : "false";
}

std::string now_text() {
  return to_rfc3339(utc_now(), UtcSuffix::kNumericOffset);
}

}  // namespace

DbStatus PhotoDatabase::delete_photo(std::string_view id) {
  // The row is fetched first for its paths; if the lookup fails, no file and no row is touched.
  auto photo = get_photo_by_id(id);
  if (!photo) return fail(std::move(photo).error());
  // A file that cannot be removed only causes a warning, and the row is deleted anyway.
  remove_or_warn(photo->file_path, "file");
  remove_or_warn(photo->thumbnail_path, "thumbnail");
  return connection_->execute(kDeletePhoto, {id});
}

DbResult<std::uint32_t> PhotoDatabase::delete_all_photos() {
  auto library = get_all_photos();
  if (!library) return fail(std::move(library).error());
  // Counts only photo files removed; thumbnails are not counted.
  std::uint32_t removed = 0;
  for (const auto& photo : library->photos) {
    if (remove_or_warn(photo.file_path, "file")) ++removed;
    remove_or_warn(photo.thumbnail_path, "thumbnail");
  }
  // If this fails, the files removed above are already gone, but their rows remain.
  if (auto deleted = connection_->execute(kDeleteAllPhotos); !deleted)
    return fail(std::move(deleted).error());
  return removed;
}

DbStatus PhotoDatabase::record_photo_selection(std::string_view id) {
  // Nothing checks whether a row matched, so an unknown id updates nothing and still succeeds.
  return connection_->execute(kRecordSelection, {now_text(), id});
}

DbStatus PhotoDatabase::record_print_operation(const PrintRecordRequest& request) {
  // With score 7 this binds "7" and 7; with no score it binds "NULL" and NULL.
  const std::string score_text = request.score ? std::to_string(*request.score) : "NULL";
  const sqlite::Value score =
      request.score ? sqlite::Value(static_cast<std::int64_t>(*request.score)) : sqlite::Value(nullptr);
  return connection_->execute(kRecordPrint, {now_text(), score_text, score, request.photo_id});
}

DbResult<std::vector<std::string>> PhotoDatabase::debug_photo_paths() {
  auto library = get_all_photos();
  if (!library) return fail(std::move(library).error());
  std::vector<std::string> lines;
  lines.reserve(library->photos.size());
  for (const auto& photo : library->photos) {
    // A file counts as existing when file_size_of returns a size.
    lines.push_back("Photo: " + photo.original_name + ", thumbnail: " + photo.thumbnail_path + " (exists: " +
                    truth(file_size_of(photo.thumbnail_path).has_value()) + "), file: " + photo.file_path +
                    " (exists: " + truth(file_size_of(photo.file_path).has_value()) + ")");
  }
  return lines;
}

// Writes the result to standard output and returns whether the size could be read.
bool check_thumbnail_file(const std::string& path) {
  const auto size = file_size_of(path);
  const std::string metadata = size ? "size: " + std::to_string(*size) + " bytes" : "file does not exist";
  log::out("Thumbnail check - path: " + log::escaped(path) + ", exists: " + truth(size.has_value()) +
           ", metadata: " + metadata);
  return size.has_value();
}

}  // namespace velmora::photo_db
