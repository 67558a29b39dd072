// The upload server's commands. The server slot's asynchronous mutex puts them in one order.
#include <filesystem>
#include <memory>
#include <string>

#include "app/commands/commands.h"
#include "app/slots.h"
#include "http_server/qr_code.h"
#include "http_server/upload_server.h"

namespace velmora::app::commands {
namespace {

// The servers started so far, kept beside the slot so that stopping reaches a server whose state
// a second start has replaced.
std::shared_ptr<http_server::UploadServers> upload_servers(AppHandle& app) {
  app.state().manage(std::make_shared<http_server::UploadServers>());
  return app.state().get<http_server::UploadServers>();
}

// Runs `job` with the server slot locked, or answers the not-ready error.
template <class Job>
void with_server_slot(CommandCall& call, Job job) {
  const auto slot = call.state<ServerSlot>();
  if (!slot) return call.answer(fail(slot.error()));
  (*slot)->lock_async(
      call.app().runtime().workers(), [call, job = std::move(job)](ServerSlot::Lock lock) mutable {
        answer_even_if_thrown(call.responder(), kTaskFailed, [&] { job(call, std::move(lock)); });
      });
}

constexpr const char* kNotStarted = "HTTP server not started";

}  // namespace

void start_http_server(CommandCall& call) {
  const auto port = call.u16("port");
  if (!port) return call.answer(fail(port.error()));
  if (const auto slot = call.state<ServerSlot>(); !slot) return call.answer(fail(slot.error()));
  const auto data_dir = call.app().directories().data();
  if (!data_dir) return call.answer(fail("Failed to get app data dir: " + data_dir.error()));

  http_server::AppState state{*data_dir / "upload", std::make_shared<http_server::UploadRegistry>(),
                              call.app().events()};
  // Each upload creates the directory again, so a failure here only gets a line.
  std::error_code not_created;
  std::filesystem::create_directories(state.upload_dir, not_created);
  if (not_created) state.log->err("Failed to create upload directory: " + not_created.message());

  with_server_slot(call, [state, port = *port](CommandCall& held_call, ServerSlot::Lock lock) {
    *lock = state;
    { const auto release = std::move(lock); }
    upload_servers(held_call.app())->start(state, port);
    held_call.answer(Json("http://localhost:" + std::to_string(port)));
  });
}

void stop_http_server(CommandCall& call) {
  with_server_slot(call, [](CommandCall& held_call, ServerSlot::Lock lock) {
    lock->reset();
    { const auto release = std::move(lock); }
    if (const auto servers = held_call.app().state().get<http_server::UploadServers>()) servers->stop_all();
    held_call.answer(Json(nullptr));
  });
}

void get_uploaded_files(CommandCall& call) {
  with_server_slot(call, [](CommandCall& held_call, ServerSlot::Lock lock) {
    if (!*lock) return held_call.answer(fail(kNotStarted));
    Json files = Json::array();
    for (const auto& file : (*lock)->uploaded_files->copy_all()) files.push_back(http_server::to_json(file));
    held_call.answer(std::move(files));
  });
}

void get_server_qr_code(CommandCall& call) {
  with_server_slot(call, [](CommandCall& held_call, const ServerSlot::Lock& lock) {
    if (!*lock) return held_call.answer(fail(kNotStarted));
    const auto url =
        http_server::qr_code_data_url(http_server::upload_address_text(http_server::lan_address()));
    if (!url) return held_call.answer(fail(url.error()));
    held_call.answer(Json(*url));
  });
}

}  // namespace velmora::app::commands
