/*
 * Keeps one running instance per lock file. acquire() takes an exclusive, non-blocking flock on
 * the lock file. When another process holds that lock, acquire() sends it a HandOver as one JSON
 * line over the Unix socket. The first instance calls listen() to open the socket, and each line
 * it reads is parsed and passed to the stored callback on the main loop. Impl owns the lock
 * descriptor, the socket service and the callback, and its destructor stops the service and
 * removes the socket file.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/gtk/gobject_ptr.h"
#include "support/json.h"
#include "support/unique_fd.h"

namespace velmora::platform::gtk {
namespace {

// With 40 attempts and 50 ms between them, a later start waits about 2 s in all for the holder to
// begin listening before it gives up.
constexpr int kConnectAttempts = 40;  // the holder may have the lock but not yet listen
constexpr gulong kConnectRetryMicros = 50'000;
// 1 << 20 is 1,048,576 bytes; a longer line is dropped without calling the callback.
constexpr gsize kLargestHandOver = 1 << 20;

Json to_json(const HandOver& h) {
  return {{"args", h.args}, {"cwd", h.cwd}};
}

// Accepts any JSON: a non-object yields an empty HandOver, and an "args" element that is not a
// string is skipped rather than failing the whole message.
HandOver from_json(const Json& j) {
  HandOver h;
  if (!j.is_object()) return h;
  if (const auto it = j.find("args"); it != j.end() && it->is_array()) {
    for (const auto& a : *it) {
      if (a.is_string()) h.args.push_back(a.get<std::string>());
    }
  }
  if (const auto it = j.find("cwd"); it != j.end() && it->is_string()) h.cwd = it->get<std::string>();
  return h;
}

// A fresh client and address are made on each attempt; the first connection that opens decides the
// result, so a failed write is not retried.
bool send(const std::string& socket_path, const HandOver& hand_over) {
  // Arguments and folders need not be valid UTF-8; they travel with U+FFFD in place of bad bytes.
  const auto message = dump_json(to_json(hand_over)) + "\n";
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    const GObjectPtr<GSocketClient> client(g_socket_client_new());
    const GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path.c_str()));
    const GObjectPtr<GSocketConnection> connection(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
    if (connection) {
      GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
      const bool sent =
          g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr) != FALSE;
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
      return sent;
    }
    g_usleep(kConnectRetryMicros);
  }
  return false;
}

}  // namespace

struct SingleInstance::Impl {
  std::filesystem::path lock_path;
  std::filesystem::path socket_path;
  UniqueFd lock_fd;
  GObjectPtr<GSocketService> service;
  std::function<void(HandOver)> callback;

  ~Impl() {
    if (service) {
      g_socket_service_stop(service.get());
      g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
      ::unlink(socket_path.c_str());
    }
  }
};

SingleInstance::SingleInstance(const std::filesystem::path& directory, const std::string& identifier)
    : impl_(std::make_unique<Impl>()) {
  impl_->lock_path = directory / (identifier + ".lock");
  impl_->socket_path = directory / (identifier + ".sock");
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::acquire(const HandOver& hand_over) {
  std::error_code ignored;
  // Errors are ignored here: if the directory is still missing, the open below fails and the start
  // falls through to the hand-over attempt.
  std::filesystem::create_directories(impl_->lock_path.parent_path(), ignored);
  impl_->lock_fd.reset(::open(impl_->lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The lock lasts as long as lock_fd holds the descriptor; LOCK_NB makes a held lock fail at once
  // instead of waiting for it.
  if (impl_->lock_fd && ::flock(impl_->lock_fd.get(), LOCK_EX | LOCK_NB) == 0) return Role::kFirst;
  if (send(impl_->socket_path, hand_over)) return Role::kHandedOver;
  std::fprintf(stderr, "Another instance holds %s but cannot be reached; starting anyway\n",
               impl_->lock_path.c_str());
  return Role::kFirst;
}

void SingleInstance::listen(std::function<void(HandOver)> on_second_instance) {
  impl_->callback = std::move(on_second_instance);
  ::unlink(impl_->socket_path.c_str());  // left by an instance that crashed
  impl_->service.reset(g_socket_service_new());
  const GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(impl_->socket_path.c_str()));
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(impl_->service.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr,
                                     &error)) {
    const GErrorPtr owned(error);
    std::fprintf(stderr, "Second starts cannot reach this instance: %s\n", error->message);
    // Without a listener the service is dropped, so the destructor neither stops it nor unlinks a
    // socket this process did not create.
    impl_->service.reset();
    return;
  }
  ::chmod(impl_->socket_path.c_str(), 0600);
  g_signal_connect(
      impl_->service.get(), "incoming",
      as_callback(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) -> gboolean {
        // One short line; read it without blocking the loop.
        auto* data = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
        // The stream keeps its own reference to the connection, so the connection stays open until
        // the read finishes and the stream is released.
        g_object_set_data_full(G_OBJECT(data), "connection", g_object_ref(connection), g_object_unref);
        g_data_input_stream_read_line_async(
            data, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer self) {
              const GObjectPtr<GDataInputStream> stream(G_DATA_INPUT_STREAM(source));
              gsize length = 0;
              const GCharPtr line(
                  g_data_input_stream_read_line_finish(stream.get(), result, &length, nullptr));
              // A failed read or an oversized line ends here silently, and the sender gets no
              // reply.
              if (!line || length > kLargestHandOver) return;
              auto* impl = static_cast<Impl*>(self);
              if (impl->callback) impl->callback(from_json(parse_untrusted_json(line.get())));
            },
            self);
        // TRUE stops any other "incoming" handler from running on this connection.
        return TRUE;
      }),
      impl_.get());
  g_socket_service_start(impl_->service.get());
}

}  // namespace velmora::platform::gtk
