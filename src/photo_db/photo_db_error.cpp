/*
 * Turns a library error into the text the page shows: a prefix naming the error's kind before its
 * cause, except invalid image data, which shows no cause.
 */
#include "photo_db/photo_db_error.h"

namespace velmora::photo_db {

std::string PhotoDbError::text() const {
  switch (kind_) {
    case Kind::kDatabase:
      return "Database error: " + cause_;
    case Kind::kIo:
      return "IO error: " + cause_;
    case Kind::kImage:
      return "Image processing error: " + cause_;
    case Kind::kInvalidImageData:
      return "Invalid image data";
    case Kind::kInvalidOperation:
      return "Invalid operation: " + cause_;
  }
  return cause_;
}

}  // namespace velmora::photo_db
