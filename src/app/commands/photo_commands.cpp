// The photo library's commands.
#include "app/commands/commands.h"
#include "app/commands/pending.h"

namespace velmora::app::commands {

void init_photo_database(CommandCall& call) {
  answer_not_available(call);
}
void get_all_photos(CommandCall& call) {
  answer_not_available(call);
}
void upload_photo(CommandCall& call) {
  answer_not_available(call, {{"request", false}});
}
void delete_photo(CommandCall& call) {
  answer_not_available(call, {{"photoId"}});
}
void delete_all_photos(CommandCall& call) {
  answer_not_available(call);
}
void record_photo_selection(CommandCall& call) {
  answer_not_available(call, {{"photoId"}});
}
void record_print_operation(CommandCall& call) {
  answer_not_available(call, {{"request", false}});
}
void check_thumbnail_file(CommandCall& call) {
  answer_not_available(call, {{"thumbnailPath"}});
}
void debug_photo_paths(CommandCall& call) {
  answer_not_available(call);
}
void select_photo_files(CommandCall& call) {
  answer_not_available(call);
}
void import_photo_from_path(CommandCall& call) {
  answer_not_available(call, {{"filePath"}});
}
void get_all_frame_sizes(CommandCall& call) {
  answer_not_available(call);
}
void create_frame_size(CommandCall& call) {
  answer_not_available(call, {{"request", false}});
}
void update_frame_size(CommandCall& call) {
  answer_not_available(call, {{"request", false}});
}
void delete_frame_size(CommandCall& call) {
  answer_not_available(call, {{"id"}});
}
void get_all_mat_boards(CommandCall& call) {
  answer_not_available(call);
}
void create_mat_board(CommandCall& call) {
  answer_not_available(call, {{"request", false}});
}
void update_mat_board(CommandCall& call) {
  answer_not_available(call, {{"request", false}});
}
void delete_mat_board(CommandCall& call) {
  answer_not_available(call, {{"id"}});
}

}  // namespace velmora::app::commands
