// The one JSON type of the program: objects keep their members in insertion order, so a record
// written field by field comes out in declaration order.
#pragma once

#include <nlohmann/json.hpp>

namespace velmora {

using Json = nlohmann::ordered_json;

// A 32-bit float as the shortest decimal that reads back as the same float (101.6f is written
// 101.6, 4.0f is written 4.0); a value that is not finite becomes null.
Json json_f32(float value);

}  // namespace velmora
