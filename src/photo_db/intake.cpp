/*
 * Turns an upload or a file into a PreparedPhoto through prepare_photo, then hands it to
 * PhotoDatabase::commit_photo. The prepare steps need only an IntakePlace, so they can run without
 * the database. A decode or read failure ends the call before anything is prepared, and a failed
 * preparation returns before the database is touched.
 */
#include "photo_db/intake.h"

#include "photo_db/image_kind.h"
#include "support/base64.h"
#include "support/file_io.h"
#include "support/text.h"

namespace velmora::photo_db {
namespace {

std::string original_name_of(const std::filesystem::path& file) {
  const auto name = file.filename();
  // A path ending in a separator has an empty file name, so it is recorded as "unknown".
  if (name.empty() || name == "." || name == "..") return "unknown";
  return path_text(name);
}

// An accepted extension names the format; otherwise the bytes do. Bytes of no known kind keep the
// extension as it stands, or "jpg" for a name without one.
std::string format_of(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  // For example, "IMG.JPG" gives "jpg", and "scan.dat" with PNG bytes gives "png". "x.heic" with a
  // HEIF brand is kOther and so becomes "jpg", while "notes.txt" with unknown bytes stays "txt".
  const auto extension = extension_of(file.native());
  std::string lower = ascii_lower(extension.value_or(""));
  if (is_accepted_extension(lower)) return lower;
  const ImageKind kind = sniff_image_kind(bytes);
  if (kind != ImageKind::kUnknown) return std::string(extension_for(kind));
  return extension ? lower : "jpg";
}

}  // namespace

DbResult<PreparedPhoto> prepare_uploaded_photo(const IntakePlace& place, const PhotoUploadRequest& request) {
  const auto bytes = base64::decode(request.data);
  if (!bytes) return fail(PhotoDbError::invalid_image_data());
  // The request's own format is passed on as sent, without going through format_of.
  return prepare_photo(place, request.original_name, *bytes, request.format);
}

DbResult<PreparedPhoto> prepare_photo_file(const IntakePlace& place, const std::filesystem::path& file) {
  const auto bytes = read_file_bytes(file);
  if (!bytes) return fail(PhotoDbError::io(bytes.error()));
  return prepare_photo(place, original_name_of(file), *bytes, format_of(file, *bytes));
}

DbResult<PhotoRecord> store_uploaded_photo(PhotoDatabase& database, const PhotoUploadRequest& request) {
  auto prepared = prepare_uploaded_photo(database.intake_place(), request);
  if (!prepared) return fail(std::move(prepared).error());
  return database.commit_photo(std::move(*prepared));
}

DbResult<PhotoRecord> store_photo_file(PhotoDatabase& database, const std::filesystem::path& file) {
  auto prepared = prepare_photo_file(database.intake_place(), file);
  if (!prepared) return fail(std::move(prepared).error());
  return database.commit_photo(std::move(*prepared));
}

}  // namespace velmora::photo_db
