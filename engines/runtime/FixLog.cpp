#include "engines/runtime/FixLog.h"

#include "engines/runtime/FixLogTable.h"
// The shift conventions of all fixed-point code (asserted there).
#include "engines/runtime/FixedPoint.h"

namespace Corvane::Engines {

int32_t RtFixLog(uint32_t x, int8_t q) {
  if (x == 0) x = 1;
  // Normalise: shift until bit 31 is set, counting the shifts.
  int32_t shifts = 0;
  while ((x & 0x80000000u) == 0) {
    x <<= 1;
    ++shifts;
  }
  const int32_t exponent = q + shifts;
  // The 10 bits just below the leading one, truncated.
  const uint32_t index = (x >> 21) & 0x3FFu;
  // Q22: (31 - e) * ln2_Q22 + T_Q15 * 2^7. |31 - e| <= 159, so the product
  // stays below 2^29 and the sum fits 32 bits.
  return (31 - exponent) * kLn2Q22 + kFixLogMantissaQ15[index] * 128;
}

}  // namespace Corvane::Engines
