// The records the page sends under `request` and `settings`, read from any JSON text: each reader
// answers a record or its message, and a record it answers writes back without failing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "photo_db/records.h"
#include "printing/print_settings.h"
#include "support/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const Json value = parse_untrusted_json({reinterpret_cast<const char*>(data), size});
  if (value.is_discarded()) return 0;
  (void)photo_db::read_photo_upload_request(value);
  (void)photo_db::read_print_record_request(value);
  (void)photo_db::read_frame_size_create_request(value);
  (void)photo_db::read_frame_size_update_request(value);
  (void)photo_db::read_mat_board_create_request(value);
  if (auto board = photo_db::read_mat_board_update_request(value)) {
    photo_db::MatBoardRecord record{.id = board->id,
                                    .name = board->name,
                                    .color = board->color,
                                    .thickness_mm = board->thickness_mm,
                                    .available_widths = board->available_widths};
    (void)dump_json(Json(record));
  }
  (void)printing::read_print_settings(value);
  return 0;
}
