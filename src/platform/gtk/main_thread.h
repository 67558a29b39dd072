// Work for the GTK main thread (the event-loop thread) from any thread.
#pragma once

#include <glib.h>

#include <memory>
#include <utility>

namespace velmora::platform::gtk {

inline bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// Queues `task` to run on the main thread's next idle turn; it never runs on the calling thread.
template <class Task>
void post_to_main(Task task) {
  auto owned = std::make_unique<Task>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<Task*>(data); });
}

// Runs `task` at once when called on the main thread, else queues it there.
template <class Task>
void run_on_main(Task task) {
  if (on_main_thread()) {
    task();
  } else {
    post_to_main(std::move(task));
  }
}

}  // namespace velmora::platform::gtk
