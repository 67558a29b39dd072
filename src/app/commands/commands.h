// The entries of the program's commands: each reads its arguments, calls into its subsystem and
// answers the call with the result or the worded error.
#pragma once

#include "app/command_call.h"

namespace velmora::app::commands {

// Window and platform.
void get_platform_info(CommandCall& call);
void get_current_platform(CommandCall& call);
void minimize_window(CommandCall& call);
void toggle_maximize(CommandCall& call);
void close_window(CommandCall& call);
void set_window_decorations(CommandCall& call);

// Files, links and diagnostics.
void read_file_as_base64(CommandCall& call);
void open_external_url(CommandCall& call);
void get_debug_info(CommandCall& call);

// Printing and colour.
void print_photo_cross_platform(CommandCall& call);
void get_printers_cross_platform(CommandCall& call);
void get_default_printer_cross_platform(CommandCall& call);
void is_printer_available_cross_platform(CommandCall& call);
void get_printer_dpi_cross_platform(CommandCall& call);
void select_icc_file(CommandCall& call);

// Upload server.
void start_http_server(CommandCall& call);
void get_server_qr_code(CommandCall& call);
void get_uploaded_files(CommandCall& call);
void stop_http_server(CommandCall& call);

// Photo library.
void init_photo_database(CommandCall& call);
void get_all_photos(CommandCall& call);
void upload_photo(CommandCall& call);
void delete_photo(CommandCall& call);
void delete_all_photos(CommandCall& call);
void record_photo_selection(CommandCall& call);
void record_print_operation(CommandCall& call);
void check_thumbnail_file(CommandCall& call);
void debug_photo_paths(CommandCall& call);
void select_photo_files(CommandCall& call);
void import_photo_from_path(CommandCall& call);
void get_all_frame_sizes(CommandCall& call);
void create_frame_size(CommandCall& call);
void update_frame_size(CommandCall& call);
void delete_frame_size(CommandCall& call);
void get_all_mat_boards(CommandCall& call);
void create_mat_board(CommandCall& call);
void update_mat_board(CommandCall& call);
void delete_mat_board(CommandCall& call);

}  // namespace velmora::app::commands
