// Storing photos with their thumbnails, and reading them back.
#include <string>
#include <utility>

#include "photo_db/columns.h"
#include "photo_db/files.h"
#include "photo_db/image_kind.h"
#include "photo_db/intake_budget.h"
#include "photo_db/jpeg_file.h"
#include "photo_db/photo_database.h"
#include "photo_db/preparing_memory.h"
#include "photo_db/sqlite.h"
#include "photo_db/thumbnail.h"
#include "photo_db/web_view_copy.h"
#include "support/file_io.h"
#include "support/memory.h"
#include "support/text.h"
#include "support/times.h"
#include "support/uuid.h"

namespace velmora::photo_db {
namespace {

namespace fs = std::filesystem;

// Binds nine values, in the order commit_photo passes them; the selection and print columns are
// not named, so a new row takes the table's own values for them.
constexpr std::string_view kInsertPhoto = R"(
            INSERT INTO photos (
                id, original_name, file_path, thumbnail_path, file_size,
                upload_time, width, height, format
            ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
            )";
constexpr std::string_view kDeletePhotoById = "DELETE FROM photos WHERE id = ?";
// commit_photo runs this only after photo_of_upload found no photo for the upload, inside the
// transaction that inserts the photo's row.
constexpr std::string_view kNoteUpload =
    "INSERT OR REPLACE INTO upload_imports (upload_name, photo_id) VALUES (?, ?)";
// Undoes the note when the committed photo's files cannot be moved into place, so the upload is
// not counted as taken in.
constexpr std::string_view kForgetUpload = "DELETE FROM upload_imports WHERE upload_name = ?";
constexpr std::string_view kUploadsTakenIn = "SELECT upload_name FROM upload_imports";
// A photo named after the upload (as an import of the upload's file names it) is the one it became.
constexpr std::string_view kAdoptUpload = R"(
            INSERT OR IGNORE INTO upload_imports (upload_name, photo_id)
            VALUES (?, (SELECT id FROM photos WHERE original_name = ? ORDER BY upload_time LIMIT 1))
            )";
// The inner join finds no row for an upload whose photo was deleted, though uploads_taken_in still
// lists it; the column order matches kSelectPhotoById, so photo_from_row reads either.
constexpr std::string_view kPhotoOfUpload = R"(
            SELECT photos.id, original_name, file_path, thumbnail_path, file_size,
                   upload_time, last_selected_time, print_count,
                   last_print_time, print_score, width, height, format
            FROM upload_imports JOIN photos ON photos.id = upload_imports.photo_id
            WHERE upload_imports.upload_name = ?
            )";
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
  // The hint is lowered before the check, so a format of "JPG" is tried as "jpg"; a hint
  // stored_extension refuses falls through to the name, where "Beach.PNG" is tried as "png".
  if (auto extension = stored_extension(ascii_lower(format))) return *extension;
  if (const auto name_extension = extension_of(original_name)) {
    if (auto extension = stored_extension(ascii_lower(*name_extension))) return *extension;
  }
  return std::string(extension_for(sniff_image_kind(data)));
}

// Column indices follow the SELECT lists above: moving or adding a column there means changing
// these indices too.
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
  // The reads' outcome is checked once, after all thirteen columns: any failed read fails the
  // whole row and no record is answered.
  if (auto status = std::move(read).status(); !status) return fail(std::move(status).error());
  return r;
}

DbStatus write_photo(const fs::path& path, std::span<const std::uint8_t> data) {
  // The close is checked as well as the write, so an error that only shows when the file is closed
  // still fails the store as an IO error.
  auto file = OutputFile::create(path);
  if (!file) return fail(PhotoDbError::io(std::move(file).error()));
  if (auto written = file->write_all(data); !written)
    return fail(PhotoDbError::io(std::move(written).error()));
  if (auto closed = file->close(); !closed) return fail(PhotoDbError::io(std::move(closed).error()));
  return {};
}

// Decoding a large photo frees hundreds of megabytes in the arenas of libvips's threads, which the
// allocator keeps for later: they go back to the system once the photo's pixels are all freed.
struct FreedMemoryGivenBack {
  FreedMemoryGivenBack() = default;
  FreedMemoryGivenBack(const FreedMemoryGivenBack&) = delete;
  FreedMemoryGivenBack& operator=(const FreedMemoryGivenBack&) = delete;
  ~FreedMemoryGivenBack() { memory::give_back_free_memory(); }
};

}  // namespace

// The incoming paths are where prepare_photo writes, the other two the names commit_photo renames
// them to; written holds every path that is to go unless commit_photo calls keep().
struct PreparedPhoto::Parts {
  std::string id;
  std::string original_name;
  std::int64_t file_size = 0;
  PixelSize size;
  std::string format;
  fs::path incoming_photo, incoming_thumbnail, photo_path, thumbnail_path;
  UnreferencedFiles written;
};

PreparedPhoto::PreparedPhoto(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
PreparedPhoto::PreparedPhoto(PreparedPhoto&&) noexcept = default;
PreparedPhoto& PreparedPhoto::operator=(PreparedPhoto&&) noexcept = default;
PreparedPhoto::~PreparedPhoto() = default;

DbResult<PreparedPhoto> prepare_photo(const IntakePlace& place, std::string_view original_name,
                                      std::span<const std::uint8_t> data, std::string_view format) {
  const fs::path& photos_dir = place.photos_dir;
  const FreedMemoryGivenBack given_back;  // last out, after the thumbnail and the copy
  // Given back once the thumbnail's and the copy's pixels are freed; only the files remain.
  const IntakeBudget::Permit permit = place.budget->take(memory_to_prepare(data));
  auto parts = std::make_unique<PreparedPhoto::Parts>();
  // A fresh id names both files, so photos prepared at the same time never write to the same
  // incoming names.
  parts->id = new_uuid_v4();
  parts->original_name = std::string(original_name);

  // The thumbnail's pixels are made first, so a photo that does not decode writes nothing.
  auto thumbnail = make_thumbnail(data);
  // A failure here returns before the incoming folder is touched.
  if (!thumbnail) return fail(PhotoDbError::image(std::move(thumbnail).error()));
  // The page reads the stored file whole, so the copy keeps within what it may read.
  auto copy = make_web_view_copy(data, kMaxReadFileSize);
  if (!copy) return fail(PhotoDbError::image(std::move(copy).error()));
  // *copy holds a copy only for a kind the page cannot decode; otherwise the photo is stored as
  // the bytes it came as, and its size and format follow whichever is stored.
  const std::span<const std::uint8_t> photo_bytes =
      *copy ? std::span<const std::uint8_t>((*copy)->bytes) : data;
  // Without a copy the format column keeps the hint as given, while the file's extension comes
  // from choose_extension.
  parts->format = *copy ? (*copy)->format : std::string(format);
  parts->file_size = static_cast<std::int64_t>(photo_bytes.size());
  parts->size = thumbnail->photo;

  const std::string photo_name =
      parts->id + "." + (*copy ? (*copy)->format : choose_extension(original_name, data, format));
  const std::string thumbnail_name = "thum_" + parts->id + ".jpg";
  parts->photo_path = photos_dir / photo_name;
  parts->thumbnail_path = photos_dir / thumbnail_name;

  const fs::path incoming = incoming_dir_of(photos_dir);
  std::error_code error;
  // An incoming folder that already exists sets no error; only a real failure to create it does.
  fs::create_directory(incoming, error);
  if (error) return fail(PhotoDbError::io(error.message()));
  parts->incoming_photo = incoming / photo_name;
  parts->incoming_thumbnail = incoming / thumbnail_name;
  // Listed before it is written, so a file left partly written by a failed write is removed with
  // the prepared photo too.
  parts->written.add(parts->incoming_photo);
  if (auto written_photo = write_photo(parts->incoming_photo, photo_bytes); !written_photo)
    return fail(std::move(written_photo).error());
  parts->written.add(parts->incoming_thumbnail);
  if (auto stored = write_rgb_jpeg(parts->incoming_thumbnail, thumbnail->rgb, thumbnail->size.width,
                                   thumbnail->size.height);
      !stored) {
    return fail(std::move(stored).error());
  }
  return PreparedPhoto(std::move(parts));
}

DbResult<PhotoRecord> PhotoDatabase::add_photo(std::string_view original_name,
                                               std::span<const std::uint8_t> data, std::string_view format) {
  auto prepared = prepare_photo(intake_place(), original_name, data, format);
  if (!prepared) return fail(std::move(prepared).error());
  return commit_photo(std::move(*prepared));
}

DbResult<PhotoRecord> PhotoDatabase::commit_photo(PreparedPhoto prepared,
                                                  std::optional<std::string_view> upload) {
  // A reference into the parts that `prepared` owns, so its files are removed when `prepared` goes
  // unless keep() is reached.
  auto& photo = *prepared.parts_;
  if (upload) {
    auto taken_in = photo_of_upload(*upload);
    if (!taken_in) return fail(std::move(taken_in).error());
    // An upload already taken in answers its existing photo; returning drops `prepared`, and its
    // freshly written files go with it.
    if (*taken_in) return std::move(**taken_in);
  }
  const std::string photo_text = path_text(photo.photo_path),
                    thumbnail_text = path_text(photo.thumbnail_path);
  {
    // A return before the commit below leaves neither the row nor the upload's note stored.
    auto transaction = sqlite::Transaction::begin(*connection_);
    if (!transaction) return fail(std::move(transaction).error());
    auto inserted =
        connection_->execute(kInsertPhoto, {photo.id, photo.original_name, photo_text, thumbnail_text,
                                            photo.file_size, to_rfc3339(utc_now(), UtcSuffix::kNumericOffset),
                                            static_cast<std::int64_t>(photo.size.width),
                                            static_cast<std::int64_t>(photo.size.height), photo.format});
    if (!inserted) return fail(std::move(inserted).error());
    if (upload) {
      if (auto noted = connection_->execute(kNoteUpload, {*upload, photo.id}); !noted)
        return fail(std::move(noted).error());
    }
    if (auto committed = transaction->commit(); !committed) return fail(std::move(committed).error());
  }

  // The row is committed; should the process end before both files are in place, the next open
  // finishes the move.
  photo.written.add(photo.photo_path);
  // The final names are listed too: should the thumbnail's rename fail after the photo's
  // succeeded, the photo already moved into the photos folder is removed as well.
  photo.written.add(photo.thumbnail_path);
  for (const auto& [from, to] : {std::pair{&photo.incoming_photo, &photo.photo_path},
                                 {&photo.incoming_thumbnail, &photo.thumbnail_path}}) {
    if (auto moved = rename_file(*from, *to); !moved) {
      // The upload was not taken in after all: a later start tries again.
      if (upload) (void)connection_->execute(kForgetUpload, {*upload});
      (void)connection_->execute(kDeletePhotoById, {photo.id});
      // The row's and the note's deletions each run on their own, outside any transaction, and
      // their outcomes are ignored; the caller gets the rename's IO error.
      return fail(PhotoDbError::io(std::move(moved).error()));
    }
  }
  // From here the files stay: the committed row refers to them.
  photo.written.keep();
  // Read back rather than built from the parts, so the answer carries the values the table gave
  // the columns the insert left out.
  return get_photo_by_id(photo.id);
}

// The photo of the query's one row, or none when it finds no row.
DbResult<std::optional<PhotoRecord>> PhotoDatabase::optional_photo(std::string_view query,
                                                                   std::string_view key) {
  // Steps once: only the first row is read, and a query with no row answers none rather than an
  // error.
  auto rows = connection_->prepare(query, {key});
  if (!rows) return fail(std::move(rows).error());
  auto found = rows->step();
  if (!found) return fail(std::move(found).error());
  if (!*found) return std::optional<PhotoRecord>();
  auto photo = photo_from_row(*rows);
  if (!photo) return fail(std::move(photo).error());
  return std::optional<PhotoRecord>(std::move(*photo));
}

DbResult<std::optional<PhotoRecord>> PhotoDatabase::photo_of_upload(std::string_view upload) {
  return optional_photo(kPhotoOfUpload, upload);
}

DbResult<std::set<std::string>> PhotoDatabase::uploads_taken_in() {
  auto rows = connection_->prepare(kUploadsTakenIn);
  if (!rows) return fail(std::move(rows).error());
  std::set<std::string> uploads;
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) return uploads;
    auto name = rows->text(0);
    if (!name) return fail(std::move(name).error());
    uploads.insert(std::move(*name));
  }
}

// One transaction notes every upload, so a failure stores none and leaves adopts_earlier_uploads_
// set for another try. For uploads "a.jpg" and "b.jpg" with a photo originally named "a.jpg", a
// gets that photo's id (the earliest if several) and b a NULL photo id.
DbStatus PhotoDatabase::adopt_earlier_uploads(const std::vector<std::string>& uploads) {
  auto transaction = sqlite::Transaction::begin(*connection_);
  if (!transaction) return fail(std::move(transaction).error());
  for (const auto& upload : uploads) {
    if (auto adopted = connection_->execute(kAdoptUpload, {upload, upload}); !adopted) return adopted;
  }
  if (auto committed = transaction->commit(); !committed) return committed;
  adopts_earlier_uploads_ = false;
  return {};
}

DbResult<std::optional<PhotoRecord>> PhotoDatabase::find_photo(std::string_view id) {
  return optional_photo(kSelectPhotoById, id);
}

// Unlike find_photo, an id with no row fails here, through query_row, as a database error.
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
  // Both totals come from the rows just read; total_size adds the stored files' sizes, which for a
  // copied photo is the copy's size.
  library.total_count = static_cast<std::int64_t>(library.photos.size());
  for (const auto& photo : library.photos) library.total_size += photo.file_size;
  return library;
}

}  // namespace velmora::photo_db
