// Files dragged over the window and dropped on it, told to the page as events with their paths.
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/shell_impl.h"
#include "platform/page_events.h"
#include "support/text.h"

namespace velmora::platform::gtk {
namespace {

std::vector<std::string> paths_of(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // A name that is not valid UTF-8 is shown with U+FFFD, as the file dialogs' answers are.
    if (const GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr)); path)
      paths.push_back(path_text(path.get()));
  }
  return paths;
}

}  // namespace

void GtkShell::Impl::connect_file_drops() {
  g_signal_connect(
      view, "drag-motion",
      as_callback(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->cancel_pending_leave();
        if (!impl->drag_inside) {
          impl->drag_inside = true;
          impl->emit_now(page_events::kDragEnter, {.paths = paths_of(impl->drag_uris), .position = {x, y}});
        }
        return FALSE;  // WebKit goes on handling the motion
      }),
      this);
  // GTK reports a leave right before every drop: a leave only counts when no drop follows.
  g_signal_connect(view, "drag-leave", as_callback(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (impl->pending_leave != 0) return;
                     impl->pending_leave = g_timeout_add(
                         50,
                         [](gpointer data) -> gboolean {
                           auto* leaving = static_cast<Impl*>(data);
                           leaving->pending_leave = 0;
                           leaving->drag_inside = false;
                           leaving->drag_uris.clear();
                           leaving->emit_now(page_events::kDragLeave, {});
                           return G_SOURCE_REMOVE;
                         },
                         self);
                   }),
                   this);
  g_signal_connect(view, "drag-data-received",
                   as_callback(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                   guint, gpointer self) {
                     gchar** uris = gtk_selection_data_get_uris(data);
                     if (!uris) return;
                     auto* impl = static_cast<Impl*>(self);
                     impl->drag_uris.clear();
                     for (gchar** uri = uris; *uri; ++uri) impl->drag_uris.emplace_back(*uri);
                     g_strfreev(uris);
                   }),
                   this);
  g_signal_connect(
      view, "drag-drop",
      as_callback(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->cancel_pending_leave();
        impl->drag_inside = false;
        const auto paths = paths_of(std::exchange(impl->drag_uris, {}));
        if (!paths.empty()) impl->emit_now(page_events::kDragDrop, {.paths = paths, .position = {x, y}});
        return FALSE;  // the page's own drop handlers still run
      }),
      this);
}

}  // namespace velmora::platform::gtk
