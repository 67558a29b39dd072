// The printer, colour and print-job commands.
#include "app/commands/commands.h"
#include "app/commands/pending.h"

namespace velmora::app::commands {

void print_photo_cross_platform(CommandCall& call) {
  answer_not_available(call, {{"imageBase64"}, {"settings", false}});
}
void get_printers_cross_platform(CommandCall& call) {
  answer_not_available(call);
}
void get_default_printer_cross_platform(CommandCall& call) {
  answer_not_available(call);
}
void is_printer_available_cross_platform(CommandCall& call) {
  answer_not_available(call, {{"printerName"}});
}
void get_printer_dpi_cross_platform(CommandCall& call) {
  answer_not_available(call, {{"printerName"}});
}
void select_icc_file(CommandCall& call) {
  answer_not_available(call);
}

}  // namespace velmora::app::commands
