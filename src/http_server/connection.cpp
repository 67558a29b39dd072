#include "http_server/connection.h"

#include <malloc.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <cstring>
#include <tuple>
#include <utility>

#include "http_server/access.h"
#include "http_server/multipart.h"
#include "http_server/upload_pipeline.h"

namespace velmora::http_server {
namespace {

using namespace std::chrono_literals;
using boost::system::error_code;

constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;
constexpr std::size_t kHeadReadBytes = std::size_t{4} * 1024;
constexpr std::size_t kBodyReadBytes = std::size_t{64} * 1024;
// What may wait in the read buffer: a whole head, or one read of a body.
constexpr std::size_t kMaxBufferedBytes = kMaxHeadBytes + kBodyReadBytes;
// After an early answer the client may still be sending; its bytes are read and dropped for a
// while so that closing does not reset the connection before the answer is read.
constexpr auto kLingerTime = 2s;
constexpr std::size_t kLingerBytes = kMaxRequestBytes;
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// ConnectionSet

bool ConnectionSet::admit(const std::shared_ptr<Connection>& connection) {
  std::lock_guard guard(mutex_);
  if (closing_) return false;
  if (open_.size() >= cap_) evict_one();
  open_.emplace(connection.get(), connection);
  most_open_ = std::max(most_open_, open_.size());
  return true;
}

bool ConnectionSet::remove(const Connection* connection) {
  std::lock_guard guard(mutex_);
  if (open_.erase(connection) == 0 || !open_.empty()) return false;
  return std::exchange(most_open_, 0) >= kBurst;
}

void ConnectionSet::close_all() {
  std::lock_guard guard(mutex_);
  closing_ = true;
  for (const auto& [key, weak] : open_) {
    if (const auto connection = weak.lock()) connection->request_close();
  }
  open_.clear();
}

void ConnectionSet::evict_one() {
  std::shared_ptr<Connection> victim;
  std::tuple<bool, Connection::Clock::rep> victim_rank;
  for (auto it = open_.begin(); it != open_.end();) {
    auto connection = it->second.lock();
    if (!connection) {
      it = open_.erase(it);
      continue;
    }
    const auto rank = std::make_tuple(!connection->awaiting_request(), connection->last_progress());
    if (!victim || rank < victim_rank) {
      victim = std::move(connection);
      victim_rank = rank;
    }
    ++it;
  }
  if (!victim) return;
  open_.erase(victim.get());
  victim->request_close();
}

// Connection

Connection::Connection(std::shared_ptr<ServerShared> server, Socket socket)
    : server_(std::move(server)),
      socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      buffer_(kMaxBufferedBytes),
      last_progress_(Clock::now().time_since_epoch().count()) {}

Connection::~Connection() = default;

void Connection::start() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->begin(); });
}

void Connection::request_close() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void Connection::begin() {
  if (closed_) return;
  error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  timer_.expires_at(Clock::time_point::max());
  watch();
  next_request();
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
  // The C library keeps what a burst of connections freed unless told to give it back.
  if (server_->connections.remove(this)) net::post(server_->disk, [] { ::malloc_trim(0); });
  // The handler still hears of the end, so that it reports it and deletes an unfinished file.
  if (upload_ && !upload_->finishing) finish_after_disk();
}

// ---- time-outs

void Connection::set_deadline(Clock::time_point deadline) {
  deadline_ = deadline;
  // An earlier deadline wakes the waiting timer, which then waits for the new one.
  if (deadline_ < timer_.expiry()) timer_.expires_at(deadline_);
}

void Connection::watch() {
  timer_.async_wait([self = shared_from_this()](const error_code&) { self->on_timer(); });
}

void Connection::on_timer() {
  if (closed_) return;
  if (Clock::now() >= deadline_) return close();
  timer_.expires_at(deadline_);
  watch();
}

void Connection::progress() {
  last_progress_ = Clock::now().time_since_epoch().count();
}

template <class Next>
void Connection::read(std::size_t bytes, Clock::duration patience, Next next) {
  if (buffer_.size() + bytes > buffer_.max_size()) return close();
  wait_for_client(patience);
  socket_.async_read_some(buffer_.prepare(bytes), [self = shared_from_this(), next = std::move(next)](
                                                      error_code error, std::size_t n) {
    if (self->closed_) return;
    if (!error) {
      self->buffer_.commit(n);
      self->progress();
    }
    next(*self, error);
  });
}

// ---- requests

void Connection::next_request() {
  parser_.emplace();
  parser_->header_limit(kMaxHeadBytes);
  parser_->body_limit(boost::none);  // the upload handler counts the body itself
  upload_.reset();
  method_.clear();
  close_after_ = false;
  keep_alive_10_ = false;
  if (buffer_.size() == 0) buffer_.shrink_to_fit();
  awaiting_request_ = buffer_.size() == 0;
  parse_head();
}

void Connection::parse_head() {
  if (buffer_.size() > 0) {
    awaiting_request_ = false;
    error_code error;
    buffer_.consume(parser_->put(buffer_.data(), error));
    if (parser_->is_header_done()) return on_head();
    if (error && error != http::error::need_more) return refuse_malformed();
  }
  const auto patience = awaiting_request_ ? server_->options.idle : server_->options.stalled;
  read(kHeadReadBytes, patience, [](Connection& self, error_code error) {
    if (error) return self.close();
    self.parse_head();
  });
}

void Connection::on_head() {
  const auto& head = parser_->get();
  method_ = std::string(head.method_string());
  close_after_ = !parser_->keep_alive();
  keep_alive_10_ = head.version() == 10 && !close_after_;
  if (const auto refused = host_refusal()) {
    close_after_ = close_after_ || *refused == http::status::bad_request;
    return respond(make_answer(*refused));
  }
  auto routed = route_request(method_, head.target());
  if (auto* answer = std::get_if<Answer>(&routed)) return respond(std::move(*answer));
  const auto route = std::get<Route>(routed);
  if (!admitted(route)) return respond(make_answer(http::status::forbidden));
  switch (route) {
    case Route::kPage:
      return respond(page_answer());
    case Route::kList:
      return respond_from_disk([registry = server_->state.uploaded_files] { return list_answer(*registry); });
    case Route::kIcon:
      return respond_from_disk([] { return icon_answer(); });
    case Route::kUpload:
      return start_upload();
  }
}

// Before anything else, the preflight, 404 and 405 included, a request must name the station in
// its one Host header: two are a malformed request, and one that names another server (a name
// made to point at the station) gets nothing from any path.
std::optional<http::status> Connection::host_refusal() {
  const auto& head = parser_->get();
  if (head.count(http::field::host) > 1) return http::status::bad_request;
  error_code unknown;
  const auto local = socket_.local_endpoint(unknown);
  if (unknown || !names_station(head[http::field::host], {local.address().to_string(), local.port()})) {
    return http::status::forbidden;
  }
  return std::nullopt;
}

// The uploads and the list of received files (which holds the station's paths) answer only the
// page that came with the pairing key.
bool Connection::admitted(Route route) {
  if (route != Route::kUpload && route != Route::kList) return true;
  const auto& head = parser_->get();
  return same_origin(head[http::field::origin], head[http::field::host]) &&
         carries_key(head.target(), server_->state.pairing_key);
}

void Connection::refuse_malformed() {
  const std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (received.starts_with(kHttp2Preface)) return close();  // an HTTP/2 client gets no answer
  method_.clear();
  close_after_ = true;
  keep_alive_10_ = false;
  respond(make_answer(http::status::bad_request));
}

// ---- answers

// Runs `work` on the disk threads and hands its result to `then` back on the connection's own.
template <class Work, class Then>
void Connection::on_disk(Work work, Then then) {
  wait_for_disk();
  net::post(server_->disk, [self = shared_from_this(), work = std::move(work), then = std::move(then),
                            back = tracked_executor()]() mutable {
    net::post(back,
              [self, then = std::move(then), result = work()]() mutable { then(*self, std::move(result)); });
  });
}

void Connection::respond_from_disk(std::function<Answer()> work) {
  on_disk(std::move(work), [](Connection& self, Answer answer) {
    if (!self.closed_) self.respond(std::move(answer));
  });
}

void Connection::respond(Answer answer) {
  // A body left unread closes the connection: what follows it cannot be told from a request.
  close_after_ = close_after_ || !(parser_->is_done() || (upload_ && upload_->unread == 0U));
  finish_answer(answer, method_, close_after_, keep_alive_10_);
  answer_ = std::move(answer);
  serializer_.emplace(answer_->message);
  write_answer();
}

void Connection::write_answer() {
  wait_for_client(server_->options.stalled);
  http::async_write_some(socket_, *serializer_, [self = shared_from_this()](error_code error, std::size_t) {
    if (self->closed_) return;
    if (error) return self->close();
    self->progress();
    if (!self->serializer_->is_done()) return self->write_answer();
    self->serializer_.reset();
    self->answer_.reset();
    if (self->close_after_) return self->linger();
    self->next_request();
  });
}

void Connection::linger() {
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  awaiting_request_ = true;  // nothing more is served here: the first to make room for another
  set_deadline(Clock::now() + kLingerTime);
  drain();
}

void Connection::drain() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(kBodyReadBytes),
                          [self = shared_from_this()](error_code error, std::size_t n) {
                            if (self->closed_) return;
                            self->lingered_ += n;
                            if (error || self->lingered_ > kLingerBytes) return self->close();
                            self->drain();
                          });
}

// ---- uploads

void Connection::start_upload() {
  const auto& head = parser_->get();
  const auto declared = parser_->content_length();
  if (auto refused =
          refusal_by_length(declared ? std::optional(*declared) : std::nullopt, *server_->state.log))
    return respond(to_answer(std::move(*refused)));
  const auto boundary = multipart_boundary(head[http::field::content_type]);
  if (!boundary) return respond(to_answer(missing_boundary_answer()));
  upload_ = std::make_unique<UploadBody>();
  upload_->job = std::make_shared<UploadJob>(server_->state, std::string(*boundary));
  upload_->filling.make_room(upload_->chunk_bytes);
  upload_->ended = parser_->is_done();
  if (const auto length = parser_->content_length_remaining();
      length && !parser_->chunked() && !upload_->ended) {
    upload_->unread = *length;
  }
  parser_->eager(true);
  if (upload_->ended || !equals_ignoring_case(head[http::field::expect], "100-continue")) return pump_body();
  wait_for_client(server_->options.stalled);
  net::async_write(socket_, net::buffer(kContinue),
                   [self = shared_from_this()](error_code error, std::size_t) {
                     if (self->closed_) return;
                     if (error) return self->close();
                     self->progress();
                     self->pump_body();
                   });
}

// Moves the body along as far as it can now: from the buffer into the chunk being filled, from
// there to the disk, and from the socket into the buffer; then waits for whichever comes back.
void Connection::pump_body() {
  auto& body = *upload_;
  while (!closed_) {
    if (can_parse_body()) {
      parse_body();
      continue;
    }
    const auto disk = body.job->progress();
    if (disk.refused) body.no_more = true;
    if (body.read_in_flight) {
      // The read may be filling the chunk: it brings us back here when it ends, at once if the
      // handler wants no more.
      error_code ignored;
      if (body.no_more) socket_.cancel(ignored);
      return;
    }
    if (body.no_more) body.filling.size = 0;  // nobody wants these bytes any more
    if (body.filling.size > 0 && disk.in_flight < kChunksInFlight && chunk_ready(disk)) {
      hand_off_chunk();
      continue;
    }
    if (body.filling.size == 0 && (body.ended || body.no_more)) {
      if (disk.in_flight == 0) return finish_upload();
    } else if (wants_body_bytes()) {
      return read_body();
    }
    if (body.job->notify_after(disk)) return wait_for_disk();
  }
}

// A chunk goes to the disk when it is full or the body ended; or, while the disk has nothing to
// do, when the client has sent nothing more for now. A fast client thus fills large chunks and a
// slow one's bytes still reach the disk at once.
bool Connection::chunk_ready(const DiskProgress& disk) {
  const auto& body = *upload_;
  if (body.filling.size == body.filling.capacity || body.ended) return true;
  if (disk.in_flight > 0 || buffer_.size() > 0) return false;
  error_code error;
  return socket_.available(error) == 0 || error;
}

bool Connection::can_parse_body() const {
  const auto& body = *upload_;
  return !body.ended && !body.no_more && !body.need_more && buffer_.size() > 0 &&
         body.filling.size < body.filling.capacity;
}

bool Connection::wants_body_bytes() const {
  const auto& body = *upload_;
  return !body.ended && !body.no_more && body.filling.size < body.filling.capacity &&
         (buffer_.size() == 0 || body.need_more);
}

void Connection::parse_body() {
  auto& body = *upload_;
  auto& chunk = body.filling;
  if (body.unread) {
    const auto taken = static_cast<std::size_t>(
        std::min<std::uint64_t>({*body.unread, buffer_.size(), chunk.capacity - chunk.size}));
    std::memcpy(chunk.bytes.get() + chunk.size, buffer_.data().data(), taken);
    buffer_.consume(taken);
    chunk.size += taken;
    counted(taken);
    return;
  }
  auto& room = parser_->get().body();
  room.data = chunk.bytes.get() + chunk.size;
  room.size = chunk.capacity - chunk.size;
  error_code error;
  const auto used = parser_->put(buffer_.data(), error);
  buffer_.consume(used);
  chunk.size = chunk.capacity - room.size;
  room.data = nullptr;
  if (parser_->is_done()) {
    body.ended = true;
  } else if (error == http::error::need_more || (!error && used == 0)) {
    body.need_more = true;
  } else if (error && error != http::error::need_buffer) {
    body.no_more = true;  // a malformed chunked body: the handler sees it end here
  }
}

// Bytes of a body with a length taken into the chunk.
void Connection::counted(std::size_t bytes) {
  auto& body = *upload_;
  *body.unread -= bytes;
  body.ended = *body.unread == 0;
}

void Connection::read_body() {
  auto& body = *upload_;
  body.read_in_flight = true;
  const auto on_read = [](Connection& self, error_code error) {
    auto& read = *self.upload_;
    read.read_in_flight = false;
    if (error) {
      // Cancelled because the handler wants no more; anything else loses the client.
      read.lost = read.lost || !(error == net::error::operation_aborted && read.no_more);
      read.no_more = true;
    } else {
      read.need_more = false;
    }
    self.pump_body();
  };
  if (!body.unread) return read(kBodyReadBytes, server_->options.stalled, on_read);
  auto& chunk = body.filling;
  const auto room =
      static_cast<std::size_t>(std::min<std::uint64_t>(*body.unread, chunk.capacity - chunk.size));
  wait_for_client(server_->options.stalled);
  socket_.async_read_some(net::buffer(chunk.bytes.get() + chunk.size, room),
                          [self = shared_from_this(), on_read](error_code error, std::size_t n) {
                            if (self->closed_) return;
                            if (!error) {
                              self->upload_->filling.size += n;
                              self->counted(n);
                              self->progress();
                            }
                            on_read(*self, error);
                          });
}

void Connection::hand_off_chunk() {
  auto& body = *upload_;
  if (body.filling.size == body.filling.capacity)
    body.chunk_bytes = std::min(body.chunk_bytes * 2, kMaxChunkBytes);
  Chunk reuse;
  const bool start_feeding = body.job->queue(std::move(body.filling), reuse);
  body.filling = std::move(reuse);
  body.filling.make_room(body.chunk_bytes);
  if (!start_feeding) return;  // the job feeding the chunks takes this one too
  net::post(server_->disk, [self = shared_from_this(), job = body.job, back = tracked_executor()] {
    bool wanted = false;
    while (auto chunk = job->next_chunk(wanted)) {
      const bool more = wanted && job->handler().feed(chunk->view());
      if (job->chunk_fed(std::move(*chunk), more)) net::post(back, [self] { self->on_disk_progress(); });
    }
  });
}

void Connection::on_disk_progress() {
  if (!upload_ || upload_->finishing) return;
  if (closed_) return finish_after_disk();
  pump_body();
}

// Once the chunks in flight are fed, the handler finishes.
void Connection::finish_after_disk() {
  for (;;) {
    const auto disk = upload_->job->progress();
    if (disk.in_flight == 0) return finish_upload();
    if (upload_->job->notify_after(disk)) return;
  }
}

void Connection::finish_upload() {
  upload_->finishing = true;
  on_disk([job = upload_->job] { return job->handler().finish(); },
          [](Connection& self, UploadAnswer answer) { self.on_upload_answer(std::move(answer)); });
}

void Connection::on_upload_answer(UploadAnswer answer) {
  if (closed_) return;
  if (upload_->lost) return close();
  respond(to_answer(std::move(answer)));
}

}  // namespace velmora::http_server
