/*
 * Writes the library's records as JSON and reads the page's requests from JSON. Each reader lists
 * a request's fields as a JSON name, the member it fills and the parser that reads it, and
 * read_record fills a fresh record through that list. Update requests read the same fields as
 * their creations, with the id in front.
 */
#include "photo_db/records.h"

#include <algorithm>
#include <array>
#include <string>

#include "support/json_read.h"
#include "support/json_write.h"

namespace velmora::photo_db {
namespace {

namespace jr = json_read;

// Reads `value` as a `T` through the fields that `fields_of` points into it; `type_name` names it in
// messages.
template <class T, class FieldsOf>
Result<T> read_record(const Json& value, std::string_view type_name, const FieldsOf& fields_of) {
  // The fields point into `record`, so jr::record fills it before it is returned.
  T record;
  if (auto status = jr::record(value, type_name, fields_of(record)); !status)
    return fail(std::move(status).error());
  return record;
}

// What a creation sends, and an update after the id of the entry it changes.
std::array<jr::Field, 4> frame_size_fields(FrameSizeCreateRequest& r) {
  return {jr::field("name", r.name, jr::text), jr::field("width_inches", r.width_inches, jr::f32),
          jr::field("height_inches", r.height_inches, jr::f32),
          jr::field("description", r.description, jr::text)};
}

std::array<jr::Field, 4> mat_board_fields(MatBoardCreateRequest& r) {
  return {jr::field("name", r.name, jr::text), jr::field("color", r.color, jr::text),
          jr::field("thickness_mm", r.thickness_mm, jr::f32),
          jr::field("available_widths", r.available_widths, jr::f32_list)};
}

// Puts the id field first and moves the N given fields behind it: a frame-size update reads five
// fields, id, name, width_inches, height_inches and description.
template <std::size_t N>
std::array<jr::Field, N + 1> after_id(std::string& id, std::array<jr::Field, N> fields) {
  std::array<jr::Field, N + 1> all;
  all[0] = jr::field("id", id, jr::text);
  std::ranges::move(fields, all.begin() + 1);
  return all;
}

}  // namespace

// Each to_json leaves the writing to json_write::value.
void to_json(Json& json, const PhotoRecord& record) {
  json = json_write::value(record);
}

void to_json(Json& json, const PhotoLibrary& library) {
  json = json_write::value(library);
}

void to_json(Json& json, const FrameSizeRecord& record) {
  json = json_write::value(record);
}

void to_json(Json& json, const MatBoardRecord& record) {
  json = json_write::value(record);
}

Result<PhotoUploadRequest> read_photo_upload_request(const Json& value) {
  // The type name given here appears in the messages of a request that does not read.
  return read_record<PhotoUploadRequest>(value, "struct PhotoUploadRequest", [](PhotoUploadRequest& r) {
    return std::array{jr::field("original_name", r.original_name, jr::text),
                      jr::field("data", r.data, jr::text), jr::field("format", r.format, jr::text)};
  });
}

Result<PrintRecordRequest> read_print_record_request(const Json& value) {
  return read_record<PrintRecordRequest>(value, "struct PrintRecordRequest", [](PrintRecordRequest& r) {
    // score is read through optional_field, the only such field among these requests.
    return std::array{jr::field("photo_id", r.photo_id, jr::text),
                      jr::optional_field("score", r.score, jr::i32)};
  });
}

Result<FrameSizeCreateRequest> read_frame_size_create_request(const Json& value) {
  return read_record<FrameSizeCreateRequest>(value, "struct FrameSizeCreateRequest", frame_size_fields);
}

Result<FrameSizeUpdateRequest> read_frame_size_update_request(const Json& value) {
  // The update's fields are the creation's, taken from the update request itself, with its id in
  // front.
  return read_record<FrameSizeUpdateRequest>(
      value, "struct FrameSizeUpdateRequest",
      [](FrameSizeUpdateRequest& r) { return after_id(r.id, frame_size_fields(r)); });
}

Result<MatBoardCreateRequest> read_mat_board_create_request(const Json& value) {
  return read_record<MatBoardCreateRequest>(value, "struct MatBoardCreateRequest", mat_board_fields);
}

Result<MatBoardUpdateRequest> read_mat_board_update_request(const Json& value) {
  return read_record<MatBoardUpdateRequest>(
      value, "struct MatBoardUpdateRequest",
      [](MatBoardUpdateRequest& r) { return after_id(r.id, mat_board_fields(r)); });
}

}  // namespace velmora::photo_db
