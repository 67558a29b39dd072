// The shell's own calls and the web context it sets up; the concepts it is made of live in the files
// that shell_impl.h names.
#include "platform/gtk/gtk_shell.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/shell_impl.h"

namespace velmora::platform::gtk {

// Copies the message into a string, so the caller may free the error straight after; a null error
// or message gives the fallback text.
std::string error_text(GError* error) {
  return error && error->message ? error->message : "unknown error";
}

// register_scheme works on the context set just above, so the context must be made before the
// scheme and the bridge are registered.
void GtkShell::Impl::setup_context() {
  const auto data_dir = options.web_data_dir.string(), cache_dir = options.web_cache_dir.string();
  const WebObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_scheme();
  register_bridge();
  if (options.automation) allow_automation();
}

// Shared ownership lets tasks posted to the main thread hold weak pointers and skip their work
// once the shell is gone.
GtkShell::GtkShell(ShellOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  impl_->setup_context();
}

GtkShell::~GtkShell() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

Status GtkShell::create_main_window() {
  if (impl_->window) return fail("The window already exists");
  return impl_->build_window();
}

// Only the single configured window is known: another label, or no view yet, fails. Before the
// load ends, scripts queue in after_load in call order.
Status GtkShell::evaluate_after_load(std::string_view label, std::string script) {
  if (label != impl_->options.window.label || !impl_->view) return fail("No window " + std::string(label));
  if (impl_->page_loaded) {
    impl_->evaluate(script);
  } else {
    impl_->after_load.push_back(std::move(script));
  }
  return {};
}

void GtkShell::on_all_windows_closed(std::function<void()> callback) {
  impl_->closed = std::move(callback);
}

// The single window answers only to its configured label, and only while it exists.
std::shared_ptr<Window> GtkShell::window(std::string_view label) {
  if (label != impl_->options.window.label || !impl_->window) return nullptr;
  return impl_->handle;
}

}  // namespace velmora::platform::gtk
