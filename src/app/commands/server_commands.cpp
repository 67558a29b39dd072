// The upload server's commands. The server slot's asynchronous mutex puts them in one order.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "app/commands/commands.h"
#include "app/slots.h"
#include "http_server/qr_code.h"
#include "http_server/upload_server.h"

namespace velmora::app::commands {
namespace {

// Answers the call with what `job(lock)` gives while it holds the server slot, or with the
// not-ready error.
template <class Job>
void with_server_slot(CommandCall& call, Job job) {
  const auto slot = call.state<ServerSlot>();
  if (!slot) return call.answer(fail(slot.error()));
  (*slot)->lock_async(
      call.app().runtime().workers(), [call, job = std::move(job)](ServerSlot::Lock lock) mutable {
        answer_even_if_thrown(call.responder(), kTaskFailed, [&] { call.answer(job(std::move(lock))); });
      });
}

constexpr const char* kNotStarted = "HTTP server not started";

// The state a server is started with: its upload folder under the data directory.
Result<http_server::AppState> server_state(const CommandCall& call) {
  if (const auto slot = call.state<ServerSlot>(); !slot) return fail(slot.error());
  const auto upload_dir = call.app().directories().uploads();
  if (!upload_dir) return fail("Failed to get app data dir: " + upload_dir.error());
  http_server::AppState state{*upload_dir, std::make_shared<http_server::UploadRegistry>(),
                              call.app().events()};
  // Each upload creates the directory again, so a failure here only gets a line.
  std::error_code not_created;
  std::filesystem::create_directories(state.upload_dir, not_created);
  if (not_created) state.log->err("Failed to create upload directory: " + not_created.message());
  return state;
}

// The servers stop while the slot is held: a start that follows finds the port free.
Reply stop(ServerSlot::Lock lock) {
  lock->stop_all();
  return Json(nullptr);
}

Reply uploaded_files(const ServerSlot::Lock& lock) {
  const auto& serving = lock->serving();
  if (!serving) return fail(kNotStarted);
  Json files = Json::array();
  for (const auto& file : serving->uploaded_files->copy_all()) files.push_back(http_server::to_json(file));
  return files;
}

Reply qr_code(const ServerSlot::Lock& lock) {
  const auto& serving = lock->serving();
  if (!serving) return fail(kNotStarted);
  auto url = http_server::qr_code_data_url(
      http_server::upload_address_text(http_server::lan_address(), serving->pairing_key));
  if (!url) return fail(std::move(url).error());
  return Json(std::move(*url));
}

void start_http_server(CommandCall& call) {
  with_arguments(call, std::tuple{arg::u16("port")}, [&call](std::uint16_t port) {
    auto state = server_state(call);
    if (!state) return call.answer(fail(std::move(state).error()));
    with_server_slot(call, [state = std::move(*state), port](const ServerSlot::Lock& lock) {
      lock->start(state, port);
      return Reply(Json("http://localhost:" + std::to_string(port)));
    });
  });
}

void stop_http_server(CommandCall& call) {
  with_server_slot(call, stop);
}

void get_uploaded_files(CommandCall& call) {
  with_server_slot(call, uploaded_files);
}

void get_server_qr_code(CommandCall& call) {
  with_server_slot(call, qr_code);
}

}  // namespace

std::span<const CommandRow> server_rows() {
  using enum CommandKind;
  static constexpr std::array kRows{
      CommandRow{13, {"start_http_server", kTask, start_http_server}},
      CommandRow{14, {"get_server_qr_code", kTask, get_server_qr_code}},
      CommandRow{15, {"get_uploaded_files", kTask, get_uploaded_files}},
      CommandRow{16, {"stop_http_server", kTask, stop_http_server}},
  };
  return kRows;
}

}  // namespace velmora::app::commands
