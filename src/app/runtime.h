// The asynchronous runtime: a pool of worker threads for command tasks and a separate pool for
// jobs that may block for long (storing photos, file writes).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <utility>

namespace velmora::app {

class Runtime {
 public:
  // Zero worker threads means one per processor.
  explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor workers() { return workers_.get_executor(); }
  boost::asio::any_io_executor blocking() { return blocking_.get_executor(); }

  // A task that throws would end its pool's thread and the process with it: what it throws is
  // written to standard error instead. The command layer answers its calls before this.
  template <class Task>
  void spawn(Task&& task) {
    boost::asio::post(workers_, contained(std::forward<Task>(task)));
  }
  template <class Job>
  void spawn_blocking(Job&& job) {
    boost::asio::post(blocking_, contained(std::forward<Job>(job)));
  }

 private:
  template <class Work>
  static auto contained(Work&& work) {
    return [work = std::forward<Work>(work)]() mutable noexcept {
      try {
        work();
      } catch (const std::exception& error) {
        report_escaped(error.what());
      } catch (...) {
        report_escaped("unknown exception");
      }
    };
  }
  static void report_escaped(const char* what) noexcept;

  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
};

}  // namespace velmora::app
