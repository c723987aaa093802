#include "evaluation/frontend/YatDitherTable.h"

namespace Corvane::Evaluation {

namespace {

// Half-width of each uniform term: a sum of three uniform values in
// [-a, a] has standard deviation a.
constexpr int32_t kUniformHalfWidth = 6396;
constexpr uint64_t kUniformValues = 2 * kUniformHalfWidth + 1;
constexpr uint64_t kSeed = 0x5EED0D17E2ull;

// splitmix64: a fixed seed gives the same table on every platform.
uint64_t NextRandom(uint64_t* state) {
  *state += 0x9E3779B97F4A7C15ull;
  uint64_t z = *state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [-a, a]: the top 32 bits scaled to kUniformValues (bias below
// 3e-6, far under what the table's statistics can show).
int32_t UniformTerm(uint64_t* state) {
  const uint64_t top = NextRandom(state) >> 32;
  return static_cast<int32_t>((top * kUniformValues) >> 32) - kUniformHalfWidth;
}

struct DitherTableData {
  int16_t values[kYatDitherTableSize];
  DitherTableData() : values() {
    uint64_t state = kSeed;
    for (uint32_t i = 0; i < kYatDitherTableSize; ++i) {
      const int32_t sum = UniformTerm(&state) + UniformTerm(&state) + UniformTerm(&state);
      // |sum| <= 19188 fits int16.
      values[i] = static_cast<int16_t>(sum);
    }
  }
};

}  // namespace

const int16_t* YatDitherTable() {
  // A constant table, computed on first use rather than stored as 960000
  // bytes of source; it is never written after construction.
  static const DitherTableData table;
  return table.values;
}

}  // namespace Corvane::Evaluation
