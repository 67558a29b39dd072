#include "photo_db/records.h"

#include <array>

#include "support/json_read.h"

namespace velmora::photo_db {
namespace {

namespace jr = json_read;

Json time_json(UtcTime time) {
  return to_rfc3339(time, UtcSuffix::kZulu);
}

Json optional_time_json(const std::optional<UtcTime>& time) {
  if (!time) return nullptr;
  return time_json(*time);
}

template <class T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

Json f32_list_json(const std::vector<float>& values) {
  Json list = Json::array();
  for (const float value : values) list.push_back(json_f32(value));
  return list;
}

// Reads `value` into `record` through `fields`, which point into it; `type_name` names it in messages.
template <class T, std::size_t N>
Result<T> read_record(const Json& value, std::string_view type_name, T& record,
                      const std::array<jr::Field, N>& fields) {
  if (auto status = jr::record(value, type_name, fields); !status) return fail(std::move(status).error());
  return std::move(record);
}

}  // namespace

void to_json(Json& json, const PhotoRecord& record) {
  json = Json::object();
  json["id"] = record.id;
  json["original_name"] = record.original_name;
  json["file_path"] = record.file_path;
  json["thumbnail_path"] = record.thumbnail_path;
  json["file_size"] = record.file_size;
  json["upload_time"] = time_json(record.upload_time);
  json["last_selected_time"] = optional_time_json(record.last_selected_time);
  json["print_count"] = record.print_count;
  json["last_print_time"] = optional_time_json(record.last_print_time);
  json["print_score"] = optional_json(record.print_score);
  json["width"] = optional_json(record.width);
  json["height"] = optional_json(record.height);
  json["format"] = record.format;
}

void to_json(Json& json, const PhotoLibrary& library) {
  json = Json::object();
  json["photos"] = library.photos;
  json["total_count"] = library.total_count;
  json["total_size"] = library.total_size;
}

void to_json(Json& json, const FrameSizeRecord& record) {
  json = Json::object();
  json["id"] = record.id;
  json["name"] = record.name;
  json["width_inches"] = json_f32(record.width_inches);
  json["height_inches"] = json_f32(record.height_inches);
  json["width_mm"] = json_f32(record.width_mm);
  json["height_mm"] = json_f32(record.height_mm);
  json["description"] = record.description;
  json["created_at"] = time_json(record.created_at);
  json["is_custom"] = record.is_custom;
}

void to_json(Json& json, const MatBoardRecord& record) {
  json = Json::object();
  json["id"] = record.id;
  json["name"] = record.name;
  json["color"] = record.color;
  json["thickness_mm"] = json_f32(record.thickness_mm);
  json["available_widths"] = f32_list_json(record.available_widths);
  json["created_at"] = time_json(record.created_at);
  json["is_custom"] = record.is_custom;
}

Result<PhotoUploadRequest> read_photo_upload_request(const Json& value) {
  PhotoUploadRequest r;
  return read_record(
      value, "struct PhotoUploadRequest", r,
      std::array{jr::field("original_name", r.original_name, jr::text), jr::field("data", r.data, jr::text),
                 jr::field("format", r.format, jr::text)});
}

Result<PrintRecordRequest> read_print_record_request(const Json& value) {
  PrintRecordRequest r;
  return read_record(
      value, "struct PrintRecordRequest", r,
      std::array{jr::field("photo_id", r.photo_id, jr::text), jr::optional_field("score", r.score, jr::i32)});
}

Result<FrameSizeCreateRequest> read_frame_size_create_request(const Json& value) {
  FrameSizeCreateRequest r;
  return read_record(
      value, "struct FrameSizeCreateRequest", r,
      std::array{jr::field("name", r.name, jr::text), jr::field("width_inches", r.width_inches, jr::f32),
                 jr::field("height_inches", r.height_inches, jr::f32),
                 jr::field("description", r.description, jr::text)});
}

Result<FrameSizeUpdateRequest> read_frame_size_update_request(const Json& value) {
  FrameSizeUpdateRequest r;
  return read_record(value, "struct FrameSizeUpdateRequest", r,
                     std::array{jr::field("id", r.id, jr::text), jr::field("name", r.name, jr::text),
                                jr::field("width_inches", r.width_inches, jr::f32),
                                jr::field("height_inches", r.height_inches, jr::f32),
                                jr::field("description", r.description, jr::text)});
}

Result<MatBoardCreateRequest> read_mat_board_create_request(const Json& value) {
  MatBoardCreateRequest r;
  return read_record(value, "struct MatBoardCreateRequest", r,
                     std::array{jr::field("name", r.name, jr::text), jr::field("color", r.color, jr::text),
                                jr::field("thickness_mm", r.thickness_mm, jr::f32),
                                jr::field("available_widths", r.available_widths, jr::f32_list)});
}

Result<MatBoardUpdateRequest> read_mat_board_update_request(const Json& value) {
  MatBoardUpdateRequest r;
  return read_record(
      value, "struct MatBoardUpdateRequest", r,
      std::array{jr::field("id", r.id, jr::text), jr::field("name", r.name, jr::text),
                 jr::field("color", r.color, jr::text), jr::field("thickness_mm", r.thickness_mm, jr::f32),
                 jr::field("available_widths", r.available_widths, jr::f32_list)});
}

}  // namespace velmora::photo_db
