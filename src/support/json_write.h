// Writing records as JSON from their description: a record described with BOOST_DESCRIBE_STRUCT is
// written as an object of its members in declaration order, each in the one form its type has in
// every answer and event of the program.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <concepts>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/times.h"

namespace velmora::json_write {

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

inline Json value(const std::string& text) {
  return text;
}
inline Json value(bool flag) {
  return flag;
}
template <std::integral T>
requires(!std::same_as<T, bool>) Json value(T number) {
  return number;
}
// The shortest decimal that reads back as the same float; null when it is not finite.
inline Json value(float number) {
  return json_f32(number);
}
// RFC 3339 in UTC, ending in "Z".
inline Json value(UtcTime time) {
  return to_rfc3339(time);
}
// null when absent.
template <class T>
Json value(const std::optional<T>& maybe);
template <class T>
Json value(const std::vector<T>& list);
template <Described T>
Json value(const T& record);

template <class T>
Json value(const std::optional<T>& maybe) {
  return maybe ? value(*maybe) : Json(nullptr);
}

template <class T>
Json value(const std::vector<T>& list) {
  Json array = Json::array();
  for (const auto& element : list) array.push_back(value(element));
  return array;
}

template <Described T>
Json value(const T& record) {
  Json object = Json::object();
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { object[member.name] = value(record.*member.pointer); });
  return object;
}

}  // namespace velmora::json_write
