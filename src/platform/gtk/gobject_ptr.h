// Ownership of GLib objects and allocations.
#pragma once

#include <glib-object.h>

#include <memory>

namespace velmora::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Holds one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A plain function (or a capture-less lambda with +) as a signal handler. A function rather than
// the G_CALLBACK macro, whose argument cannot hold a lambda body with commas.
template <class R, class... Args>
GCallback as_callback(R (*handler)(Args...)) {
  return reinterpret_cast<GCallback>(handler);
}

}  // namespace velmora::platform::gtk
