// Reading typed values and records out of JSON arguments, with the wording that the page sees in
// argument errors ("invalid type: string \"8\", expected f32", "missing field `name`", ...).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace velmora::json_read {

// What a value is, as reader messages tell it: null, boolean `true`, integer `5`,
// floating point `5.5`, string "abc", sequence, map.
std::string describe(const Json& value);

Result<std::string> text(const Json& value);
Result<bool> boolean(const Json& value);
Result<std::uint16_t> u16(const Json& value);
Result<std::int32_t> i32(const Json& value);
Result<std::uint32_t> u32(const Json& value);
// Any number, rounded to the nearest 32-bit float (infinite beyond the float range).
Result<float> f32(const Json& value);
Result<std::vector<float>> f32_list(const Json& value);
// Any value at all, as it stands (for a value that a later step reads).
inline Result<Json> any(const Json& value) {
  return value;
}

// null reads as absent; anything else by the reader given.
template <class T>
Result<std::optional<T>> optional(const Json& value, Result<T> (*read)(const Json&)) {
  if (value.is_null()) return std::optional<T>{};
  auto inner = read(value);
  if (!inner) return fail(std::move(inner).error());
  return std::optional<T>{std::move(*inner)};
}

// One field of a record: its key, whether it may be absent, and how its value is stored.
struct Field {
  std::string_view name;
  bool optional = false;
  std::function<Status(const Json&)> read;
};

// Reads a record from its object form (members by name; unknown keys skipped) or its array form
// (elements in field order). `type_name` is how messages name the record, e.g. "struct PrintSettings".
Status record(const Json& value, std::string_view type_name, std::span<const Field> fields);

// A Field whose value is read by `read` and stored into `target`.
template <class T>
Field field(std::string_view name, T& target, Result<T> (*read)(const Json&)) {
  return {name, false, [&target, read](const Json& v) -> Status {
            auto r = read(v);
            if (!r) return fail(std::move(r).error());
            target = std::move(*r);
            return {};
          }};
}

// A Field that may be absent or null.
template <class T>
Field optional_field(std::string_view name, std::optional<T>& target, Result<T> (*read)(const Json&)) {
  return {name, true, [&target, read](const Json& v) -> Status {
            auto r = optional(v, read);
            if (!r) return fail(std::move(r).error());
            target = std::move(*r);
            return {};
          }};
}

}  // namespace velmora::json_read
