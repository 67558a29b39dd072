// Work for the GTK main thread (the event-loop thread) from any thread, and the check that the web
// view's objects stay on it.
#pragma once

#include <glib-object.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "support/log.h"

namespace velmora::platform::gtk {

inline bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// WebKit's main thread is the one that started it: the process's first thread, which runs the GTK
// loop. Unlike on_main_thread it holds before the loop runs and after it has ended too.
inline bool on_first_thread() {
  return gettid() == getpid();
}

// WebKit and JavaScriptCore keep per-thread tables of their strings: one of their objects made,
// used or let go on another thread corrupts them, and the process crashes later, far from the
// fault. Builds with the thread checks (the default) end at once instead, naming what was touched.
inline void expect_main_thread([[maybe_unused]] std::string_view what) {
#ifdef VELMORA_THREAD_CHECKS
  if (on_first_thread()) return;
  log::err({"Fatal: ", what, " off the main thread"});
  std::abort();
#endif
}

// Holds one reference to an object of the web view (WebKit's or JavaScriptCore's), let go on the
// main thread only.
struct WebObjectUnref {
  void operator()(gpointer object) const {
    expect_main_thread("a reference of the web view's objects let go");
    g_object_unref(object);
  }
};
template <class T>
using WebObjectPtr = std::unique_ptr<T, WebObjectUnref>;

// A new reference of `object`, taken on the main thread.
template <class T>
WebObjectPtr<T> web_object_ref(T* object) {
  expect_main_thread("a reference of the web view's objects taken");
  return WebObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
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
