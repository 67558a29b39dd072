// One accepted connection of the upload server, and what all the connections of one server share.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "http_server/app_state.h"
#include "http_server/routes.h"
#include "http_server/upload_handler.h"
#include "http_server/upload_server.h"

namespace velmora::http_server {

namespace net = boost::asio;
using tcp = net::ip::tcp;
// Each connection's handlers run one at a time on its strand, whichever of the server's threads
// picks them up.
using Strand = net::strand<net::io_context::executor_type>;
using Socket = net::basic_stream_socket<tcp, Strand>;
using DiskExecutor = net::thread_pool::executor_type;

class Connection;
struct DiskProgress;
struct UploadBody;

// The open connections of one server, at most `cap` of them.
class ConnectionSet {
 public:
  explicit ConnectionSet(std::size_t cap) : cap_(cap) {}

  // Takes a new connection in, first closing another when the cap is reached: the one that has
  // waited longest for a request, else the one that went longest without progress. False once
  // the set is closing.
  bool admit(const std::shared_ptr<Connection>& connection);
  // Whether that was the last one of a burst of at least `kBurst` at once.
  bool remove(const Connection* connection);

  static constexpr std::size_t kBurst = 8;
  // Closes every connection at once and admits no more.
  void close_all();

 private:
  void evict_one();

  std::mutex mutex_;
  std::size_t cap_;
  std::size_t most_open_ = 0;  // since the set was last empty
  bool closing_ = false;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
};

// What the connections of one server share.
struct ServerShared {
  ServerShared(AppState app_state, const ServerOptions& server_options, DiskExecutor disk_executor,
               std::size_t cap)
      : state(std::move(app_state)),
        options(server_options),
        disk(std::move(disk_executor)),
        connections(cap) {}

  AppState state;
  ServerOptions options;
  DiskExecutor disk;  // for everything that touches files
  ConnectionSet connections;
};

// One HTTP/1 connection: its requests one after another, each read, routed and answered without
// ever blocking the thread, and a deadline that moves with every byte that passes.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(std::shared_ptr<ServerShared> server, Socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Both may be called from any thread.
  void start();
  void request_close();

  // What eviction weighs; read from other threads.
  bool awaiting_request() const { return awaiting_request_; }
  Clock::rep last_progress() const { return last_progress_; }

 private:
  void begin();
  void close();

  // Time-outs: one timer per connection, woken by the deadline only.
  void set_deadline(Clock::time_point deadline);
  void wait_for_client(Clock::duration patience) { set_deadline(Clock::now() + patience); }
  void wait_for_disk() { set_deadline(Clock::time_point::max()); }
  void watch();
  void on_timer();
  void progress();

  template <class Next>
  void read(std::size_t bytes, Clock::duration patience, Next next);
  // The strand, keeping the server's threads running until work posted to it has run.
  auto tracked_executor() {
    return net::prefer(socket_.get_executor(), net::execution::outstanding_work.tracked);
  }

  void next_request();
  void parse_head();
  void on_head();
  std::optional<http::status> host_refusal();
  bool admitted(Route route);
  void refuse_malformed();

  template <class Work, class Then>
  void on_disk(Work work, Then then);
  void respond_from_disk(std::function<Answer()> work);
  void respond(Answer answer);
  void write_answer();
  void linger();
  void drain();

  void start_upload();
  void pump_body();
  bool chunk_ready(const DiskProgress& disk);
  bool can_parse_body() const;
  bool wants_body_bytes() const;
  void parse_body();
  void counted(std::size_t bytes);
  void read_body();
  void hand_off_chunk();
  void on_disk_progress();
  void finish_after_disk();
  void finish_upload();
  void on_upload_answer(UploadAnswer answer);

  std::shared_ptr<ServerShared> server_;
  Socket socket_;
  net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Strand> timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::string method_;  // of the request being answered
  bool close_after_ = false;
  bool keep_alive_10_ = false;
  std::unique_ptr<UploadBody> upload_;
  std::optional<Answer> answer_;
  std::optional<http::response_serializer<http::span_body<const char>>> serializer_;
  std::size_t lingered_ = 0;
  bool closed_ = false;
  std::atomic<bool> awaiting_request_{true};
  std::atomic<Clock::rep> last_progress_;
};

}  // namespace velmora::http_server
