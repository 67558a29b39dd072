// The upload server's commands.
#include "app/commands/commands.h"
#include "app/commands/pending.h"

namespace velmora::app::commands {

void start_http_server(CommandCall& call) {
  if (const auto port = call.u16("port"); !port) return call.answer(fail(port.error()));
  answer_not_available(call);
}
void get_server_qr_code(CommandCall& call) {
  answer_not_available(call);
}
void get_uploaded_files(CommandCall& call) {
  answer_not_available(call);
}
void stop_http_server(CommandCall& call) {
  answer_not_available(call);
}

}  // namespace velmora::app::commands
