// An upload's body on its way from a connection to the disk: the pieces it is read into, the job
// that feeds them to the upload handler in order, and what the connection keeps of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_server/app_state.h"
#include "http_server/upload_handler.h"

namespace velmora::http_server {

// The pieces of an upload's body handed to the disk: small at first, so that a connection that
// sends slowly holds little memory, larger while the bytes come fast, so that few hand-offs
// between threads carry them. An upload holds at most three: two on their way to the disk, one
// being filled.
inline constexpr std::size_t kFirstChunkBytes = std::size_t{16} * 1024;
inline constexpr std::size_t kMaxChunkBytes = std::size_t{256} * 1024;
inline constexpr std::size_t kChunksInFlight = 2;

// A piece of an upload's body: `size` bytes in room for `capacity`, which is never cleared first.
struct Chunk {
  Chunk() = default;
  Chunk(Chunk&& other) noexcept
      : bytes(std::move(other.bytes)),
        capacity(std::exchange(other.capacity, 0)),
        size(std::exchange(other.size, 0)) {}
  Chunk& operator=(Chunk&& other) noexcept {
    bytes = std::move(other.bytes);
    capacity = std::exchange(other.capacity, 0);
    size = std::exchange(other.size, 0);
    return *this;
  }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
  ~Chunk() = default;

  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;

  // Room for `wanted` bytes; what it held may be lost.
  void make_room(std::size_t wanted);
  std::string_view view() const { return {bytes.get(), size}; }
};

// What the disk has made of an upload's chunks so far.
struct DiskProgress {
  std::size_t in_flight = 0;  // chunks queued or being fed
  bool refused = false;       // the handler wants no more
  bool operator==(const DiskProgress&) const = default;
};

// An upload's handler and the chunks of its body on their way to it, shared by the connection and
// the disk job that feeds the chunks in order for as long as more are queued. The connection hears
// back only when it waits for the disk or the handler wants no more.
class UploadJob {
 public:
  using Progress = DiskProgress;

  UploadJob(AppState app_state, std::string body_boundary)
      : state(std::move(app_state)), boundary(std::move(body_boundary)) {}

  // Queues a chunk, taking back a fed one for reuse; true when no job feeds them, so one must start.
  bool queue(Chunk chunk, Chunk& reuse);
  Progress progress();
  // Asks to hear of the next chunk fed, unless there was news since `seen`; whether it will hear.
  bool notify_after(Progress seen);

  // For the feeding job: the next chunk and whether the handler still wants it; nothing ends the job.
  std::optional<Chunk> next_chunk(bool& wanted);
  // For the feeding job: a chunk was fed; whether the connection is to hear of it.
  bool chunk_fed(Chunk chunk, bool more);
  // Only the disk jobs touch the handler, one at a time.
  UploadHandler& handler();

  const AppState state;
  const std::string boundary;

 private:
  std::optional<UploadHandler> upload_;
  std::mutex mutex_;
  std::deque<Chunk> chunks_;
  std::vector<Chunk> fed_;
  Progress progress_;
  bool feeding_ = false;
  bool waiting_ = false;
};

// An upload's body on its way from the socket to the disk: one chunk is filled while the disk
// takes the ones before it, so reading pauses only when the disk falls behind.
struct UploadBody {
  std::shared_ptr<UploadJob> job;
  Chunk filling;
  std::size_t chunk_bytes = kFirstChunkBytes;  // the room each chunk gets
  // A body sent with a length is read straight into the chunks, past the parser; this much of it
  // is still to come. Nothing for a chunked body, which the parser decodes.
  std::optional<std::uint64_t> unread;
  bool read_in_flight = false;
  bool need_more = false;  // the parser cannot go on with what the buffer holds
  bool ended = false;      // the body was read to its end
  bool no_more = false;    // the handler wants no more, or the body cannot be read further
  bool lost = false;       // the client went away: there is nobody to answer
  bool finishing = false;
};

}  // namespace velmora::http_server
