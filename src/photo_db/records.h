// The photo library's records and their JSON forms: the answers it writes (keys in declaration
// order, every field present) and the requests it reads from a command's `request` argument.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "support/times.h"

namespace velmora::photo_db {

struct PhotoRecord {
  std::string id;
  std::string original_name;
  std::string file_path;
  std::string thumbnail_path;
  std::int64_t file_size = 0;
  UtcTime upload_time{};
  std::optional<UtcTime> last_selected_time;
  std::int32_t print_count = 0;
  std::optional<UtcTime> last_print_time;
  std::optional<std::int32_t> print_score;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::string format;
};
BOOST_DESCRIBE_STRUCT(PhotoRecord, (),
                      (id, original_name, file_path, thumbnail_path, file_size, upload_time,
                       last_selected_time, print_count, last_print_time, print_score, width, height, format))

struct PhotoLibrary {
  std::vector<PhotoRecord> photos;  // newest upload first
  std::int64_t total_count = 0;
  std::int64_t total_size = 0;
};
BOOST_DESCRIBE_STRUCT(PhotoLibrary, (), (photos, total_count, total_size))

struct FrameSizeRecord {
  std::string id;
  std::string name;
  float width_inches = 0;
  float height_inches = 0;
  float width_mm = 0;
  float height_mm = 0;
  std::string description;
  UtcTime created_at{};
  bool is_custom = false;
};
BOOST_DESCRIBE_STRUCT(FrameSizeRecord, (),
                      (id, name, width_inches, height_inches, width_mm, height_mm, description, created_at,
                       is_custom))

struct MatBoardRecord {
  std::string id;
  std::string name;
  std::string color;
  float thickness_mm = 0;
  std::vector<float> available_widths;  // inches
  UtcTime created_at{};
  bool is_custom = false;
};
BOOST_DESCRIBE_STRUCT(MatBoardRecord, (),
                      (id, name, color, thickness_mm, available_widths, created_at, is_custom))

struct PhotoUploadRequest {
  std::string original_name;
  std::string data;  // the photo's bytes in standard Base64
  std::string format;
};

struct PrintRecordRequest {
  std::string photo_id;
  std::optional<std::int32_t> score;
};

struct FrameSizeCreateRequest {
  std::string name;
  float width_inches = 0;
  float height_inches = 0;
  std::string description;
};

// An update names the entry and carries what a creation does.
struct FrameSizeUpdateRequest : FrameSizeCreateRequest {
  std::string id;
};

struct MatBoardCreateRequest {
  std::string name;
  std::string color;
  float thickness_mm = 0;
  std::vector<float> available_widths;
};

struct MatBoardUpdateRequest : MatBoardCreateRequest {
  std::string id;
};

// Writers, found by the JSON library: Json(record), Json(std::vector<record>); each writes the
// record's description (support/json_write.h).
void to_json(Json& json, const PhotoRecord& record);
void to_json(Json& json, const PhotoLibrary& library);
void to_json(Json& json, const FrameSizeRecord& record);
void to_json(Json& json, const MatBoardRecord& record);

// Readers of the object and array forms, with the reader's messages ("missing field `name`", ...).
Result<PhotoUploadRequest> read_photo_upload_request(const Json& value);
Result<PrintRecordRequest> read_print_record_request(const Json& value);
Result<FrameSizeCreateRequest> read_frame_size_create_request(const Json& value);
Result<FrameSizeUpdateRequest> read_frame_size_update_request(const Json& value);
Result<MatBoardCreateRequest> read_mat_board_create_request(const Json& value);
Result<MatBoardUpdateRequest> read_mat_board_update_request(const Json& value);

}  // namespace velmora::photo_db
