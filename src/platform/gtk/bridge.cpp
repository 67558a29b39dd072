// The page bridge: the script injected at document start, the calls it posts with their one reply
// each, the drag region's window moves, scripts run in the page and events sent to it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/shell_impl.h"
#include "platform/page_message.h"
#include "support/log.h"
#include "support/text.h"

namespace velmora::platform::gtk {
namespace {

// The page's pending call: made, settled and let go on the main thread; an unsettled call is
// rejected when the last holder lets go, so the page's promise never hangs.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(web_object_ref(context)) {}
  ~PendingReply() {
    expect_main_thread("a call's reply let go");
    if (!settled_)
      webkit_script_message_reply_return_error_message(reply_, "The command ended without an answer");
    webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void settle(const Result<Json>& result) {
    expect_main_thread("a call's reply settled");
    if (settled_) return;
    settled_ = true;
    if (result) {
      const WebObjectPtr<JSCValue> text(jsc_value_new_string(context_.get(), dump_json(*result).c_str()));
      webkit_script_message_reply_return_value(reply_, text.get());
    } else {
      // An object {error: text} rather than an error message, which would end at the first NUL
      // character: the page sees the whole text.
      const std::string error = lossy_utf8(result.error());
      GBytes* bytes = g_bytes_new(error.data(), error.size());
      const WebObjectPtr<JSCValue> text(jsc_value_new_string_from_bytes(context_.get(), bytes));
      g_bytes_unref(bytes);
      const WebObjectPtr<JSCValue> answer(jsc_value_new_object(context_.get(), nullptr, nullptr));
      jsc_value_object_set_property(answer.get(), "error", text.get());
      webkit_script_message_reply_return_value(reply_, answer.get());
    }
  }

  // Shared ownership whose last release happens on the main thread, wherever it is dropped.
  static std::shared_ptr<PendingReply> create(WebKitScriptMessageReply* reply, JSCContext* context) {
    return {new PendingReply(reply, context),
            [](PendingReply* pending) { run_on_main([owned = std::unique_ptr<PendingReply>(pending)] {}); }};
  }

 private:
  WebKitScriptMessageReply* reply_;
  WebObjectPtr<JSCContext> context_;
  bool settled_ = false;
};

std::string js_string(JSCValue* value) {
  const GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

bool is_operator_dialog(std::string_view command) {
  return std::ranges::find(names::kOperatorDialogCommands, command) !=
         std::end(names::kOperatorDialogCommands);
}

// One console message of the page, "LEVEL text", as the line "CONSOLE LEVEL text": log, info and
// debug on standard output, warnings and errors on standard error. The log escapes whatever the
// text holds; a level the page does not name is a plain log line of the whole message.
void write_console_line(std::string_view message) {
  constexpr std::array<std::string_view, 3> kProgress = {"LOG", "INFO", "DEBUG"};
  constexpr std::array<std::string_view, 2> kTrouble = {"WARN", "ERROR"};
  const auto space = message.find(' ');
  const auto level = message.substr(0, space);
  const auto text = space == std::string_view::npos ? std::string_view() : message.substr(space + 1);
  if (std::ranges::find(kTrouble, level) != kTrouble.end()) {
    log::err({"CONSOLE ", level, " ", text});
  } else if (std::ranges::find(kProgress, level) != kProgress.end()) {
    log::out("CONSOLE " + std::string(level) + " " + std::string(text));
  } else {
    log::out("CONSOLE LOG " + std::string(message));
  }
}

void start_window_move(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return;  // the button is already up: nothing to drag
  gint root_x = 0, root_y = 0;
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), 1, root_x, root_y, gtk_get_current_event_time());
}

}  // namespace

void GtkShell::Impl::register_bridge() {
  content.reset(webkit_user_content_manager_new());
  WebKitUserScript* bridge =
      webkit_user_script_new(options.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), bridge);
  webkit_user_script_unref(bridge);

  const std::string calls = std::string("script-message-with-reply-received::") + names::kBridgeHandler;
  g_signal_connect(content.get(), calls.c_str(),
                   as_callback(+[](WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_call(value, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), names::kBridgeHandler,
                                                                         nullptr);
  const std::string moves = std::string("script-message-received::") + names::kWindowHandler;
  g_signal_connect(
      content.get(), moves.c_str(),
      as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        const auto op = js_string(webkit_javascript_result_get_js_value(message));
        if (op == names::kStartDrag && impl->window) start_window_move(impl->window);
      }),
      this);
  webkit_user_content_manager_register_script_message_handler(content.get(), names::kWindowHandler);
  const std::string console = std::string("script-message-received::") + names::kConsoleHandler;
  g_signal_connect(content.get(), console.c_str(),
                   as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
                     write_console_line(js_string(webkit_javascript_result_get_js_value(message)));
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content.get(), names::kConsoleHandler);
}

void GtkShell::Impl::on_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  expect_main_thread("a call of the page taken");
  auto pending = PendingReply::create(reply, jsc_value_get_context(value));
  PageCall call;
  call.window = handle;
  call.settle = [pending](Result<Json> result) {
    run_on_main([pending, result = std::move(result)] { pending->settle(result); });
  };
  auto message = parse_page_message(js_string(value));
  if (!message) return call.settle(fail(std::move(message).error()));
  if (message->gesture_call && is_operator_dialog(message->command)) {
    // The page takes this answer from the shell's script; its reply only ends the call.
    call.settle = [pending, weak = weak_from_this(), number = *message->gesture_call](Result<Json> result) {
      run_on_main([pending, weak, number, result = std::move(result)] {
        if (const auto impl = weak.lock()) impl->answer_in_gesture(number, result);
        pending->settle(Json(nullptr));
      });
    };
  }
  call.command = std::move(message->command);
  call.args = std::move(message->args);
  options.on_call(std::move(call));
}

void GtkShell::Impl::evaluate(const std::string& script) {
  expect_main_thread("a script run in the page");
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::emit_now(const std::string& event, const Json& payload) {
  expect_main_thread("an event sent to the page");
  if (!view) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "name", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", dump_json(payload).c_str());
  webkit_web_view_call_async_javascript_function(view, names::kEmitScript, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::answer_in_gesture(std::int64_t call, const Result<Json>& result) {
  expect_main_thread("an answer sent to the page");
  if (!view) return;
  // The answer as JSON text: {"value": result} or {"error": text}.
  const Json answer = result ? Json{{"value", *result}} : Json{{"error", lossy_utf8(result.error())}};
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "call", "x", static_cast<gint64>(call));
  g_variant_dict_insert(&arguments, "answer", "s", dump_json(answer).c_str());
  webkit_web_view_call_async_javascript_function(view, names::kAnswerScript, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  run_on_main([weak = std::weak_ptr<Impl>(impl_), event, payload] {
    if (const auto impl = weak.lock()) impl->emit_now(event, payload);
  });
}

}  // namespace velmora::platform::gtk
