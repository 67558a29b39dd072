/*
 * Moves chunks between a connection and a disk job under one mutex: queue adds chunks and hands
 * back fed ones for reuse, next_chunk and chunk_fed drain them in order, and feeding_ and waiting_
 * decide who starts a job and who is told.
 */
#include "http_server/upload_pipeline.h"

namespace velmora::http_server {

void Chunk::make_room(std::size_t wanted) {
  if (capacity < wanted) {
    // Grows only; the old bytes are dropped, not copied.
    bytes = std::make_unique_for_overwrite<char[]>(wanted);
    capacity = wanted;
  }
  size = 0;
}

bool UploadJob::queue(Chunk chunk, Chunk& reuse) {
  std::lock_guard guard(mutex_);
  chunks_.push_back(std::move(chunk));
  ++progress_.in_flight;
  if (!fed_.empty()) {
    reuse = std::move(fed_.back());
    fed_.pop_back();
  }
  // True only for the first queue since the job went idle, so one job feeds at a time.
  return !std::exchange(feeding_, true);
}

UploadJob::Progress UploadJob::progress() {
  std::lock_guard guard(mutex_);
  return progress_;
}

bool UploadJob::notify_after(Progress seen) {
  std::lock_guard guard(mutex_);
  if (progress_ != seen) return false;
  waiting_ = true;
  return true;
}

std::optional<Chunk> UploadJob::next_chunk(bool& wanted) {
  std::lock_guard guard(mutex_);
  if (chunks_.empty()) {
    feeding_ = false;
    return std::nullopt;
  }
  auto chunk = std::move(chunks_.front());
  chunks_.pop_front();
  wanted = !progress_.refused;
  return chunk;
}

bool UploadJob::chunk_fed(Chunk chunk, bool more) {
  std::lock_guard guard(mutex_);
  --progress_.in_flight;
  fed_.push_back(std::move(chunk));
  const bool newly_refused = !more && !progress_.refused;
  progress_.refused = progress_.refused || !more;
  return std::exchange(waiting_, false) || newly_refused;
}

UploadHandler& UploadJob::handler() {
  if (!upload_) upload_.emplace(state, boundary);
  return *upload_;
}

}  // namespace velmora::http_server
