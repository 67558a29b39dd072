#include "http_server/connection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <limits>
#include <tuple>
#include <utility>

#include "http_server/multipart.h"

namespace velmora::http_server {
namespace {

using namespace std::chrono_literals;
using boost::system::error_code;

constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;
constexpr std::size_t kHeadReadBytes = std::size_t{4} * 1024;
constexpr std::size_t kBodyReadBytes = std::size_t{64} * 1024;
// What may wait in the read buffer: a whole head, or one read of a body.
constexpr std::size_t kMaxBufferedBytes = kMaxHeadBytes + kBodyReadBytes;
// The pieces of an upload's body handed to the disk: small at first, so that a connection that
// sends slowly holds little memory, larger while the bytes come fast.
constexpr std::size_t kFirstChunkBytes = std::size_t{16} * 1024;
constexpr std::size_t kMaxChunkBytes = std::size_t{64} * 1024;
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

Answer to_answer(UploadAnswer upload) {
  return make_answer(
      static_cast<http::status>(upload.status), upload.content_type,
      upload.content_type.empty() ? nullptr : std::make_shared<const std::string>(std::move(upload.body)));
}

}  // namespace

// ConnectionSet

bool ConnectionSet::admit(const std::shared_ptr<Connection>& connection) {
  std::lock_guard guard(mutex_);
  if (closing_) return false;
  if (open_.size() >= cap_) evict_one();
  open_.emplace(connection.get(), connection);
  return true;
}

void ConnectionSet::remove(const Connection* connection) {
  std::lock_guard guard(mutex_);
  open_.erase(connection);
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

// The upload's handler as the disk jobs share it: only they touch it, one at a time.
struct Connection::UploadJob {
  UploadJob(AppState app_state, std::string body_boundary)
      : state(std::move(app_state)), boundary(std::move(body_boundary)) {}

  AppState state;
  std::string boundary;
  std::optional<UploadHandler> handler;

  UploadHandler& get() {
    if (!handler) handler.emplace(state, boundary);
    return *handler;
  }
};

// An upload's body on its way from the socket to the disk: the parser fills one chunk while the
// disk takes the other, so reading pauses only when the disk falls behind.
struct Connection::UploadBody {
  std::shared_ptr<UploadJob> job;
  std::string filling;  // its size is its capacity
  std::size_t filled = 0;
  std::string spare;
  bool job_in_flight = false;
  bool read_in_flight = false;
  bool need_more = false;  // the parser cannot go on with what the buffer holds
  bool ended = false;      // the body was read to its end
  bool no_more = false;    // the handler wants no more, or the body cannot be read further
  bool lost = false;       // the client went away: there is nobody to answer
  bool finishing = false;
};

Connection::Connection(std::shared_ptr<ServerShared> server, tcp::socket socket)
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
  server_->connections.remove(this);
  // The handler still hears of the end, so that it reports it and deletes an unfinished file.
  if (upload_ && !upload_->finishing && !upload_->job_in_flight) finish_upload();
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

// Work posted back from the disk keeps the connection's threads running until it arrives.
net::any_io_executor Connection::tracked_executor() {
  return net::prefer(socket_.get_executor(), net::execution::outstanding_work.tracked);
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
  auto routed = route_request(method_, head.target());
  if (auto* answer = std::get_if<Answer>(&routed)) return respond(std::move(*answer));
  switch (std::get<Route>(routed)) {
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

void Connection::refuse_malformed() {
  const std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (received.starts_with(kHttp2Preface)) return close();  // an HTTP/2 client gets no answer
  method_.clear();
  close_after_ = true;
  keep_alive_10_ = false;
  respond(make_answer(http::status::bad_request));
}

// ---- answers

template <class Job>
void Connection::respond_from_disk(Job job) {
  wait_for_disk();
  net::post(server_->disk, [self = shared_from_this(), job = std::move(job), back = tracked_executor()] {
    net::post(back, [self, answer = job()]() mutable {
      if (!self->closed_) self->respond(std::move(answer));
    });
  });
}

void Connection::respond(Answer answer) {
  // A body left unread closes the connection: what follows it cannot be told from a request.
  close_after_ = close_after_ || !parser_->is_done();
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
  const auto boundary = multipart_boundary(head[http::field::content_type]);
  if (!boundary) return respond(to_answer(missing_boundary_answer()));
  upload_ = std::make_unique<UploadBody>();
  upload_->job = std::make_shared<UploadJob>(server_->state, *boundary);
  upload_->filling.resize(kFirstChunkBytes);
  upload_->ended = parser_->is_done();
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
    if (!body.job_in_flight && body.filled > 0) {
      hand_off_chunk();
      continue;
    }
    if (!body.job_in_flight && (body.ended || body.no_more)) return finish_upload();
    if (!body.read_in_flight && wants_body_bytes()) read_body();
    if (!body.read_in_flight) wait_for_disk();
    return;
  }
}

bool Connection::can_parse_body() const {
  const auto& body = *upload_;
  return !body.ended && !body.no_more && !body.need_more && buffer_.size() > 0 &&
         body.filled < body.filling.size();
}

bool Connection::wants_body_bytes() const {
  const auto& body = *upload_;
  return !body.ended && !body.no_more && body.filled < body.filling.size() &&
         (buffer_.size() == 0 || body.need_more);
}

void Connection::parse_body() {
  auto& body = *upload_;
  auto& room = parser_->get().body();
  room.data = body.filling.data() + body.filled;
  room.size = body.filling.size() - body.filled;
  error_code error;
  const auto used = parser_->put(buffer_.data(), error);
  buffer_.consume(used);
  body.filled = body.filling.size() - room.size;
  room.data = nullptr;
  if (parser_->is_done()) {
    body.ended = true;
  } else if (error == http::error::need_more || (!error && used == 0)) {
    body.need_more = true;
  } else if (error && error != http::error::need_buffer) {
    body.no_more = true;  // a malformed chunked body: the handler sees it end here
  }
}

void Connection::read_body() {
  upload_->read_in_flight = true;
  read(kBodyReadBytes, server_->options.stalled, [](Connection& self, error_code error) {
    auto& body = *self.upload_;
    body.read_in_flight = false;
    if (error) {
      body.no_more = true;
      body.lost = true;
    } else {
      body.need_more = false;
    }
    self.pump_body();
  });
}

void Connection::hand_off_chunk() {
  auto& body = *upload_;
  const bool was_full = body.filled == body.filling.size();
  const auto capacity = was_full ? std::min(body.filling.size() * 2, kMaxChunkBytes) : body.filling.size();
  std::string chunk = std::move(body.filling);
  chunk.resize(body.filled);
  body.filling = std::move(body.spare);
  body.filling.resize(capacity);
  body.filled = 0;
  body.job_in_flight = true;
  net::post(server_->disk, [self = shared_from_this(), job = body.job, chunk = std::move(chunk),
                            back = tracked_executor()]() mutable {
    const bool more = job->get().feed(chunk);
    net::post(back, [self, more, chunk = std::move(chunk)]() mutable {
      self->on_chunk_fed(more, std::move(chunk));
    });
  });
}

void Connection::on_chunk_fed(bool more, std::string chunk) {
  auto& body = *upload_;
  body.job_in_flight = false;
  body.spare = std::move(chunk);
  if (!more) body.no_more = true;
  if (closed_) return finish_upload();
  pump_body();
}

void Connection::finish_upload() {
  upload_->finishing = true;
  wait_for_disk();
  net::post(server_->disk, [self = shared_from_this(), job = upload_->job, back = tracked_executor()] {
    net::post(back,
              [self, answer = job->get().finish()]() mutable { self->on_upload_answer(std::move(answer)); });
  });
}

void Connection::on_upload_answer(UploadAnswer answer) {
  if (closed_) return;
  if (upload_->lost) return close();
  respond(to_answer(std::move(answer)));
}

}  // namespace velmora::http_server
