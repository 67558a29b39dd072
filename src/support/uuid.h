#pragma once

#include <string>

namespace velmora {

// A random version-4 UUID in lower case, 36 characters with hyphens.
std::string new_uuid_v4();

}  // namespace velmora
