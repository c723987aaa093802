#include "engines/pitch/AqcPitchNumerics.h"

#include <cmath>

namespace Corvane::Engines {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void AqcTransformPlanInit(AqcTransformPlan* plan, uint32_t n) {
  plan->points = n;
  const uint32_t complexCount = n >> 1;
  // Bit-reversal permutation of the complex pairs: the exchanges, in order,
  // applied to the identity.
  for (uint32_t p = 0; p < complexCount; ++p) plan->order[p] = static_cast<uint16_t>(p);
  uint32_t j = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    if (j > i) {
      const uint16_t held = plan->order[i >> 1];
      plan->order[i >> 1] = plan->order[j >> 1];
      plan->order[j >> 1] = held;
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
    // Stage twiddles of the complex transform; span counts doubles of the
    // interleaved pairs, span / 2 butterflies per group.
    for (uint32_t span = 2; span < n; span <<= 1) {
      const double theta = sign * (kAqcTwoPiSingle / static_cast<double>(span));
      const double halfSine = std::sin(0.5 * theta);
      const double wpr = -2.0 * halfSine * halfSine;
      const double wpi = std::sin(theta);
      double wr = 1.0;
      double wi = 0.0;
      double* stageRe = plan->stageRe[direction] + (span / 2 - 1);
      double* stageIm = plan->stageIm[direction] + (span / 2 - 1);
      for (uint32_t m = 0; m < span; m += 2) {
        stageRe[m / 2] = wr;
        stageIm[m / 2] = wi;
        const double previous = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + previous * wpi + wi;
      }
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

// One decimation-in-time butterfly on the pairs a and b with the twiddle
// (wr, wi).
inline void Butterfly(double& ar, double& ai, double& br, double& bi, double wr, double wi) {
  const double tr = wr * br - wi * bi;
  const double ti = wr * bi + wi * br;
  br = ar - tr;
  bi = ai - ti;
  ar = ar + tr;
  ai = ai + ti;
}

// One stage of `half` butterflies per group on the split arrays, group by
// group along contiguous memory; kHalf, when not 0, is `half` known to the
// compiler (short groups unrolled).
template <uint32_t kHalf>
void Stage(double* re, double* im, uint32_t count, uint32_t half, const double* twRe, const double* twIm) {
  const uint32_t h = kHalf != 0 ? kHalf : half;
  for (uint32_t group = 0; group < count; group += 2 * h) {
    double* upperRe = re + group;
    double* upperIm = im + group;
    double* lowerRe = upperRe + h;
    double* lowerIm = upperIm + h;
    for (uint32_t k = 0; k < h; ++k) {
      const double br = lowerRe[k];
      const double bi = lowerIm[k];
      const double tr = twRe[k] * br - twIm[k] * bi;
      const double ti = twRe[k] * bi + twIm[k] * br;
      lowerRe[k] = upperRe[k] - tr;
      lowerIm[k] = upperIm[k] - ti;
      upperRe[k] = upperRe[k] + tr;
      upperIm[k] = upperIm[k] + ti;
    }
  }
}

// Radix-2 complex transform, unscaled, of the plan.points / 2 interleaved
// pairs at data: the pairs go, in bit-reversed order, into separate real
// and imaginary arrays, the stages run there and the result is interleaved
// back, the same operations on the same operands as on interleaved pairs.
// Every butterfly of a stage touches its own two pairs, so the order in
// which a stage visits them changes no result: the stages of one and two
// butterflies per group run four pairs at a time straight from the
// reordering, the longer ones group by group along contiguous memory.
void ComplexTransform(const AqcTransformPlan& plan, double* data, int32_t direction) {
  const uint32_t count = plan.points >> 1;
  double re[kAqcTransformMaxPoints / 2];
  double im[kAqcTransformMaxPoints / 2];
  const double* stageRe = plan.stageRe[direction];
  const double* stageIm = plan.stageIm[direction];
  uint32_t half = 1;
  if (count >= 4) {
    for (uint32_t p = 0; p < count; p += 4) {
      double ar[4];
      double ai[4];
      for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t from = 2U * plan.order[p + q];
        ar[q] = data[from];
        ai[q] = data[from + 1];
      }
      Butterfly(ar[0], ai[0], ar[1], ai[1], stageRe[0], stageIm[0]);
      Butterfly(ar[2], ai[2], ar[3], ai[3], stageRe[0], stageIm[0]);
      Butterfly(ar[0], ai[0], ar[2], ai[2], stageRe[1], stageIm[1]);
      Butterfly(ar[1], ai[1], ar[3], ai[3], stageRe[2], stageIm[2]);
      for (uint32_t q = 0; q < 4; ++q) {
        re[p + q] = ar[q];
        im[p + q] = ai[q];
      }
    }
    half = 4;
  } else {
    for (uint32_t p = 0; p < count; ++p) {
      const uint32_t from = 2U * plan.order[p];
      re[p] = data[from];
      im[p] = data[from + 1];
    }
  }
  for (; half < count; half <<= 1) {
    const double* twRe = stageRe + (half - 1);
    const double* twIm = stageIm + (half - 1);
    if (half < 4) {
      for (uint32_t k = 0; k < half; ++k) {
        const double wr = twRe[k];
        const double wi = twIm[k];
        for (uint32_t i = k; i < count; i += 2 * half) Butterfly(re[i], im[i], re[i + half], im[i + half], wr, wi);
      }
    } else if (half == 4) {
      Stage<4>(re, im, count, 4, twRe, twIm);
    } else if (half == 8) {
      Stage<8>(re, im, count, 8, twRe, twIm);
    } else if (half == 16) {
      Stage<16>(re, im, count, 16, twRe, twIm);
    } else {
      Stage<0>(re, im, count, half, twRe, twIm);
    }
  }
  for (uint32_t p = 0; p < count; ++p) {
    data[2 * p] = re[p];
    data[2 * p + 1] = im[p];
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
