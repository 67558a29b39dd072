// An asynchronous mutex that owns its value. Holders run one at a time, in the order they asked;
// waiting for the value never blocks a thread of the asynchronous runtime: a waiter's job is
// posted to the executor it named once the value is free.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora {

template <class T>
class Guarded : public std::enable_shared_from_this<Guarded<T>> {
 public:
  // Exclusive access to the value for as long as it lives; moves with its holder.
  class Lock {
   public:
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (owner_) owner_->release();
    }
    // Gives the value up before the holder's scope ends, e.g. before a long answer is written.
    void unlock() {
      if (const auto owner = std::move(owner_)) owner->release();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(std::shared_ptr<Guarded> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<Guarded> owner_;
  };

  using Job = std::function<void(Lock)>;

  static std::shared_ptr<Guarded> create(T value) {
    return std::shared_ptr<Guarded>(new Guarded(std::move(value)));
  }

  // Runs `job` with the lock: at once on this thread when the value is free, else later on `executor`.
  void lock_async(boost::asio::any_io_executor executor, Job job) {
    {
      std::lock_guard guard(mutex_);
      if (held_) {
        waiters_.push_back([executor = std::move(executor), job = std::move(job)](Lock lock) mutable {
          boost::asio::post(executor, [job = std::move(job), lock = std::make_shared<Lock>(std::move(lock))] {
            job(std::move(*lock));
          });
        });
        return;
      }
      held_ = true;
    }
    job(Lock(this->shared_from_this()));
  }

  // Waits on this thread until the value is free and holds it: for a thread outside the
  // asynchronous runtime (the program's end, a test keeping the value busy), never for one of its.
  Lock lock_blocking() {
    auto granted = std::make_shared<std::promise<Lock>>();
    auto lock = granted->get_future();
    {
      std::lock_guard guard(mutex_);
      if (!held_) {
        held_ = true;
        return Lock(this->shared_from_this());
      }
      waiters_.push_back([granted](Lock held) { granted->set_value(std::move(held)); });
    }
    return lock.get();
  }

 private:
  explicit Guarded(T value) : value_(std::move(value)) {}

  void release() {
    Job next;
    {
      std::lock_guard guard(mutex_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    // The lock passes straight to the next waiter: nobody can slip in between.
    next(Lock(this->shared_from_this()));
  }

  std::mutex mutex_;
  bool held_ = false;
  std::deque<Job> waiters_;
  T value_;
};

}  // namespace velmora
