// The one JSON type of the program: objects keep their members in insertion order, so a record
// written field by field comes out in declaration order.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::ordered_json;

// A 32-bit float as the shortest decimal that reads back as the same float (101.6f is written
// 101.6, 4.0f is written 4.0); a value that is not finite becomes null.
Json json_f32(float value);

// How deeply JSON from outside may nest. Copying, writing and comparing a value walk it
// recursively, so a text of a million "[" would overflow the stack; the program's own records
// nest three levels.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses JSON that came from outside the program: a discarded value (is_discarded()) when the text
// is no JSON or nests deeper than kMaxJsonDepth. Never throws but for memory.
Json parse_untrusted_json(std::string_view text);

// The compact JSON text of a value; never throws but for memory: a text that is not valid UTF-8
// (a file name, a sender's field) is written with U+FFFD in place of the bad bytes.
std::string dump_json(const Json& value);

}  // namespace velmora
