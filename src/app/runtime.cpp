/*
 * Sizes the two pools, zero workers meaning one per processor and never fewer than one thread in
 * either, and on destruction waits for both to finish.
 */
#include "app/runtime.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace velmora::app {

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : workers_(worker_threads != 0 ? worker_threads : std::max(1U, std::thread::hardware_concurrency())),
      blocking_(std::max(1U, blocking_threads)) {}

void Runtime::report_escaped(const char* what) noexcept {
  std::fprintf(stderr, "An asynchronous task failed: %s\n", what);
}

Runtime::~Runtime() {
  workers_.join();
  blocking_.join();
}

}  // namespace velmora::app
