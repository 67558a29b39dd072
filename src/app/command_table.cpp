#include <array>

#include "app/commands/commands.h"
#include "app/dispatcher.h"

namespace velmora::app {
namespace {

using enum CommandKind;
namespace c = commands;

// The order is the order in which names are compared.
constexpr std::array kCommands{
    CommandEntry{"print_photo_cross_platform", kTask, c::print_photo_cross_platform},
    CommandEntry{"get_printers_cross_platform", kSync, c::get_printers_cross_platform},
    CommandEntry{"get_default_printer_cross_platform", kSync, c::get_default_printer_cross_platform},
    CommandEntry{"is_printer_available_cross_platform", kSync, c::is_printer_available_cross_platform},
    CommandEntry{"get_platform_info", kSync, c::get_platform_info},
    CommandEntry{"minimize_window", kSync, c::minimize_window},
    CommandEntry{"toggle_maximize", kSync, c::toggle_maximize},
    CommandEntry{"close_window", kSync, c::close_window},
    CommandEntry{"set_window_decorations", kSync, c::set_window_decorations},
    CommandEntry{"get_current_platform", kSync, c::get_current_platform},
    CommandEntry{"read_file_as_base64", kTask, c::read_file_as_base64},
    CommandEntry{"select_icc_file", kTask, c::select_icc_file},
    CommandEntry{"start_http_server", kTask, c::start_http_server},
    CommandEntry{"get_server_qr_code", kTask, c::get_server_qr_code},
    CommandEntry{"get_uploaded_files", kTask, c::get_uploaded_files},
    CommandEntry{"stop_http_server", kTask, c::stop_http_server},
    CommandEntry{"open_external_url", kTask, c::open_external_url},
    CommandEntry{"init_photo_database", kTask, c::init_photo_database},
    CommandEntry{"get_all_photos", kTask, c::get_all_photos},
    CommandEntry{"upload_photo", kTask, c::upload_photo},
    CommandEntry{"delete_photo", kTask, c::delete_photo},
    CommandEntry{"delete_all_photos", kTask, c::delete_all_photos},
    CommandEntry{"record_photo_selection", kTask, c::record_photo_selection},
    CommandEntry{"record_print_operation", kTask, c::record_print_operation},
    CommandEntry{"check_thumbnail_file", kTask, c::check_thumbnail_file},
    CommandEntry{"debug_photo_paths", kTask, c::debug_photo_paths},
    CommandEntry{"get_debug_info", kTask, c::get_debug_info},
    CommandEntry{"select_photo_files", kTask, c::select_photo_files},
    CommandEntry{"import_photo_from_path", kTask, c::import_photo_from_path},
    CommandEntry{"get_printer_dpi_cross_platform", kSync, c::get_printer_dpi_cross_platform},
    CommandEntry{"get_all_frame_sizes", kTask, c::get_all_frame_sizes},
    CommandEntry{"create_frame_size", kTask, c::create_frame_size},
    CommandEntry{"update_frame_size", kTask, c::update_frame_size},
    CommandEntry{"delete_frame_size", kTask, c::delete_frame_size},
    CommandEntry{"get_all_mat_boards", kTask, c::get_all_mat_boards},
    CommandEntry{"create_mat_board", kTask, c::create_mat_board},
    CommandEntry{"update_mat_board", kTask, c::update_mat_board},
    CommandEntry{"delete_mat_board", kTask, c::delete_mat_board},
};
static_assert(kCommands.size() == 38);

}  // namespace

std::span<const CommandEntry> command_table() {
  return kCommands;
}

}  // namespace velmora::app
