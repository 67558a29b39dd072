// The records' JSON forms: the readers' messages for every request record and the writers' form.
#include "photo_db/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace velmora {
namespace {

using namespace std::chrono;
using namespace photo_db;

// Reads `text` by `read` and answers the message, or "ok".
template <class T>
std::string message(Result<T> (*read)(const Json&), const std::string& text) {
  // The reader gets a value Json::parse has already built, so every message in the cases below
  // comes from the reader itself.
  const auto result = read(Json::parse(text));
  // A successful read answers "ok" and drops the value, so these cases only show that a read
  // passed; ReadTheValuesAsSent checks what was read.
  return result ? "ok" : result.error();
}

// Each reader must give the exact message for each kind of rejection: a whole that is neither
// object nor array, a field of the wrong type or missing in object form, and in array form a bad
// element or a wrong length.
TEST(RequestReaders, AnswerTheReadersMessages) {
  // A lambda wraps each reader so that readers with different result types fit one std::function.
  // The score cases sit on the i32 edges: 2147483648 is one above 2^31−1 and −2147483649 one below
  // −2^31, so both are refused as values out of range. A whole 5.0 is still refused, because it is
  // a float.
  const struct {
    std::function<std::string(const std::string&)> read;
    std::string json, expected;
  } cases[] = {
      // The request as a whole.
      {[](auto& j) { return message(read_frame_size_create_request, j); }, R"("8x10")",
       R"(invalid type: string "8x10", expected struct FrameSizeCreateRequest)"},
      {[](auto& j) { return message(read_frame_size_create_request, j); }, "42",
       "invalid type: integer `42`, expected struct FrameSizeCreateRequest"},
      {[](auto& j) { return message(read_print_record_request, j); }, "null",
       "invalid type: null, expected struct PrintRecordRequest"},
      {[](auto& j) { return message(read_mat_board_update_request, j); }, "true",
       "invalid type: boolean `true`, expected struct MatBoardUpdateRequest"},
      // Object form: a value of the wrong type, then the first missing field.
      {[](auto& j) { return message(read_frame_size_create_request, j); },
       R"({"name":"A","width_inches":"8","height_inches":10,"description":""})",
       R"(invalid type: string "8", expected f32)"},
      {[](auto& j) { return message(read_frame_size_create_request, j); }, R"({"width_inches":"8"})",
       R"(invalid type: string "8", expected f32)"},
      {[](auto& j) { return message(read_frame_size_update_request, j); },
       R"({"name":"A","width_inches":8,"height_inches":10})", "missing field `id`"},
      {[](auto& j) { return message(read_frame_size_create_request, j); },
       R"({"name":"A","width_inches":8,"height_inches":10})", "missing field `description`"},
      {[](auto& j) { return message(read_photo_upload_request, j); },
       R"({"original_name":5,"data":"","format":""})", "invalid type: integer `5`, expected a string"},
      {[](auto& j) { return message(read_photo_upload_request, j); }, R"({"data":"","format":""})",
       "missing field `original_name`"},
      {[](auto& j) { return message(read_print_record_request, j); }, R"({"score":1})",
       "missing field `photo_id`"},
      {[](auto& j) { return message(read_print_record_request, j); },
       R"({"photo_id":"a","score":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {[](auto& j) { return message(read_print_record_request, j); },
       R"({"photo_id":"a","score":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {[](auto& j) { return message(read_print_record_request, j); }, R"({"photo_id":"a","score":5.0})",
       "invalid type: floating point `5.0`, expected i32"},
      {[](auto& j) { return message(read_print_record_request, j); }, R"({"photo_id":"a","score":"5"})",
       R"(invalid type: string "5", expected i32)"},
      {[](auto& j) { return message(read_mat_board_create_request, j); },
       R"({"name":"A","color":"#fff","thickness_mm":1,"available_widths":"1,2"})",
       R"(invalid type: string "1,2", expected a sequence)"},
      {[](auto& j) { return message(read_mat_board_create_request, j); },
       R"({"name":"A","color":"#fff","thickness_mm":1,"available_widths":[1,null]})",
       "invalid type: null, expected f32"},
      {[](auto& j) { return message(read_mat_board_create_request, j); },
       R"({"name":"A","color":{},"thickness_mm":1,"available_widths":[]})",
       "invalid type: map, expected a string"},
      // Array form: elements in field order, then the length.
      {[](auto& j) { return message(read_print_record_request, j); }, R"(["abc"])",
       "invalid length 1, expected struct PrintRecordRequest with 2 elements"},
      {[](auto& j) { return message(read_print_record_request, j); }, R"(["abc",null])", "ok"},
      {[](auto& j) { return message(read_print_record_request, j); }, R"(["abc",1,2])",
       "invalid length 3, expected fewer elements in array"},
      {[](auto& j) { return message(read_print_record_request, j); }, R"([7])",
       "invalid type: integer `7`, expected a string"},
      {[](auto& j) { return message(read_photo_upload_request, j); }, R"(["a.jpg","YWJj"])",
       "invalid length 2, expected struct PhotoUploadRequest with 3 elements"},
      {[](auto& j) { return message(read_frame_size_update_request, j); }, "[]",
       "invalid length 0, expected struct FrameSizeUpdateRequest with 5 elements"},
      {[](auto& j) { return message(read_mat_board_create_request, j); }, R"(["A","#fff",1,[[1]]])",
       "invalid type: sequence, expected f32"},
      {[](auto& j) { return message(read_mat_board_update_request, j); },
       R"(["id","A","#fff",1.5,[0.5,1],"x"])", "invalid length 6, expected fewer elements in array"},
      // Keys a record does not define are skipped unseen.
      {[](auto& j) { return message(read_frame_size_create_request, j); },
       R"({"name":"A","width_inches":8,"height_inches":10,"description":"","is_custom":{"bad":[]},"created_at":1})",
       "ok"},
  };
  // The input text is streamed onto a failure so the failing case can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

// This test checks the values a successful read keeps, not only that it passed.
TEST(RequestReaders, ReadTheValuesAsSent) {
  // A key repeated in the call's text keeps its last value; 8 and 8.0 are the same float.
  auto size = read_frame_size_update_request(Json::parse(
      R"({"id":"x","name":"first","name":" Last ","width_inches":8,"height_inches":8.0,"description":""})"));
  ASSERT_TRUE(size) << size.error();
  // Both spaces survive, so the reader does not trim names, and the second "name" replaced the
  // first.
  EXPECT_EQ(size->name, " Last ");
  // An integer 8 reads into a float field as 8.0f.
  EXPECT_EQ(size->width_inches, 8.0f);
  EXPECT_EQ(size->height_inches, 8.0f);

  // In object form, an absent score and an explicit null both read as no score. In array form the
  // element must still be there: ["abc"] was refused with length 1, while ["abc",null] passed.
  for (const char* text : {R"({"photo_id":"p"})", R"({"photo_id":"p","score":null})"}) {
    auto print = read_print_record_request(Json::parse(text));
    ASSERT_TRUE(print) << print.error();
    EXPECT_EQ(print->photo_id, "p");
    EXPECT_FALSE(print->score.has_value()) << text;
  }
  // Scores below zero are accepted, since −1 is inside the i32 range.
  auto scored = read_print_record_request(Json::parse(R"(["p",-1])"));
  ASSERT_TRUE(scored);
  EXPECT_EQ(scored->score, -1);

  // An empty colour passes, and 1e39 lies beyond the largest float (about 3.4e38).
  auto board = read_mat_board_create_request(Json::parse(R"(["Ivory","",1e39,[2,0.5,1.1,2]])"));
  ASSERT_TRUE(board) << board.error();
  EXPECT_EQ(board->color, "");
  // The read does not fail; the out-of-range number becomes infinity instead.
  EXPECT_EQ(board->thickness_mm, std::numeric_limits<float>::infinity()) << "beyond the float range";
  // The widths keep their order and their duplicate 2. The value 1.1 compares equal because the
  // parsed number and the literal round to the same float.
  EXPECT_EQ(board->available_widths, (std::vector<float>{2.0f, 0.5f, 1.1f, 2.0f}));
}

// The writers emit every field, nulls included, with keys in the order the struct declares them.
TEST(RecordWriters, WriteEveryFieldInDeclarationOrder) {
  // A file_size of 5'000'000'000 is beyond 32 bits, so the written 5000000000 shows that the value
  // is written in full. The quotes in the name must come out escaped.
  const PhotoRecord never_printed{.id = "id-1",
                                  .original_name = "say \"cheese\".jpg",
                                  .file_path = "/p/id-1.jpg",
                                  .thumbnail_path = "/p/thum_id-1.jpg",
                                  .file_size = 5'000'000'000,
                                  .upload_time = UtcTime(sys_days(2025y / 3 / 1) + 9h + 15min + 2s),
                                  .last_selected_time = std::nullopt,
                                  .print_count = 0,
                                  .last_print_time = std::nullopt,
                                  .print_score = std::nullopt,
                                  .width = 4000,
                                  .height = 3000,
                                  .format = "jpeg"};
  // Empty optionals are written as null rather than left out. Whole-second times are written as
  // UTC with a trailing Z and no fraction.
  EXPECT_EQ(
      Json(never_printed).dump(),
      R"({"id":"id-1","original_name":"say \"cheese\".jpg","file_path":"/p/id-1.jpg",)"
      R"("thumbnail_path":"/p/thum_id-1.jpg","file_size":5000000000,"upload_time":"2025-03-01T09:15:02Z",)"
      R"("last_selected_time":null,"print_count":0,"last_print_time":null,"print_score":null,)"
      R"("width":4000,"height":3000,"format":"jpeg"})");

  // Here width_mm is 4 × 25.4 = 101.6f. A NaN height and a non-ASCII name test the writer's edge
  // cases.
  const FrameSizeRecord size{.id = "f",
                             .name = "4\u00d76\"",
                             .width_inches = 4.0f,
                             .height_inches = 6.0f,
                             .width_mm = 4.0f * 25.4f,
                             .height_mm = std::numeric_limits<float>::quiet_NaN(),
                             .description = "",
                             .created_at = UtcTime(sys_days(2025y / 3 / 1) + 9h + 15min + 2s + 500ms),
                             .is_custom = true};
  EXPECT_EQ(
      Json(size).dump(),
      "{\"id\":\"f\",\"name\":\"4\u00d76\\\"\",\"width_inches\":4.0,\"height_inches\":6.0,\"width_mm\":101.6,"
      "\"height_mm\":null,\"description\":\"\",\"created_at\":\"2025-03-01T09:15:02.500Z\",\"is_custom\":"
      "true}");

  // The time is 250'000'100 ns after midnight, that is 0.250000100 s.
  const MatBoardRecord board{.id = "m",
                             .name = "White",
                             .color = "#ffffff",
                             .thickness_mm = 1.5f,
                             .available_widths = {0.375f, 1.1f, 2.0f},
                             .created_at = UtcTime(sys_days(2025y / 3 / 1) + 250'000'100ns),
                             .is_custom = false};
  // As these two records show, the fraction is written in groups of three digits as far as the
  // time needs: 500 ms gives .500, while 250000100 ns gives all nine digits.
  EXPECT_EQ(
      Json(board).dump(),
      R"({"id":"m","name":"White","color":"#ffffff","thickness_mm":1.5,"available_widths":[0.375,1.1,2.0],)"
      R"("created_at":"2025-03-01T00:00:00.250000100Z","is_custom":false})");

  // An empty library writes an empty array and zero totals, not nulls.
  const PhotoLibrary library{.photos = {}, .total_count = 0, .total_size = 0};
  EXPECT_EQ(Json(library).dump(), R"({"photos":[],"total_count":0,"total_size":0})");
}

}  // namespace
}  // namespace velmora
