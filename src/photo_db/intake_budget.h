// The memory that photos being prepared at the same time may take together. Each preparation asks
// for what it will hold, judged from the photo's header, before it decodes anything: small photos
// go several at once (a phone's burst keeps its speed), a large one waits for room, and one larger
// than the whole budget waits for all of it, so it runs alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace velmora::photo_db {

class IntakeBudget : public std::enable_shared_from_this<IntakeBudget> {
 public:
  // Room for two streamed 16384 x 16384 pictures' worth of a phone's photos, and below 1 GiB with
  // everything else the program holds.
  static constexpr std::uint64_t kDefaultBytes = std::uint64_t{512} << 20;

  // Holds its share of the budget for as long as it lives; moves with its holder.
  class Permit {
   public:
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class IntakeBudget;
    Permit(std::shared_ptr<IntakeBudget> budget, std::uint64_t bytes);
    void release();
    std::shared_ptr<IntakeBudget> budget_;
    std::uint64_t bytes_ = 0;
  };

  static std::shared_ptr<IntakeBudget> create(std::uint64_t bytes = kDefaultBytes);

  // Waits, blocking this thread, until `bytes` (at most the whole budget) are free and every
  // preparation that asked before has had its share; so a large photo is not passed for ever by
  // small ones. Preparations run on the blocking pool, whose threads are there to wait.
  Permit take(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  // The preparations waiting for their share now.
  std::size_t waiting() const;

 private:
  explicit IntakeBudget(std::uint64_t bytes) : capacity_(bytes) {}
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t in_use_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> queue_;  // the waiters' tickets, in the order they asked
};

}  // namespace velmora::photo_db
