// The two ways a photo enters the library: Base64 bytes sent by the page, or a file on disk.
#pragma once

#include <filesystem>

#include "photo_db/photo_database.h"

namespace velmora::photo_db {

// Decodes the strict Base64 data (refused as invalid image data) and stores the photo.
DbResult<PhotoRecord> store_uploaded_photo(PhotoDatabase& database, const PhotoUploadRequest& request);

// Stores a copy of the file, named after its last path component; its format is its extension when
// that is an accepted one, else the kind its bytes show, else the extension as it stands ("jpg"
// when it has none).
DbResult<PhotoRecord> store_photo_file(PhotoDatabase& database, const std::filesystem::path& file);

// The first steps of the two stores above, made for the library of `place` without its database
// (see prepare_photo); PhotoDatabase::commit_photo ends them.
DbResult<PreparedPhoto> prepare_uploaded_photo(const IntakePlace& place, const PhotoUploadRequest& request);
DbResult<PreparedPhoto> prepare_photo_file(const IntakePlace& place, const std::filesystem::path& file);

}  // namespace velmora::photo_db
