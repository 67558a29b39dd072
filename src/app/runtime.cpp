#include "app/runtime.h"

#include <algorithm>
#include <thread>

#include "support/log.h"

namespace velmora::app {

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : workers_(worker_threads != 0 ? worker_threads : std::max(1U, std::thread::hardware_concurrency())),
      blocking_(std::max(1U, blocking_threads)) {}

void Runtime::report_escaped(const char* what) noexcept {
  log::err({"An asynchronous task failed: ", what});
}

Runtime::~Runtime() {
  workers_.join();
  blocking_.join();
}

}  // namespace velmora::app
