/*
 * Opens the one scheduler connection and supplies the shared IPP helpers. connect sets a deadline
 * before connecting and registers keep_waiting, which libcups calls after each quarter-second
 * slice of waiting and which compares the time now with deadline_. Callers call allow before each
 * step so that the step has a fresh deadline.
 */
#include "platform/cups/scheduler.h"

namespace velmora::platform::cups {
namespace {

constexpr double kWaitSliceSeconds = 0.25;

// No password prompt: a desktop program has no terminal to ask on, and the wait would be unbounded.
const char* no_password(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

}  // namespace

std::unique_ptr<Scheduler> Scheduler::connect() {
  cupsSetPasswordCB2(no_password, nullptr);  // per thread in libcups
  auto scheduler = std::unique_ptr<Scheduler>(new Scheduler);
  scheduler->allow(kQueryBudget);
  scheduler->http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                  static_cast<int>(kQueryBudget.count()), nullptr);
  // A failed connection yields null, and the partly built Scheduler is destroyed with http_ still
  // null.
  if (!scheduler->http_) return nullptr;
  httpSetTimeout(scheduler->http_, kWaitSliceSeconds, keep_waiting, scheduler.get());
  return scheduler;
}

Scheduler::~Scheduler() {
  if (http_) httpClose(http_);
}

int Scheduler::keep_waiting(http_t*, void* self) {
  return Clock::now() < static_cast<Scheduler*>(self)->deadline_ ? 1 : 0;
}

bool succeeded(const Ipp& response) {
  // Any status up to successful-ok-conflicting-attributes counts as success. A null response
  // fails.
  return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING;
}

std::string text_of(ipp_t* ipp, const char* name) {
  const char* value = ippGetString(ippFindAttribute(ipp, name, IPP_TAG_TEXT), 0, nullptr);
  return value ? value : "";
}

std::string keywords_of(ipp_t* ipp, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_KEYWORD);
  std::string joined;
  for (int i = 0; i < ippGetCount(attribute); ++i) {
    if (const char* keyword = ippGetString(attribute, i, nullptr)) {
      if (!joined.empty()) joined += ",";
      joined += keyword;
    }
  }
  return joined;
}

std::string reason_of(std::string message, const std::string& reasons) {
  if (!message.empty()) return message;
  // The keyword "none" is treated the same as an empty list.
  if (!reasons.empty() && reasons != "none") return reasons;
  return "no reason given";
}

}  // namespace velmora::platform::cups
