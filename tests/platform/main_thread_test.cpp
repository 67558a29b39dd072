#include "platform/gtk/main_thread.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <functional>
#include <memory>
#include <thread>

namespace velmora::platform::gtk {
namespace {

// Runs `step` on a thread of its own and waits for it.
void on_another_thread(const std::function<void()>& step) {
  std::thread(step).join();
}

class WebObjectsOffMainThread : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WebObjectsOffMainThread, AreMadeUsedAndLetGoOnTheMainThreadWithoutComplaint) {
  const WebObjectPtr<JSCContext> context(jsc_context_new());
  {
    const WebObjectPtr<JSCValue> text(jsc_value_new_string(context.get(), "on the main thread"));
    const auto again = web_object_ref(text.get());
    expect_main_thread("a value read");
    const std::unique_ptr<char, decltype(&g_free)> read(jsc_value_to_string(again.get()), g_free);
    EXPECT_STREQ(read.get(), "on the main thread");
  }
  // Only the web view's objects are watched: plain work on another thread goes on.
  int sum = 0;
  on_another_thread([&sum] { sum = 1 + 1; });
  EXPECT_EQ(sum, 2);
}

#ifdef VELMORA_THREAD_CHECKS
// Each way the web view's objects can reach another thread ends the program there, saying what.
TEST_F(WebObjectsOffMainThread, EndTheProgramAtOnce) {
  struct Case {
    const char* name;
    std::function<void(JSCContext*)> step;  // runs on the main thread
    const char* said;
  };
  const Case cases[] = {
      {"a use",
       [](JSCContext*) { on_another_thread([] { expect_main_thread("an event sent to the page"); }); },
       "Fatal: an event sent to the page off the main thread"},
      {"a reference taken",
       [](JSCContext* context) { on_another_thread([context] { (void)web_object_ref(context); }); },
       "reference of the web view's objects taken off the main thread"},
      {"the last reference let go",
       [](JSCContext* context) {
         WebObjectPtr<JSCValue> text(jsc_value_new_string(context, "made on the main thread"));
         on_another_thread([&text] { text.reset(); });
       },
       "reference of the web view's objects let go off the main thread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          const WebObjectPtr<JSCContext> context(jsc_context_new());
          c.step(context.get());
        },
        c.said);
  }
}
#endif

}  // namespace
}  // namespace velmora::platform::gtk
