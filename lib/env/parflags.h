// Provisional; replaced by the full flag table.
#pragma once
#include <cstdint>
namespace zelvon {
inline constexpr int32_t PT_INT = 1;
inline constexpr int32_t PT_DBL = 2;
inline constexpr int32_t PT_STR = 3;
inline constexpr int32_t PT_MARK = -1;
}  // namespace zelvon
