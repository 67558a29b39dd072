/* A small GTK window that offers the files named on its command line for dragging (text/uri-list),
   so that the end-to-end tests can drop files on the application like a file manager does. It
   writes a line on standard output at each step of a drag, for the tests to wait on: "began",
   "accepted" once the window under the pointer has said it would take the drop, "sent" once it has
   been given the files, then "ended" or "failed". */
#include <gtk/gtk.h>
#include <stdio.h>

static gchar** uris;

static guint accepted_watch;

static void say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

/* The target's answers to the drag's moves arrive in the context's selected action. */
static gboolean watch_acceptance(gpointer context) {
  if (gdk_drag_context_get_selected_action(GDK_DRAG_CONTEXT(context)) == 0) return G_SOURCE_CONTINUE;
  say("accepted");
  accepted_watch = 0;
  return G_SOURCE_REMOVE;
}

static void stop_watching(void) {
  if (accepted_watch != 0) g_source_remove(accepted_watch);
  accepted_watch = 0;
}

static void on_drag_begin(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
  (void)widget, (void)user_data;
  say("began");
  stop_watching();
  accepted_watch =
      g_timeout_add_full(G_PRIORITY_DEFAULT, 20, watch_acceptance, g_object_ref(context), g_object_unref);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
  (void)widget, (void)context, (void)user_data;
  stop_watching();
  say("ended");
}

static gboolean on_drag_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result,
                               gpointer user_data) {
  (void)widget, (void)context, (void)result, (void)user_data;
  say("failed");
  return FALSE;
}

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                             guint time, gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  gtk_selection_data_set_uris(data, uris);
  say("sent");
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  uris = g_new0(gchar*, argc);
  for (int i = 1; i < argc; ++i) {
    GFile* file = g_file_new_for_commandline_arg(argv[i]);
    uris[i - 1] = g_file_get_uri(file);
    g_object_unref(file);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "velmora-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {(gchar*)"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), NULL);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(uris);
  return 0;
}
