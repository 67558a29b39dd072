// WebDriver sessions (velmora --automation): the session is told the program's name and version
// and drives the one web view there is.
#include <cstdio>

#include "platform/gtk/shell_impl.h"

namespace velmora::platform::gtk {

// Turns automation on for the context. For each session that starts, it records the program's name
// and version, then answers each of that session's web-view requests with the existing view
// instead of a new one.
void GtkShell::Impl::allow_automation() {
  webkit_web_context_set_automation_allowed(context.get(), TRUE);
  g_signal_connect(context.get(), "automation-started",
                   as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, impl->options.automation_name.c_str());
                     guint64 major = 0, minor = 0, micro = 0;
                     // Parts missing from the version stay 0, so "2.1" gives 2, 1, 0.
                     std::sscanf(impl->options.version.c_str(), "%lu.%lu.%lu", &major, &minor, &micro);
                     webkit_application_info_set_version(info, major, minor, micro);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // The outer self is passed on, so the inner callback reads view from the same
                     // Impl.
                     g_signal_connect(
                         session, "create-web-view",
                         as_callback(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                           return static_cast<Impl*>(self)->view;
                         }),
                         self);
                   }),
                   this);
}

}  // namespace velmora::platform::gtk
