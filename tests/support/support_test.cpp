/*
 * Tests of the support helpers: base64 encoding and its strict decoder, RFC 3339 times, version-4
 * UUIDs, JSON float writing, the typed JSON readers and their exact error texts, lossy UTF-8,
 * untrusted JSON parsing, and the Guarded lock's ordering. Most tests are table-driven: an array
 * of cases, each pairing an input with the expected text or error, checked in a loop. The Guarded
 * tests build their own slot. The first also uses a four-thread pool and reads the result only
 * after its last queued holder has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "support/base64.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/json_read.h"
#include "support/text.h"
#include "support/times.h"
#include "support/uuid.h"
#include "test_support.h"

namespace velmora {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// Each case is encoded and then decoded back, so both directions are checked on the same pair. One
// byte gives two letters and "==", two bytes give three letters and "=", and three bytes give four
// letters with no padding.
TEST(Base64, EncodesWithPaddingToAMultipleOfFour) {
  const struct {
    std::string_view bytes, text;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(c.bytes), c.text);
    const auto back = base64::decode(c.text);
    ASSERT_TRUE(back) << c.text << ": " << back.error();
    EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes);
  }
}

// The string grows from length 0 to 299, checked before each push, so the empty input is covered.
// Because 37 is odd, i*37 mod 256 takes every byte value once in any 256 steps.
TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    const auto decoded = base64::decode(base64::encode(bytes));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    bytes.push_back(static_cast<char>(i * 37));
  }
}

// The errors are compared word for word, so rewording the decoder breaks this test. The number in
// a symbol error is the character's ASCII code and the offset is its index: 58 is the ':' at index
// 4 of "data:", and 10 is the line break at index 2.
TEST(Base64, RefusesEverythingButTheCanonicalForm) {
  const struct {
    std::string_view text, error;
  } cases[] = {
      {"YWJ", "Invalid padding"},                  // three letters, no padding
      {"YQ=", "Invalid padding"},                  // short padding
      {"YWJj=", "Invalid padding"},                // padding after a whole group
      {"Y", "Invalid input length"},               // a lone letter
      {"YW\nJj", "Invalid symbol 10, offset 2."},  // a line break
      {"data:image/png;base64,YWJj", "Invalid symbol 58, offset 4."},
      {"YR==", "Invalid last symbol 82, offset 1."},  // bits left over below the last byte
      {"YWK=", "Invalid last symbol 75, offset 2."},
      {"YQ==YQ==", "Invalid symbol 61, offset 2."},  // padding in the middle
      {"YWJj YWJj", "Invalid symbol 32, offset 4."},
      {"YW-j", "Invalid symbol 45, offset 2."},  // URL-safe alphabet
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

// The fraction is written in groups of three digits, using the fewest groups that are exact: 500ms
// gives ".500", 250001us needs six digits and 250000100ns needs nine. Both the "Z" and "+00:00"
// forms must parse back to the same instant.
TEST(Times, WritesTheFewestFractionDigitsThatAreExact) {
  const UtcTime base = sys_days(2025y / March / 1) + 9h + 15min + 2s;
  const struct {
    nanoseconds extra;
    std::string_view z, offset;
  } cases[] = {
      {0ns, "2025-03-01T09:15:02Z", "2025-03-01T09:15:02+00:00"},
      {500ms, "2025-03-01T09:15:02.500Z", "2025-03-01T09:15:02.500+00:00"},
      {250001us, "2025-03-01T09:15:02.250001Z", "2025-03-01T09:15:02.250001+00:00"},
      {250000100ns, "2025-03-01T09:15:02.250000100Z", "2025-03-01T09:15:02.250000100+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_rfc3339(base + c.extra), c.z);
    EXPECT_EQ(to_rfc3339(base + c.extra, UtcSuffix::kNumericOffset), c.offset);
    EXPECT_EQ(parse_rfc3339(c.z), base + c.extra);
    EXPECT_EQ(parse_rfc3339(c.offset), base + c.extra);
  }
}

// 14:30 at +02:30 and 07:00 at -05:00 are both 12:00 UTC. A lower-case 't' or 'z' and a space
// separator are accepted. Refused are a missing zone, February 30, hour 24, a dot with no digits,
// an offset without a colon and trailing text.
TEST(Times, ParsesOffsetsAndRefusesOtherTexts) {
  const UtcTime noon = sys_days(2024y / December / 31) + 12h;
  EXPECT_EQ(parse_rfc3339("2024-12-31T14:30:00+02:30"), noon);
  EXPECT_EQ(parse_rfc3339("2024-12-31t07:00:00-05:00"), noon);
  EXPECT_EQ(parse_rfc3339("2024-12-31 12:00:00z"), noon);
  for (const char* bad : {"2024-12-31 12:00:00", "2024-02-30T00:00:00Z", "2024-12-31T24:00:00Z", "",
                          "2024-12-31T12:00:00.Z", "2024-12-31T12:00:00+0200", "2024-12-31T12:00:00Zjunk"}) {
    EXPECT_EQ(parse_rfc3339(bad), std::nullopt) << bad;
  }
}

// The layout is 8-4-4-4-12, with hyphens at indexes 8, 13, 18 and 23. Index 14 holds the version
// digit and index 19 the variant, which must be 8, 9, a or b.
TEST(Uuid, IsVersionFourInLowerCase) {
  const auto id = new_uuid_v4();
  ASSERT_EQ(id.size(), 36U);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(id[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(id[i]) && !std::isupper(id[i])) << id;
    }
  }
  // This only shows that two calls differ; it says nothing about how random the values are.
  EXPECT_NE(new_uuid_v4(), id);
}

// The text is the shortest one that reads back as the same float, with ".0" added when the value
// is whole. 25.4F*8.5F is rounded in float, yet still prints as 215.9. 2^24 prints in full with
// ".0".
TEST(JsonF32, WritesShortestFormWithAFractionAndNullWhenNotFinite) {
  const struct {
    float value;
    std::string_view text;
  } cases[] = {{4.0F, "4.0"},
               {101.6F, "101.6"},
               {0.375F, "0.375"},
               {25.4F * 8.5F, "215.9"},
               {-1.5F, "-1.5"},
               {0.1F, "0.1"},
               {16777216.0F, "16777216.0"},
               {std::numeric_limits<float>::infinity(), "null"},
               {std::numeric_limits<float>::quiet_NaN(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(json_f32(c.value).dump(), c.text) << c.value;
}

// An integer out of range is an "invalid value" error. A float where an integer is expected is an
// "invalid type" error even when it is whole, as with 5.0. For f32, 1e300 becomes infinity rather
// than an error, and 3.4028234e38 rounds to the float maximum.
TEST(JsonRead, DescribesValuesAndConvertsScalars) {
  EXPECT_EQ(json_read::text(Json(nullptr)).error(), "invalid type: null, expected a string");
  EXPECT_EQ(json_read::boolean(Json("false")).error(), "invalid type: string \"false\", expected a boolean");
  EXPECT_EQ(json_read::u16(Json(70000)).error(), "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(json_read::u16(Json(-1)).error(), "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(json_read::u16(Json(8.5)).error(), "invalid type: floating point `8.5`, expected u16");
  EXPECT_EQ(*json_read::u16(Json(65535)), 65535);
  EXPECT_EQ(json_read::i32(Json(2147483648LL)).error(), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(json_read::i32(Json(5.0)).error(), "invalid type: floating point `5.0`, expected i32");
  EXPECT_EQ(*json_read::i32(Json(-2147483648LL)), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(json_read::f32(Json("8")).error(), "invalid type: string \"8\", expected f32");
  EXPECT_EQ(json_read::f32(Json(true)).error(), "invalid type: boolean `true`, expected f32");
  EXPECT_EQ(*json_read::f32(Json(8)), 8.0F);
  EXPECT_TRUE(std::isinf(*json_read::f32(Json(1e300))));
  EXPECT_EQ(*json_read::f32(Json(3.4028234e38)), std::numeric_limits<float>::max());
  EXPECT_EQ(json_read::f32_list(Json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(json_read::f32_list(Json::array({1, "x"})).error(), "invalid type: string \"x\", expected f32");
  EXPECT_EQ(json_read::text(Json::array()).error(), "invalid type: sequence, expected a string");
}

// A two-field record with an optional integer, read by the generic record reader.
struct Sample {
  std::string id;
  std::optional<std::int32_t> score;
};

// The JSON key "photo_id" differs from the member name id. As the array cases show, the order of
// this table is the order the array form reads.
Result<Sample> read_sample(const Json& value) {
  Sample s;
  const json_read::Field fields[] = {json_read::field("photo_id", s.id, json_read::text),
                                     json_read::optional_field("score", s.score, json_read::i32)};
  // The name passed here is the one that appears in the type and length errors below.
  if (auto status = json_read::record(value, "struct Sample", fields); !status) return fail(status.error());
  return s;
}

// In object form, a missing or null score both give nullopt, unknown keys are ignored, a duplicate
// key keeps the last value, and keys match case-sensitively. In array form, one element is too few
// even though score is optional, null fills the optional, and three elements are too many.
TEST(JsonRead, RecordsInObjectAndArrayForm) {
  const struct {
    const char* json;
    const char* error;  // nullptr: reads
    const char* id;
    std::optional<std::int32_t> score;
  } cases[] = {
      {R"({"photo_id":"a"})", nullptr, "a", std::nullopt},
      {R"({"photo_id":"a","score":null})", nullptr, "a", std::nullopt},
      {R"({"photo_id":"a","score":-1,"extra":{"x":1}})", nullptr, "a", -1},
      {R"({"photo_id":"a","photo_id":"b"})", nullptr, "b", std::nullopt},
      {R"({"Photo_id":"a"})", "missing field `photo_id`", nullptr, std::nullopt},
      {R"({"photo_id":1})", "invalid type: integer `1`, expected a string", nullptr, std::nullopt},
      {R"({"photo_id":"a","score":5.0})", "invalid type: floating point `5.0`, expected i32", nullptr,
       std::nullopt},
      {R"({"photo_id":"a","score":2147483648})", "invalid value: integer `2147483648`, expected i32", nullptr,
       std::nullopt},
      {R"(["abc"])", "invalid length 1, expected struct Sample with 2 elements", nullptr, std::nullopt},
      {R"(["abc",null])", nullptr, "abc", std::nullopt},
      {R"(["abc",7])", nullptr, "abc", 7},
      {R"(["abc",1,2])", "invalid length 3, expected fewer elements in array", nullptr, std::nullopt},
      {R"([])", "invalid length 0, expected struct Sample with 2 elements", nullptr, std::nullopt},
      {R"("abc")", "invalid type: string \"abc\", expected struct Sample", nullptr, std::nullopt},
      {R"(12)", "invalid type: integer `12`, expected struct Sample", nullptr, std::nullopt},
      {R"(null)", "invalid type: null, expected struct Sample", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_sample(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(read->id, c.id) << c.json;
      EXPECT_EQ(read->score, c.score) << c.json;
    }
  }
}

// Each bad byte becomes U+FFFD (EF BF BD). The three bytes of a surrogate give three replacements,
// and a sequence cut short after two bytes gives two.
TEST(Text, ReplacesInvalidUtf8) {
  EXPECT_EQ(lossy_utf8("plain/ä/路径"), "plain/ä/路径");
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(lossy_utf8("\xe4\xb8"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // cut short
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
}

// JSON from outside: nesting that every later copy or dump would walk recursively is refused at
// the parse, and texts that are not UTF-8 are written, not thrown about.
TEST(UntrustedJson, RefusesDeepNestingAndDumpsInvalidUtf8) {
  // Nesting 64 deep parses and 65 is refused, so the limit is 64 levels. A million unclosed
  // brackets are refused as well.
  EXPECT_FALSE(parse_untrusted_json(std::string(64, '[') + std::string(64, ']')).is_discarded());
  EXPECT_TRUE(parse_untrusted_json(std::string(65, '[') + std::string(65, ']')).is_discarded());
  EXPECT_TRUE(parse_untrusted_json(std::string(1'000'000, '[')).is_discarded());
  EXPECT_TRUE(parse_untrusted_json(R"({"a": )").is_discarded());
  // Brackets inside strings, escaped quotes included, are not nesting.
  const auto text =
      R"({"cmd": "x", "args": {"s": "\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["}})";
  // The string holds an escaped quote followed by brackets, 67 characters in all, none of which
  // count as nesting.
  EXPECT_EQ(parse_untrusted_json(text)["args"]["s"].get<std::string>().size(), 67u);

  EXPECT_EQ(dump_json(Json{{"path", "bad\xff\xfe.jpg"}}), "{\"path\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD.jpg\"}");
  EXPECT_EQ(dump_json(Json("a\0b"s)), "\"a\\u0000b\"");
}

TEST(Guarded, HoldersRunOneAtATimeInArrivalOrderWithoutBlockingWorkers) {
  boost::asio::thread_pool pool(4);
  auto slot = Guarded<std::vector<int>>::create({});
  std::atomic<int> inside{0}, most_inside{0};
  {
    // While this lock is held, none of the 50 async holders can start; they queue up and run in
    // order once the block ends.
    auto first = slot->lock_blocking();  // queue everything behind a held lock
    for (int i = 0; i < 50; ++i) {
      slot->lock_async(pool.get_executor(), [&, i](Guarded<std::vector<int>>::Lock lock) {
        // most_inside records the most holders ever inside at once. The sleep widens the window,
        // so any overlap would push it above 1.
        const int now = ++inside;
        most_inside = std::max(most_inside.load(), now);
        std::this_thread::sleep_for(100us);
        lock->push_back(i);
        --inside;
      });
    }
  }
  // This holder is queued after the 50, so in arrival order it runs last. When its promise is set,
  // every push has already happened.
  auto done = std::make_shared<std::promise<void>>();
  slot->lock_async(pool.get_executor(), [done](auto) { done->set_value(); });
  done->get_future().wait();
  // The vector is copied out under a blocking lock before the pool is joined and the checks run.
  auto values = *slot->lock_blocking();
  pool.join();
  EXPECT_EQ(most_inside.load(), 1);
  ASSERT_EQ(values.size(), 50U);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(values[i], i);
}

// A thread outside the runtime waits for its turn behind the holder, and holds the value alone.
TEST(Guarded, ABlockingHolderWaitsForTheHolderBeforeIt) {
  auto slot = Guarded<std::vector<int>>::create({});
  std::thread second;
  {
    auto first = slot->lock_blocking();
    // The second thread starts while the first lock is held, and 1 is pushed before that lock is
    // released. The result must therefore be 1 then 2.
    second = std::thread([&slot] { slot->lock_blocking()->push_back(2); });
    first->push_back(1);
  }
  second.join();
  EXPECT_EQ(*slot->lock_blocking(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace velmora
