// Storing photos with their thumbnails, and reading them back.
#include <string>
#include <utility>

#include "photo_db/columns.h"
#include "photo_db/files.h"
#include "photo_db/image_kind.h"
#include "photo_db/jpeg_file.h"
#include "photo_db/photo_database.h"
#include "photo_db/sqlite.h"
#include "photo_db/thumbnail.h"
#include "photo_db/web_view_copy.h"
#include "support/file_io.h"
#include "support/text.h"
#include "support/times.h"
#include "support/uuid.h"

namespace velmora::photo_db {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInsertPhoto = R"(
            INSERT INTO photos (
                id, original_name, file_path, thumbnail_path, file_size,
                upload_time, width, height, format
            ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
            )";
constexpr std::string_view kDeletePhotoById = "DELETE FROM photos WHERE id = ?";
constexpr std::string_view kSelectPhotoById = R"(
            SELECT id, original_name, file_path, thumbnail_path, file_size,
                   upload_time, last_selected_time, print_count,
                   last_print_time, print_score, width, height, format
            FROM photos WHERE id = ?
            )";
constexpr std::string_view kSelectAllPhotos = R"(
            SELECT id, original_name, file_path, thumbnail_path, file_size,
                   upload_time, last_selected_time, print_count,
                   last_print_time, print_score, width, height, format
            FROM photos
            ORDER BY upload_time DESC
            )";

// The format hint when it names an accepted extension, else the original name's extension, else
// the kind the bytes show.
std::string choose_extension(std::string_view original_name, std::span<const std::uint8_t> data,
                             std::string_view format) {
  if (auto extension = stored_extension(ascii_lower(format))) return *extension;
  if (const auto name_extension = extension_of(original_name)) {
    if (auto extension = stored_extension(ascii_lower(*name_extension))) return *extension;
  }
  return std::string(extension_for(sniff_image_kind(data)));
}

DbResult<PhotoRecord> photo_from_row(const sqlite::Statement& row) {
  PhotoRecord r;
  RowReader read;
  read(row.text(0), r.id)(row.text(1), r.original_name)(row.text(2), r.file_path)(row.text(3),
                                                                                  r.thumbnail_path);
  read(row.int64(4), r.file_size)(time_column(row, 5), r.upload_time)(optional_time_column(row, 6),
                                                                      r.last_selected_time);
  read(row.int32(7), r.print_count)(optional_time_column(row, 8), r.last_print_time);
  read(row.optional_int32(9), r.print_score)(row.optional_int32(10), r.width)(row.optional_int32(11),
                                                                              r.height);
  read(row.text(12), r.format);
  if (auto status = std::move(read).status(); !status) return fail(std::move(status).error());
  return r;
}

DbStatus write_photo(const fs::path& path, std::span<const std::uint8_t> data) {
  auto file = OutputFile::create(path);
  if (!file) return fail(PhotoDbError::io(std::move(file).error()));
  if (auto written = file->write_all(data); !written)
    return fail(PhotoDbError::io(std::move(written).error()));
  if (auto closed = file->close(); !closed) return fail(PhotoDbError::io(std::move(closed).error()));
  return {};
}

}  // namespace

DbResult<PhotoRecord> PhotoDatabase::add_photo(std::string_view original_name,
                                               std::span<const std::uint8_t> data, std::string_view format) {
  const std::string id = new_uuid_v4();
  const UtcTime upload_time = utc_now();

  // The thumbnail's pixels are made first, so a photo that does not decode writes nothing.
  auto thumbnail = make_thumbnail(data);
  if (!thumbnail) return fail(PhotoDbError::image(std::move(thumbnail).error()));
  // The page reads the stored file whole, so the copy keeps within what it may read.
  auto copy = make_web_view_copy(data, kMaxReadFileSize);
  if (!copy) return fail(PhotoDbError::image(std::move(copy).error()));
  const std::span<const std::uint8_t> photo_bytes =
      *copy ? std::span<const std::uint8_t>((*copy)->bytes) : data;
  const std::string stored_format = *copy ? (*copy)->format : std::string(format);

  const std::string photo_name =
      id + "." + (*copy ? (*copy)->format : choose_extension(original_name, data, format));
  const std::string thumbnail_name = "thum_" + id + ".jpg";
  const fs::path photo_path = photos_dir_ / photo_name, thumbnail_path = photos_dir_ / thumbnail_name;

  std::error_code error;
  fs::create_directory(incoming_dir(), error);
  if (error) return fail(PhotoDbError::io(error.message()));
  const fs::path incoming_photo = incoming_dir() / photo_name,
                 incoming_thumbnail = incoming_dir() / thumbnail_name;
  UnreferencedFiles written;
  written.add(incoming_photo);
  if (auto written_photo = write_photo(incoming_photo, photo_bytes); !written_photo)
    return fail(std::move(written_photo).error());
  written.add(incoming_thumbnail);
  if (auto stored =
          write_rgb_jpeg(incoming_thumbnail, thumbnail->rgb, thumbnail->size.width, thumbnail->size.height);
      !stored) {
    return fail(std::move(stored).error());
  }

  const std::string photo_text = path_text(photo_path), thumbnail_text = path_text(thumbnail_path);
  auto inserted = connection_->execute(
      kInsertPhoto,
      {id, original_name, photo_text, thumbnail_text, static_cast<std::int64_t>(photo_bytes.size()),
       to_rfc3339(upload_time, UtcSuffix::kNumericOffset), static_cast<std::int64_t>(thumbnail->photo.width),
       static_cast<std::int64_t>(thumbnail->photo.height), stored_format});
  if (!inserted) return fail(std::move(inserted).error());

  // The row is committed; should the process end before both files are in place, the next open
  // finishes the move.
  written.add(photo_path);
  written.add(thumbnail_path);
  for (const auto& [from, to] :
       {std::pair{&incoming_photo, &photo_path}, {&incoming_thumbnail, &thumbnail_path}}) {
    if (auto moved = rename_file(*from, *to); !moved) {
      (void)connection_->execute(kDeletePhotoById, {id});
      return fail(PhotoDbError::io(std::move(moved).error()));
    }
  }
  written.keep();
  return get_photo_by_id(id);
}

DbResult<PhotoRecord> PhotoDatabase::get_photo_by_id(std::string_view id) {
  auto row = connection_->query_row(kSelectPhotoById, {id});
  if (!row) return fail(std::move(row).error());
  return photo_from_row(*row);
}

DbResult<PhotoLibrary> PhotoDatabase::get_all_photos() {
  auto rows = connection_->prepare(kSelectAllPhotos);
  if (!rows) return fail(std::move(rows).error());
  auto photos = collect_rows<PhotoRecord>(*rows, photo_from_row);
  if (!photos) return fail(std::move(photos).error());
  PhotoLibrary library{.photos = std::move(*photos)};
  library.total_count = static_cast<std::int64_t>(library.photos.size());
  for (const auto& photo : library.photos) library.total_size += photo.file_size;
  return library;
}

}  // namespace velmora::photo_db
