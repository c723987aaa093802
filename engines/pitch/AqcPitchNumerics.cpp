#include "engines/pitch/AqcPitchNumerics.h"

#include <cmath>

namespace Corvane::Engines {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void AqcTransformPlanInit(AqcTransformPlan* plan, uint32_t n) {
  plan->points = n;
  const uint32_t complexCount = n >> 1;
  // Bit-reversal permutation of the complex pairs: the exchanges, in order.
  plan->swapCount = 0;
  uint32_t j = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    if (j > i) {
      plan->swaps[plan->swapCount][0] = static_cast<uint16_t>(i);
      plan->swaps[plan->swapCount][1] = static_cast<uint16_t>(j);
      ++plan->swapCount;
    }
    uint32_t m = complexCount;
    while (m >= 2 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (int32_t direction = 0; direction < 2; ++direction) {
    const double sign = direction == 0 ? 1.0 : -1.0;
    // Stage twiddles of the complex transform.
    double* w = plan->stageTwiddles[direction];
    for (uint32_t span = 2; span < n; span <<= 1) {
      const double theta = sign * (kAqcTwoPiSingle / static_cast<double>(span));
      const double halfSine = std::sin(0.5 * theta);
      const double wpr = -2.0 * halfSine * halfSine;
      const double wpi = std::sin(theta);
      double wr = 1.0;
      double wi = 0.0;
      for (uint32_t m = 0; m < span; m += 2) {
        w[m] = wr;
        w[m + 1] = wi;
        const double previous = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + previous * wpi + wi;
      }
      w += span;
    }
    // Twiddles of the untangling, angle step 2 pi / n.
    const double theta = sign * (kAqcTwoPiSingle / static_cast<double>(n));
    const double halfSine = std::sin(0.5 * theta);
    const double wpr = -2.0 * halfSine * halfSine;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    for (uint32_t k = 1; k < (n >> 2); ++k) {
      plan->realTwiddles[direction][2 * k] = wr;
      plan->realTwiddles[direction][2 * k + 1] = wi;
      const double previous = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + previous * wpi + wi;
    }
  }
}

namespace {

// One decimation-in-time butterfly on the pairs at a and b with the
// twiddle (wr, wi).
inline void Butterfly(double* a, double* b, double wr, double wi) {
  const double br = b[0];
  const double bi = b[1];
  const double ar = a[0];
  const double ai = a[1];
  const double tr = wr * br - wi * bi;
  const double ti = wr * bi + wi * br;
  b[0] = ar - tr;
  b[1] = ai - ti;
  a[0] = ar + tr;
  a[1] = ai + ti;
}

// Radix-2 complex transform of plan.points / 2 interleaved pairs, unscaled.
void ComplexTransform(const AqcTransformPlan& plan, double* data, int32_t direction) {
  const uint32_t n = plan.points;
  for (uint32_t s = 0; s < plan.swapCount; ++s) {
    const uint32_t i = plan.swaps[s][0];
    const uint32_t j = plan.swaps[s][1];
    const double re = data[j];
    const double im = data[j + 1];
    data[j] = data[i];
    data[j + 1] = data[i + 1];
    data[i] = re;
    data[i + 1] = im;
  }
  const double* w = plan.stageTwiddles[direction];
  // Every butterfly of a stage touches its own two pairs, so the order in
  // which a stage visits them changes no result: short spans go twiddle by
  // twiddle, long ones group by group along contiguous memory.
  for (uint32_t span = 2; span < n; span <<= 1) {
    const uint32_t step = span << 1;
    if (span < 16) {
      for (uint32_t m = 0; m < span; m += 2) {
        const double wr = w[m];
        const double wi = w[m + 1];
        for (uint32_t i = m; i < n; i += step) Butterfly(data + i, data + i + span, wr, wi);
      }
    } else {
      for (uint32_t group = 0; group < n; group += step) {
        double* upper = data + group;
        double* lower = upper + span;
        for (uint32_t m = 0; m < span; m += 2) Butterfly(upper + m, lower + m, w[m], w[m + 1]);
      }
    }
    w += span;
  }
}

}  // namespace

void AqcRealTransformPlanned(const AqcTransformPlan& plan, double* data, int32_t sign) {
  const uint32_t n = plan.points;
  const int32_t direction = sign == 1 ? 0 : 1;
  const double c1 = 0.5;
  const double c2 = sign == 1 ? -0.5 : 0.5;
  if (sign == 1) ComplexTransform(plan, data, 0);
  const double* w = plan.realTwiddles[direction];
  // Untangles the n/2-point complex transform of the even and odd samples
  // into the spectrum of the real sequence, bins k and n/2 - k together.
  for (uint32_t k = 1; k < (n >> 2); ++k) {
    const double wr = w[2 * k];
    const double wi = w[2 * k + 1];
    const uint32_t i1 = 2 * k;
    const uint32_t i2 = i1 + 1;
    const uint32_t i3 = n - i1;
    const uint32_t i4 = i3 + 1;
    const double h1r = c1 * (data[i1] + data[i3]);
    const double h1i = c1 * (data[i2] - data[i4]);
    const double h2r = -c2 * (data[i2] + data[i4]);
    const double h2i = c2 * (data[i1] - data[i3]);
    data[i1] = h1r + wr * h2r - wi * h2i;
    data[i2] = h1i + wr * h2i + wi * h2r;
    data[i3] = h1r - wr * h2r + wi * h2i;
    data[i4] = -h1i + wr * h2i + wi * h2r;
  }
  const double first = data[0];
  if (sign == 1) {
    data[0] = first + data[1];
    data[1] = first - data[1];
  } else {
    data[0] = c1 * (first + data[1]);
    data[1] = c1 * (first - data[1]);
    ComplexTransform(plan, data, 1);
  }
}

void AqcRealTransform(double* data, uint32_t n, int32_t sign) {
  AqcTransformPlan plan;
  AqcTransformPlanInit(&plan, n);
  AqcRealTransformPlanned(plan, data, sign);
}

double AqcSincInterpolate(const double* table, int32_t count, double position, int32_t maxDepth) {
  if (position <= 0.0) return table[0];
  if (position >= static_cast<double>(count - 1)) return table[count - 1];
  const double below = std::floor(position);
  const auto left = static_cast<int32_t>(below);
  const double phi = position - below;
  if (phi == 0.0) return table[left];
  // Samples left..left+1 bracket the position; depth d uses
  // left-d+1 .. left+d.
  int32_t depth = maxDepth;
  if (depth > left + 1) depth = left + 1;
  if (depth > count - 1 - left) depth = count - 1 - left;
  if (depth <= 0) return table[phi < 0.5 ? left : left + 1];
  if (depth == 1) return table[left] + phi * (table[left + 1] - table[left]);
  if (depth == 2) {
    const int32_t centre = phi < 0.5 ? left : left + 1;
    const double t = position - static_cast<double>(centre);
    const double ym = table[centre - 1];
    const double y0 = table[centre];
    const double yp = table[centre + 1];
    return y0 + 0.5 * t * (yp - ym) + 0.5 * t * t * (yp - 2.0 * y0 + ym);
  }
  // sin(pi d) alternates in sign from one sample to the next, so one sine
  // serves all 2 * depth terms: d = phi + (left - k).
  const double sinePhi = std::sin(kPi * phi);
  const double taperScale = kPi / (static_cast<double>(depth) + 0.5);
  double sum = 0.0;
  for (int32_t k = left - depth + 1; k <= left + depth; ++k) {
    const int32_t offset = left - k;
    const double d = phi + static_cast<double>(offset);
    const double sine = (offset & 1) != 0 ? -sinePhi : sinePhi;
    const double taper = 0.5 * (1.0 + std::cos(taperScale * d));
    sum += table[k] * (sine / (kPi * d)) * taper;
  }
  return sum;
}

}  // namespace Corvane::Engines
