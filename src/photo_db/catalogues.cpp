// The frame-size and mat-board catalogues.
#include <algorithm>
#include <charconv>
#include <span>
#include <string>

#include "photo_db/columns.h"
#include "photo_db/photo_database.h"
#include "photo_db/sqlite.h"
#include "support/times.h"
#include "support/units.h"
#include "support/uuid.h"

namespace velmora::photo_db {
namespace {

// Built-in rows (is_custom 0) come before the operator's own, each group sorted by name.
constexpr std::string_view kSelectAllFrameSizes =
    "SELECT id, name, width_inches, height_inches, width_mm, height_mm, description, is_custom, created_at "
    "FROM frame_sizes ORDER BY is_custom ASC, name ASC";
constexpr std::string_view kSelectFrameSize =
    "SELECT id, name, width_inches, height_inches, width_mm, height_mm, description, is_custom, created_at "
    "FROM frame_sizes WHERE id = ?";
// is_custom is fixed at 1 here, so every row this inserts is one the operator may later delete;
// updated_at is not written.
constexpr std::string_view kInsertFrameSize =
    "INSERT INTO frame_sizes (id, name, width_inches, height_inches, width_mm, height_mm, description, "
    "is_custom, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)";
// is_custom and created_at are not touched; updated_at gets the time of the change.
constexpr std::string_view kUpdateFrameSize =
    "UPDATE frame_sizes SET name = ?, width_inches = ?, height_inches = ?, width_mm = ?, height_mm = ?, "
    "description = ?, updated_at = ? WHERE id = ?";
// Read by check_deletable before a delete.
constexpr std::string_view kFrameSizeIsCustom = "SELECT is_custom FROM frame_sizes WHERE id = ?";
constexpr std::string_view kDeleteFrameSize = "DELETE FROM frame_sizes WHERE id = ?";

constexpr std::string_view kSelectAllMatBoards =
    "SELECT id, name, color, thickness_mm, is_custom, created_at FROM mat_boards ORDER BY is_custom ASC, "
    "name ASC";
constexpr std::string_view kSelectMatBoard =
    "SELECT id, name, color, thickness_mm, is_custom, created_at FROM mat_boards WHERE id = ?";
// Widths come back smallest first.
constexpr std::string_view kSelectMatWidths =
    "SELECT width_inches FROM mat_board_widths WHERE mat_board_id = ? ORDER BY width_inches";
constexpr std::string_view kInsertMatWidth =
    "INSERT INTO mat_board_widths (id, mat_board_id, width_inches) VALUES (?, ?, ?)";
constexpr std::string_view kInsertMatBoard =
    "INSERT INTO mat_boards (id, name, color, thickness_mm, is_custom, created_at) VALUES (?, ?, ?, ?, 1, ?)";
constexpr std::string_view kUpdateMatBoard =
    "UPDATE mat_boards SET name = ?, color = ?, thickness_mm = ?, updated_at = ? WHERE id = ?";
// An update clears a board's widths and inserts the new list, so the list is replaced as a whole.
constexpr std::string_view kDeleteMatWidths = "DELETE FROM mat_board_widths WHERE mat_board_id = ?";
constexpr std::string_view kMatBoardIsCustom = "SELECT is_custom FROM mat_boards WHERE id = ?";
constexpr std::string_view kDeleteMatBoard = "DELETE FROM mat_boards WHERE id = ?";

// The limits of what the catalogues hold; the managers of the page refuse the same values.
constexpr float kMinFrameInches = 1.0f;
// Bounds are inclusive: 1 and 100 pass, 0.99 and 100.01 do not.
constexpr float kMaxFrameInches = 100.0f;
// 0.125 in is the 1/8 in of the refusal text.
constexpr float kMinMatWidthInches = 0.125f;
constexpr float kMaxMatWidthInches = 6.0f;

// A length as the refusals show it: the shortest decimal that reads back as the value.
std::string length_text(float value) {
  // 64 chars hold the shortest form of any float; 2.5f gives "2.5" and 0.1f gives "0.1" rather
  // than 0.100000001.
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return {buf, end};
}

// Wraps a refusal as an invalid_operation error with the given text.
DbStatus refuse(std::string text) {
  return fail(PhotoDbError::invalid_operation(std::move(text)));
}

DbStatus check_frame_side(std::string_view side, float inches) {
  // NaN fails both comparisons and is refused; 0.5 gives "Frame width must be from 1 to 100 in
  // (25.4 to 2540 mm), not 0.5 in".
  if (inches >= kMinFrameInches && inches <= kMaxFrameInches) return {};
  return refuse("Frame " + std::string(side) + " must be from 1 to 100 in (25.4 to 2540 mm), not " +
                length_text(inches) + " in");
}

// The page draws the paper instead of a frame for the frame of this name, so no catalogue entry may
// read as it, whatever its letter case or the blanks around it.
constexpr std::string_view kPaperViewName = "Print Preview";

bool reads_as_paper_view(std::string_view name) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = name.find_first_not_of(blanks);
  // Empty or all-blank names never match.
  if (first == std::string_view::npos) return false;
  // Trims blanks at both ends: two spaces, "print preview", then a newline gives first 2 and last
  // 14, leaving the 13 characters "print preview".
  name = name.substr(first, name.find_last_not_of(blanks) - first + 1);
  // Lowers ASCII letters only; other bytes compare as they are.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Both sides go through the projection and the lengths must match, so "Print Previews" is not
  // taken for it.
  return std::ranges::equal(name, kPaperViewName, {}, lower, lower);
}

DbStatus check_frame_size(std::string_view name, float width_inches, float height_inches) {
  // The name is checked before the sides, so a reserved name is refused whatever its sizes.
  if (reads_as_paper_view(name)) {
    return refuse("Frame name \"" + std::string(name) +
                  "\" is taken by the Print tab's view of the paper; choose another name");
  }
  // Width before height: a request with both sides out of range hears only of the width.
  if (auto width = check_frame_side("width", width_inches); !width) return width;
  return check_frame_side("height", height_inches);
}

bool is_colour_code(std::string_view color) {
  // Exactly '#' and six hex digits in either case: "#A0b1C2" passes, "#fff" and "#12345g" do not.
  return color.size() == 7 && color[0] == '#' &&
         color.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string_view::npos;
}

DbStatus check_mat_board(std::string_view color, float thickness_mm, std::span<const float> widths) {
  if (!is_colour_code(color))
    return refuse("Mat color must be a color code #rrggbb, not \"" + std::string(color) + "\"");
  // Written as a negation so NaN is refused along with zero and negatives; no upper bound applies.
  if (!(thickness_mm > 0))
    return refuse("Mat thickness must be above 0, not " + length_text(thickness_mm) + " mm");
  // An empty width list passes.
  for (const float width : widths) {
    // Inclusive bounds: 0.125 and 6 pass; NaN is refused as for the thickness.
    if (!(width >= kMinMatWidthInches && width <= kMaxMatWidthInches)) {
      return refuse("Mat width must be from 1/8 to 6 in, not " + length_text(width) + " in");
    }
  }
  return {};
}

std::string stored_time(UtcTime time) {
  // Times are stored as RFC 3339 text with a numeric offset, as the insert and update statements
  // bind them.
  return to_rfc3339(time, UtcSuffix::kNumericOffset);
}

DbResult<FrameSizeRecord> frame_size_from_row(const sqlite::Statement& row) {
  FrameSizeRecord r;
  RowReader read;
  // Column indexes follow the order of the SELECT lists in kSelectAllFrameSizes and
  // kSelectFrameSize.
  read(row.text(0), r.id)(row.text(1), r.name)(f32_column(row, 2), r.width_inches)(f32_column(row, 3),
                                                                                   r.height_inches);
  read(f32_column(row, 4), r.width_mm)(f32_column(row, 5), r.height_mm)(row.text(6), r.description);
  read(row.boolean(7), r.is_custom)(time_column(row, 8), r.created_at);
  // The status gathered by the reads decides the result; a failure returns its error instead of
  // the record.
  if (auto status = std::move(read).status(); !status) return fail(std::move(status).error());
  return r;
}

// A board without its widths, which are read by a query of their own.
DbResult<MatBoardRecord> mat_board_from_row(const sqlite::Statement& row) {
  MatBoardRecord r;
  RowReader read;
  // Indexes follow kSelectAllMatBoards and kSelectMatBoard; available_widths stays empty here.
  read(row.text(0), r.id)(row.text(1), r.name)(row.text(2), r.color)(f32_column(row, 3), r.thickness_mm);
  read(row.boolean(4), r.is_custom)(time_column(row, 5), r.created_at);
  if (auto status = std::move(read).status(); !status) return fail(std::move(status).error());
  return r;
}

// Whether the catalogue entry is one the operator added; built-in entries are refused `refusal`.
DbStatus check_deletable(sqlite::Connection& connection, std::string_view is_custom_sql, std::string_view id,
                         std::string_view refusal) {
  // The row for the id; its error, if any, is returned as it is.
  auto row = connection.query_row(is_custom_sql, {id});
  if (!row) return fail(std::move(row).error());
  const auto is_custom = row->boolean(0);
  if (!is_custom) return fail(is_custom.error());
  // A built-in entry gets the refusal text as an invalid_operation error, so nothing is deleted.
  if (!*is_custom) return fail(PhotoDbError::invalid_operation(std::string(refusal)));
  return {};
}

}  // namespace

DbResult<std::vector<FrameSizeRecord>> PhotoDatabase::get_all_frame_sizes() {
  auto rows = connection_->prepare(kSelectAllFrameSizes);
  if (!rows) return fail(std::move(rows).error());
  // Each row is turned into a record by frame_size_from_row.
  return collect_rows<FrameSizeRecord>(*rows, frame_size_from_row);
}

DbResult<FrameSizeRecord> PhotoDatabase::create_frame_size(const FrameSizeCreateRequest& request) {
  if (auto valid = check_frame_size(request.name, request.width_inches, request.height_inches); !valid)
    return fail(std::move(valid).error());
  // The millimetre sides are derived from the inches: an 8 in width becomes 8 × 25.4 = 203.2 mm.
  FrameSizeRecord size{.id = new_uuid_v4(),
                       .name = request.name,
                       .width_inches = request.width_inches,
                       .height_inches = request.height_inches,
                       .width_mm = request.width_inches * kMillimetresPerInch<float>,
                       .height_mm = request.height_inches * kMillimetresPerInch<float>,
                       .description = request.description,
                       .created_at = utc_now(),
                       .is_custom = true};
  // created_at is bound as stored text, but the record returned is the one built here, not read
  // back.
  auto inserted = connection_->execute(
      kInsertFrameSize, {size.id, size.name, size.width_inches, size.height_inches, size.width_mm,
                         size.height_mm, size.description, stored_time(size.created_at)});
  if (!inserted) return fail(std::move(inserted).error());
  return size;
}

DbResult<FrameSizeRecord> PhotoDatabase::update_frame_size(const FrameSizeUpdateRequest& request) {
  if (auto valid = check_frame_size(request.name, request.width_inches, request.height_inches); !valid)
    return fail(std::move(valid).error());
  // The millimetre columns are recomputed from the new inches, so they keep matching them.
  const float width_mm = request.width_inches * kMillimetresPerInch<float>,
              height_mm = request.height_inches * kMillimetresPerInch<float>;
  auto updated = connection_->execute(
      kUpdateFrameSize, {request.name, request.width_inches, request.height_inches, width_mm, height_mm,
                         request.description, stored_time(utc_now()), request.id});
  if (!updated) return fail(std::move(updated).error());
  // Read back after the write, so the answer carries the stored created_at and is_custom.
  auto row = connection_->query_row(kSelectFrameSize, {request.id});
  if (!row) return fail(std::move(row).error());
  return frame_size_from_row(*row);
}

DbStatus PhotoDatabase::delete_frame_size(std::string_view id) {
  // The custom check comes first; only an operator-added entry reaches the DELETE.
  if (auto deletable =
          check_deletable(*connection_, kFrameSizeIsCustom, id, "Cannot delete default frame size");
      !deletable) {
    return deletable;
  }
  return connection_->execute(kDeleteFrameSize, {id});
}

DbStatus PhotoDatabase::insert_mat_widths(std::string_view board_id, std::span<const float> widths) {
  for (const float width : widths) {
    // Each width row gets its own fresh id.
    const std::string id = new_uuid_v4();
    // Stops at the first failed insert; both callers run it inside a transaction.
    if (auto inserted = connection_->execute(kInsertMatWidth, {id, board_id, width}); !inserted)
      return inserted;
  }
  return {};
}

// Prepared for its board and finalised before the caller moves on to the next board.
DbResult<std::vector<float>> PhotoDatabase::mat_widths_of(std::string_view board_id) {
  auto rows = connection_->prepare(kSelectMatWidths, {board_id});
  if (!rows) return fail(std::move(rows).error());
  return collect_rows<float>(*rows, [](const sqlite::Statement& row) { return f32_column(row, 0); });
}

DbResult<MatBoardRecord> PhotoDatabase::mat_board_with_widths(const sqlite::Statement& row) {
  auto board = mat_board_from_row(row);
  // A row that cannot be read returns its error before any widths are queried.
  if (!board) return board;
  auto widths = mat_widths_of(board->id);
  if (!widths) return fail(std::move(widths).error());
  // Replaces the empty list left by mat_board_from_row.
  board->available_widths = std::move(*widths);
  return board;
}

DbResult<std::vector<MatBoardRecord>> PhotoDatabase::get_all_mat_boards() {
  auto rows = connection_->prepare(kSelectAllMatBoards);
  if (!rows) return fail(std::move(rows).error());
  // The widths query runs once per board while this statement is still stepping through its rows.
  return collect_rows<MatBoardRecord>(
      *rows, [this](const sqlite::Statement& row) { return mat_board_with_widths(row); });
}

DbResult<MatBoardRecord> PhotoDatabase::create_mat_board(const MatBoardCreateRequest& request) {
  if (auto valid = check_mat_board(request.color, request.thickness_mm, request.available_widths); !valid)
    return fail(std::move(valid).error());
  // The record keeps the widths in the request's order, while a later read returns them sorted.
  MatBoardRecord board{.id = new_uuid_v4(),
                       .name = request.name,
                       .color = request.color,
                       .thickness_mm = request.thickness_mm,
                       .available_widths = request.available_widths,
                       .created_at = utc_now(),
                       .is_custom = true};
  // The board and its widths are written in one transaction, committed only once every insert
  // succeeded.
  auto transaction = sqlite::Transaction::begin(*connection_);
  if (!transaction) return fail(std::move(transaction).error());
  auto inserted = connection_->execute(kInsertMatBoard, {board.id, board.name, board.color,
                                                         board.thickness_mm, stored_time(board.created_at)});
  if (!inserted) return fail(std::move(inserted).error());
  if (auto widths = insert_mat_widths(board.id, board.available_widths); !widths)
    return fail(std::move(widths).error());
  // A failed commit returns its error instead of the board.
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed).error());
  return board;
}

DbResult<MatBoardRecord> PhotoDatabase::update_mat_board(const MatBoardUpdateRequest& request) {
  if (auto valid = check_mat_board(request.color, request.thickness_mm, request.available_widths); !valid)
    return fail(std::move(valid).error());
  auto transaction = sqlite::Transaction::begin(*connection_);
  if (!transaction) return fail(std::move(transaction).error());
  auto updated = connection_->execute(kUpdateMatBoard, {request.name, request.color, request.thickness_mm,
                                                        stored_time(utc_now()), request.id});
  if (!updated) return fail(std::move(updated).error());
  // Runs inside the same transaction as the board update, so the board and its widths change
  // together.
  if (auto cleared = connection_->execute(kDeleteMatWidths, {request.id}); !cleared) {
    return fail(std::move(cleared).error());
  }
  if (auto widths = insert_mat_widths(request.id, request.available_widths); !widths) {
    return fail(std::move(widths).error());
  }
  // Read back before the commit, inside the transaction, so it sees this update's own writes.
  auto row = connection_->query_row(kSelectMatBoard, {request.id});
  if (!row) return fail(std::move(row).error());
  auto board = mat_board_with_widths(*row);
  if (!board) return board;
  // Committed only after the read-back succeeded; any earlier failure returns before the commit.
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed).error());
  return board;
}

DbStatus PhotoDatabase::delete_mat_board(std::string_view id) {
  // Same rule as delete_frame_size, with the board's own refusal text.
  if (auto deletable =
          check_deletable(*connection_, kMatBoardIsCustom, id, "Cannot delete default mat board");
      !deletable) {
    return deletable;
  }
  return connection_->execute(kDeleteMatBoard, {id});
}

}  // namespace velmora::photo_db
