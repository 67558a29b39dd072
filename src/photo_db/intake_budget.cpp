/*
 * Hands out shares of a fixed byte budget in the order they are asked for. take queues a ticket
 * and waits on the condition variable until that ticket leads and its share fits. Each Permit
 * gives its share back through give_back when it is released.
 */
#include "photo_db/intake_budget.h"

#include <algorithm>
#include <utility>

namespace velmora::photo_db {

IntakeBudget::Permit::Permit(std::shared_ptr<IntakeBudget> budget, std::uint64_t bytes)
    : budget_(std::move(budget)), bytes_(bytes) {}

IntakeBudget::Permit::Permit(Permit&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

IntakeBudget::Permit& IntakeBudget::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

IntakeBudget::Permit::~Permit() {
  release();
}

void IntakeBudget::Permit::release() {
  if (const auto budget = std::move(budget_)) budget->give_back(std::exchange(bytes_, 0));
}

std::shared_ptr<IntakeBudget> IntakeBudget::create(std::uint64_t bytes) {
  // Plain new is used because the constructor is private. A zero budget becomes one byte, under
  // which every nonzero request runs alone.
  return std::shared_ptr<IntakeBudget>(new IntakeBudget(std::max<std::uint64_t>(bytes, 1)));
}

IntakeBudget::Permit IntakeBudget::take(std::uint64_t bytes) {
  // Clamping lets an oversized request go ahead once in_use_ is zero; for example, 2 GiB asked
  // against 512 MiB takes all 512 MiB.
  const std::uint64_t share = std::min(bytes, capacity_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  freed_.wait(lock, [&] { return queue_.front() == ticket && capacity_ - in_use_ >= share; });
  queue_.pop_front();
  in_use_ += share;
  lock.unlock();
  // The next in line may fit in what is left.
  freed_.notify_all();
  return {shared_from_this(), share};
}

std::size_t IntakeBudget::waiting() const {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

void IntakeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard guard(mutex_);
    in_use_ -= bytes;
  }
  freed_.notify_all();
}

}  // namespace velmora::photo_db
