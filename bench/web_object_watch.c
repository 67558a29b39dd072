// Preloaded into the program by the burst benchmark (WATCH=1): reports each reference of WebKit's
// and JavaScriptCore's objects taken or let go off the main thread, by WebKit and GLib as well as by
// the program (the program's own checks see only its own calls), and each script context WebKit
// makes for the values of the page's messages. One line on standard error each, with a backtrace
// for a reference off the main thread. Processes other than the program pass straight through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <glib-object.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int in_program(void) {
  static int known = -1;
  if (known < 0) {
    char exe[4096] = {0};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char* name = length > 0 ? strrchr(exe, '/') : NULL;
    known = name != NULL && strcmp(name + 1, "velmora") == 0;
  }
  return known;
}

static int off_main_thread(void) {
  return gettid() != getpid();
}

static int of_the_web_view(gpointer object) {
  const char* type = G_OBJECT_TYPE_NAME(object);
  return strncmp(type, "WebKit", 6) == 0 || strncmp(type, "JSC", 3) == 0;
}

static void report_off_main(const char* what, const char* type) {
  fprintf(stderr, "WEB OBJECT OFF MAIN THREAD: %s %s (thread %d)\n", what, type, gettid());
  void* frames[24];
  backtrace_symbols_fd(frames, backtrace(frames, 24), 2);
}

// The next definition of `symbol` (the library's own) into the function pointer at `slot`; ISO C
// has no cast from an object pointer to a function pointer, so its bytes are copied.
static void resolve(void* slot, const char* symbol) {
  void* found = dlsym(RTLD_NEXT, symbol);
  memcpy(slot, &found, sizeof found);
}

void g_object_unref(gpointer object) {
  static void (*real)(gpointer);
  if (!real) resolve(&real, "g_object_unref");
  if (object && in_program() && off_main_thread() && of_the_web_view(object))
    report_off_main("unref", G_OBJECT_TYPE_NAME(object));
  real(object);
}

gpointer(g_object_ref)(gpointer object) {
  static gpointer (*real)(gpointer);
  if (!real) resolve(&real, "g_object_ref");
  if (object && in_program() && off_main_thread() && of_the_web_view(object))
    report_off_main("ref", G_OBJECT_TYPE_NAME(object));
  return real(object);
}

// The boxed types of the page's messages and their replies.
void* webkit_script_message_reply_ref(void* reply) {
  static void* (*real)(void*);
  if (!real) resolve(&real, "webkit_script_message_reply_ref");
  if (in_program() && off_main_thread()) report_off_main("ref", "WebKitScriptMessageReply");
  return real(reply);
}

void webkit_script_message_reply_unref(void* reply) {
  static void (*real)(void*);
  if (!real) resolve(&real, "webkit_script_message_reply_unref");
  if (in_program() && off_main_thread()) report_off_main("unref", "WebKitScriptMessageReply");
  real(reply);
}

void webkit_javascript_result_unref(void* result) {
  static void (*real)(void*);
  if (!real) resolve(&real, "webkit_javascript_result_unref");
  if (in_program() && off_main_thread()) report_off_main("unref", "WebKitJavascriptResult");
  real(result);
}

// WebKit makes the shared script context of the page's messages with this call, and makes it again
// after it has let an idle one go.
void* JSGlobalContextCreate(void* global_class) {
  static void* (*real)(void*);
  if (!real) resolve(&real, "JSGlobalContextCreate");
  if (in_program()) fprintf(stderr, "WEB OBJECT: script context made (thread %d)\n", gettid());
  return real(global_class);
}
