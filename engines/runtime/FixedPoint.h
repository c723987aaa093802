// Integer conventions of the fixed-point code in engines/.
//
// The engines' arithmetic is defined step by step on signed 32-bit words,
// with right shifts of negative values that round towards minus infinity.
// C++17 leaves that shift implementation-defined, so it is asserted here once
// for the whole tree; a compiler that shifts differently does not build the
// engines at all rather than computing different numbers.
//
// A left shift of a negative value is undefined in C++17, so code that needs
// one multiplies by the power of two instead (ShiftLeftQ below). Shift counts
// that the algorithms take "mod 32" or "mod 16" are masked explicitly where
// they are computed, never left to the processor.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

static_assert((int32_t{-1} >> 1) == -1 && (int32_t{-7} >> 1) == -4,
              "the engines need arithmetic right shifts of negative values");

// value * 2^shift for any sign of value; shift is 0 to 30. The caller
// guarantees that the product fits 32 bits, exactly as for a shift.
constexpr int32_t ShiftLeftQ(int32_t value, uint32_t shift) {
  return value * static_cast<int32_t>(uint32_t{1} << shift);
}

}  // namespace Corvane::Engines
