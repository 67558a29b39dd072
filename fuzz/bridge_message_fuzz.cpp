// The page's messages as the bridge receives them, and the dispatcher's readers of their plain
// arguments: whatever the text, an answer comes back and nothing else happens.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/app_handle.h"
#include "app/command_call.h"
#include "platform/page_message.h"

namespace {

using namespace velmora;

app::AppHandle& stand_in_app() {
  static const app::AppConfig config{};
  static app::AppHandle handle(config, nullptr);
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = platform::parse_page_message({reinterpret_cast<const char*>(data), size});
  if (!message) return 0;
  const app::CommandCall call(message->command, std::move(message->args), stand_in_app(), nullptr,
                              app::Responder([](const app::Reply&) {}));
  for (const std::string_view key : {"filePath", "photoId", "printerName", "imageBase64", "url", "id"})
    (void)call.text(key);
  (void)call.boolean("decorations");
  (void)call.u16("port");
  (void)dump_json(call.text("thumbnailPath") ? Json(*call.text("thumbnailPath")) : Json(nullptr));
  return 0;
}
