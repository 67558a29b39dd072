// The native file dialogs and the desktop's URL handler.
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/shell_impl.h"
#include "support/log.h"

namespace velmora::platform::gtk {
namespace {

using Chosen = std::promise<std::vector<std::filesystem::path>>;

// GTK matches filter patterns case-sensitively; camera files are often named IMG_0001.JPG, so
// "*.jpg" becomes "*.[jJ][pP][gG]".
std::string any_case(std::string_view pattern) {
  // Only ASCII letters get a bracket pair; wildcards, digits and the bytes of multi-byte UTF-8
  // characters are copied unchanged, so "*.mp4" becomes "*.[mM][pP]4".
  std::string out;
  for (const char c : pattern) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Shows the dialog over `parent`; `chosen` gets the files, or none once the dialog goes unanswered.
void show_open_dialog(GtkWindow* parent, const OpenFileDialog& dialog,
                      const std::shared_ptr<Chosen>& chosen) {
  // The reference this returns is the dialog's only hold here; the response handler drops it once
  // an answer is in.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      dialog.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, dialog.multiple ? TRUE : FALSE);
  for (const auto& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns)
      gtk_file_filter_add_pattern(gtk_filter, any_case(pattern).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  // A heap copy of the shared pointer rides on the dialog as object data, so the promise lives as
  // long as the dialog does, even after pick_files has stopped waiting.
  auto* holder = new std::shared_ptr<Chosen>(chosen);
  // Runs when the dialog object goes; if no response came first, the caller gets an empty list.
  // After a response the promise is already set, so set_value throws future_error, which is
  // swallowed: the promise is set exactly once.
  g_object_set_data_full(G_OBJECT(native), "velmora-answer", holder, [](gpointer data) {
    auto* answer = static_cast<std::shared_ptr<Chosen>*>(data);
    try {
      (*answer)->set_value({});  // a dialog that went without answering counts as cancelled
    } catch (const std::future_error&) {
    }
    delete answer;
  });
  g_signal_connect(native, "response", as_callback(+[](GtkNativeDialog* self, gint response, gpointer) {
                     std::vector<std::filesystem::path> files;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Each name in the list is a newly allocated string, freed with the list
                       // below after being copied into a path.
                       GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                       for (GSList* item = list; item; item = item->next) {
                         files.emplace_back(static_cast<const char*>(item->data));
                       }
                       g_slist_free_full(list, g_free);
                     }
                     auto* answer = static_cast<std::shared_ptr<Chosen>*>(
                         g_object_get_data(G_OBJECT(self), "velmora-answer"));
                     try {
                       (*answer)->set_value(std::move(files));
                     } catch (const std::future_error&) {
                     }
                     // Drops the reference taken at creation; when the dialog goes, the destroy
                     // function above finds the promise already set.
                     g_object_unref(self);
                   }),
                   nullptr);
  // Showing does not block; the answer comes only through the response signal.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

std::vector<std::filesystem::path> GtkShell::pick_files(const OpenFileDialog& dialog) {
  // The dialog is shown on the main thread while this thread waits on the future; waiting on the
  // main thread would stall the loop that must show it, so the call gives up with no files.
  if (on_main_thread()) {
    log::err("A file dialog was asked for on the event-loop thread; it would block the window");
    return {};
  }
  auto chosen = std::make_shared<Chosen>();
  auto future = chosen->get_future();
  // A weak pointer, so a dialog asked for as the shell goes away still appears, with no parent,
  // and still answers.
  post_to_main([weak = std::weak_ptr<Impl>(impl_), dialog, chosen] {
    const auto impl = weak.lock();
    show_open_dialog(impl && impl->window ? GTK_WINDOW(impl->window) : nullptr, dialog, chosen);
  });
  return future.get();
}

Status GtkShell::open_uri(const std::string& uri) {
  const auto launch = [uri]() -> Status {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    const GErrorPtr owned(error);
    return fail(error_text(error));
  };
  // Posting and then waiting from the main thread would deadlock, because the task could not run
  // until this call returned.
  if (on_main_thread()) return launch();
  auto done = std::make_shared<std::promise<Status>>();
  auto future = done->get_future();
  post_to_main([launch, done] { done->set_value(launch()); });
  return future.get();
}

}  // namespace velmora::platform::gtk
