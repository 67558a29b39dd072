// Lengths between the units the program meets: inches (frame sizes, printer resolutions) and
// millimetres (papers, pages, frame sides).
#pragma once

#include <concepts>

namespace velmora {

// An inch in millimetres, exactly, in the precision of its use: float where sizes are stored as
// 32-bit floats, double where a limit is worked out.
template <std::floating_point T>
inline constexpr T kMillimetresPerInch = static_cast<T>(25.4L);

static_assert(kMillimetresPerInch<float> == 25.4f && kMillimetresPerInch<double> == 25.4);

}  // namespace velmora
