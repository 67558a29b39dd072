// The error of every operation of the photo library database, with the text the page is shown.
#pragma once

#include <string>
#include <utility>

#include "support/result.h"

namespace velmora::photo_db {

class PhotoDbError {
 public:
  enum class Kind {
    kDatabase,          // the SQLite layer: open, prepare, bind, step, column read, no row
    kIo,                // an operating-system file or folder operation
    kImage,             // decoding a photo, encoding or writing its thumbnail
    kInvalidImageData,  // photo data that is not valid Base64
    kInvalidOperation,  // a refused request, such as deleting a built-in catalogue entry
  };

  static PhotoDbError database(std::string cause) { return {Kind::kDatabase, std::move(cause)}; }
  static PhotoDbError io(std::string cause) { return {Kind::kIo, std::move(cause)}; }
  static PhotoDbError image(std::string cause) { return {Kind::kImage, std::move(cause)}; }
  static PhotoDbError invalid_image_data() { return {Kind::kInvalidImageData, {}}; }
  static PhotoDbError invalid_operation(std::string text) {
    return {Kind::kInvalidOperation, std::move(text)};
  }

  PhotoDbError() = default;  // only for results that hold no error

  // "Database error: UNIQUE constraint failed: frame_sizes.name", "Invalid image data", ...
  std::string text() const;

 private:
  PhotoDbError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_ = Kind::kDatabase;
  std::string cause_;
};

template <class T>
using DbResult = Result<T, PhotoDbError>;
using DbStatus = Result<void, PhotoDbError>;

}  // namespace velmora::photo_db
