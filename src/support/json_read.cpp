/*
 * Each reader checks a value's JSON type and range, then returns either the typed value or a
 * Failure whose text names what was found (through describe) and what was expected. The integer
 * readers share one template that checks bounds in 64-bit arithmetic, and f32 rounds through
 * double. record matches an object's members or an array's elements against a list of Fields and
 * runs each Field's read, stopping at the first failure.
 */
#include "support/json_read.h"

#include <cmath>
#include <limits>

namespace velmora::json_read {
namespace {

// Builds "invalid type: <what describe says>, expected <expected>", e.g. "invalid type: string
// "8", expected f32".
Failure<std::string> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// Integers of any width: a JSON integer within [min, max], else the reader's message.
template <class T>
Result<T> integer(const Json& value, std::string_view name) {
  // A non-negative integer parsed from text is unsigned, so only the upper bound applies here;
  // e.g. 70000 read as u16 is above 65535 and fails with "invalid value".
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fail("invalid value: " + describe(value) + ", expected " + std::string(name));
    }
    return static_cast<T>(v);
  }
  // A signed value is checked against T's minimum in int64. Its maximum is checked only for
  // positive values, and as uint64, so a maximum such as u32's 4294967295 is compared without
  // narrowing. A value of -1 read as u16 fails because the minimum is 0.
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 &&
         static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      return fail("invalid value: " + describe(value) + ", expected " + std::string(name));
    }
    return static_cast<T>(v);
  }
  // A float such as 5.0 is no integer here and gets the invalid-type message.
  return invalid_type(value, name);
}

// Half an ulp above the largest float: from here on a double rounds to infinity.
constexpr double kFloatOverflow = 3.4028235677973366e38;

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    // dump quotes the string and shows its escapes.
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Binary and discarded values land here.
    default:
      return "bytes";
  }
}

Result<std::string> text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> boolean(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::uint16_t> u16(const Json& value) {
  return integer<std::uint16_t>(value, "u16");
}
Result<std::int32_t> i32(const Json& value) {
  return integer<std::int32_t>(value, "i32");
}
Result<std::uint32_t> u32(const Json& value) {
  return integer<std::uint32_t>(value, "u32");
}

Result<float> f32(const Json& value) {
  if (!value.is_number()) return invalid_type(value, "f32");
  const double v = value.get<double>();
  if (std::abs(v) >= kFloatOverflow) return std::copysign(std::numeric_limits<float>::infinity(), v);
  return static_cast<float>(v);
}

// The first element that is not a number ends the read with that element's message; no partial
// list is returned.
Result<std::vector<float>> f32_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<float> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto f = f32(element);
    if (!f) return fail(std::move(f).error());
    out.push_back(*f);
  }
  return out;
}

Status record(const Json& value, std::string_view type_name, std::span<const Field> fields) {
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (key != fields[i].name) continue;
        // Targets are stored as they are read, so fields read before a failing one keep their new
        // values.
        if (auto status = fields[i].read(member); !status) return status;
        seen[i] = true;
        break;
      }
    }
    // Required fields are checked only after every present member has been read, so a bad value is
    // reported before a missing field.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && !fields[i].optional) return fail("missing field `" + std::string(fields[i].name) + "`");
    }
    return {};
  }
  // The array form needs exactly one element per field. Too few fails at the first missing index,
  // e.g. 2 elements for 3 fields gives "invalid length 2, expected struct X with 3 elements". Too
  // many fails only after every field has been read.
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        return fail("invalid length " + std::to_string(value.size()) + ", expected " +
                    std::string(type_name) + " with " + std::to_string(fields.size()) + " elements");
      }
      if (auto status = fields[i].read(value[i]); !status) return status;
    }
    if (value.size() > fields.size()) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return {};
  }
  return invalid_type(value, type_name);
}

}  // namespace velmora::json_read
