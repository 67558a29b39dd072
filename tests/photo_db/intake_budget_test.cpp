// The budget of memory that photos prepared at the same time share, with real threads, and the
// shares their headers ask for.
#include "photo_db/intake_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "photo_db/preparing_memory.h"
#include "photo_test_support.h"

namespace velmora {
namespace {

using photo_db::IntakeBudget;

using testing::eventually;

// A share asked for on a thread of its own, kept until it is let go.
class Asker {
 public:
  Asker(const std::shared_ptr<IntakeBudget>& budget, std::uint64_t bytes)
      : thread_([this, budget, bytes] {
          auto permit = budget->take(bytes);
          granted_bytes_ = permit.bytes();
          granted_ = true;
          while (!let_go_) std::this_thread::yield();
        }) {}
  ~Asker() { let_go(); }
  Asker(const Asker&) = delete;
  Asker& operator=(const Asker&) = delete;

  bool granted() const { return granted_; }
  std::uint64_t granted_bytes() const { return granted_bytes_; }
  void let_go() {
    let_go_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> granted_ = false, let_go_ = false;
  std::atomic<std::uint64_t> granted_bytes_ = 0;
  std::thread thread_;
};

struct ShareCase {
  const char* what;
  std::uint64_t held;  // by an earlier preparation, of a budget of 100
  std::uint64_t asked;
  bool at_once;
  std::uint64_t granted;
};

TEST(IntakeBudgetTest, AShareIsGrantedOnceItsBytesAreFree) {
  const ShareCase cases[] = {
      {"two small ones side by side", 40, 50, true, 50},
      {"exactly what is left", 50, 50, true, 50},
      {"more than is left waits", 60, 50, false, 50},
      {"larger than the budget, alone", 0, 500, true, 100},
      {"larger than the budget waits for all of it", 1, 500, false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto budget = IntakeBudget::create(100);
    std::optional<IntakeBudget::Permit> earlier;
    if (c.held > 0) earlier.emplace(budget->take(c.held));
    Asker asker(budget, c.asked);
    ASSERT_TRUE(eventually([&] { return asker.granted() || budget->waiting() == 1; }));
    EXPECT_EQ(asker.granted(), c.at_once);
    earlier.reset();
    ASSERT_TRUE(eventually([&] { return asker.granted(); }));
    EXPECT_EQ(asker.granted_bytes(), c.granted);
  }
}

// A large photo is not passed for ever by a stream of small ones, which wait behind it instead.
TEST(IntakeBudgetTest, SharesAreGrantedInTheOrderAsked) {
  const auto budget = IntakeBudget::create(100);
  auto small = std::make_unique<Asker>(budget, 10);
  ASSERT_TRUE(eventually([&] { return small->granted(); }));
  Asker large(budget, 1000);
  ASSERT_TRUE(eventually([&] { return budget->waiting() == 1; }));
  Asker later_small(budget, 10);
  ASSERT_TRUE(eventually([&] { return budget->waiting() == 2; }));
  EXPECT_FALSE(later_small.granted()) << "passed the large one, though there is room beside the first";

  small.reset();
  ASSERT_TRUE(eventually([&] { return large.granted(); }));
  EXPECT_FALSE(later_small.granted());
  large.let_go();
  ASSERT_TRUE(eventually([&] { return later_small.granted(); }));
}

TEST(IntakeBudgetTest, APermitMovedGivesItsShareBackOnce) {
  const auto budget = IntakeBudget::create(100);
  std::optional<IntakeBudget::Permit> first(budget->take(100));
  IntakeBudget::Permit moved = std::move(*first);
  first.reset();  // the moved-from permit gives nothing back
  Asker asker(budget, 1);
  ASSERT_TRUE(eventually([&] { return budget->waiting() == 1; }));
  { const IntakeBudget::Permit gone = std::move(moved); }
  ASSERT_TRUE(eventually([&] { return asker.granted(); }));
}

struct PictureCase {
  const char* what;
  velmora::testing::Bytes bytes;
  // How many such photos the library's budget lets be prepared at once: 1 for alone.
  std::uint64_t at_least, at_most;
};

// The shares the headers of large pictures ask for, from tiny files that claim their size.
TEST(IntakeBudgetTest, APicturesShareFollowsWhatDecodingItHolds) {
  using velmora::testing::make_image_claiming;
  const PictureCase cases[] = {
      {"a 16384 x 16384 PNG runs alone", make_image_claiming("png", 16384, 16384), 1, 1},
      {"an interlaced 11000 x 11000 PNG runs alone", make_image_claiming("interlaced-png", 11000, 11000), 1,
       1},
      {"a 200-megapixel JPEG is decoded shrunk", make_image_claiming("jpg", 16320, 12240), 4, 20},
      {"a baseline 8000 x 8000 JPEG is decoded shrunk", make_image_claiming("jpg", 8000, 8000), 4, 20},
      {"a progressive one keeps its coefficients whole", make_image_claiming("progressive-jpg", 8000, 8000),
       1, 1},
      {"a 12-megapixel phone's JPEGs go several at once", make_image_claiming("jpg", 4032, 3024), 4, 1000},
      {"a 12-megapixel HEIF image is decoded whole", make_image_claiming("heic", 4032, 3024), 1, 1},
      {"an 8000 x 8000 GIF is decoded whole in RGBA", make_image_claiming("gif", 8000, 8000), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t share = photo_db::memory_to_prepare(c.bytes);
    const std::uint64_t at_once = IntakeBudget::kDefaultBytes / std::max<std::uint64_t>(share, 1);
    EXPECT_GE(std::max<std::uint64_t>(at_once, 1), c.at_least) << share;
    EXPECT_LE(std::max<std::uint64_t>(at_once, 1), c.at_most) << share;
  }
  const velmora::testing::Bytes no_picture{'n', 'o', ' ', 'p', 'i', 'c'};
  EXPECT_EQ(photo_db::memory_to_prepare(no_picture), no_picture.size());
}

}  // namespace
}  // namespace velmora
