// One connection to the CUPS scheduler with bounded waits, and the small IPP helpers that the
// printer list and the device context share.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <string>

namespace velmora::platform::cups {

using Clock = std::chrono::steady_clock;

// Every wait on the scheduler is bounded: the queries run on the window's thread. Each step gets
// a budget; libcups asks again after each short wait whether to go on, and is told no once the
// budget is spent.
inline constexpr std::chrono::milliseconds kQueryBudget{3000};
inline constexpr std::chrono::milliseconds kSubmitBudget{30000};

// One connection to the scheduler with a deadline for its waits.
class Scheduler {
 public:
  static std::unique_ptr<Scheduler> connect();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  http_t* http() const { return http_; }
  // The next step may wait this long in all.
  void allow(std::chrono::milliseconds budget) { deadline_ = Clock::now() + budget; }

 private:
  Scheduler() = default;
  static int keep_waiting(http_t*, void* self);

  http_t* http_ = nullptr;
  Clock::time_point deadline_;
};

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

bool succeeded(const Ipp& response);
std::string text_of(ipp_t* ipp, const char* name);
// Every keyword of a 1setOf keyword attribute, joined with commas.
std::string keywords_of(ipp_t* ipp, const char* name);
// The spooler's words for a state: its message, else its reasons, else that it gave none.
std::string reason_of(std::string message, const std::string& reasons);

}  // namespace velmora::platform::cups
