// The multilayer perceptron: random networks of each form against two
// references written here from the weights as the generator wrote them, a
// step-by-step integer model (bit for bit) and a double-precision forward
// pass (within an error bound derived from the weights); hand-set networks
// whose outputs are computed by hand (bias step, sigmoid index, saturation);
// batches and flushes; every malformed image refused; allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engines/quality/AqcDnnInstance.h"
#include "engines/quality/AqcDnnModel.h"
#include "engines/runtime/RtDiagnostics.h"
#include "tests/engines/quality/AqcModuleTestSupport.h"
#include "tools/aqcmodels/AqcDnnWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::ExpectNoLeaks;
using Tools::DnnShapedSpec;
using Tools::DnnSpec;
using Tools::WriteDnnImage;


// The sink is installed as a plain function address and receives nothing but the text, so what it
// collects has to live in static storage that both the sink and the tests can reach.
std::string& Messages() {
  static std::string text;
  return text;
}
// Appends instead of replacing, so two reports from one load would show up as their concatenation
// and fail the exact comparison in the malformed-image test.
void CollectMessage(const char* text) { Messages() += text; }

struct SinkScope {
  // The text is cleared before the sink is installed, so a scope starts empty whatever an earlier
  // row has left. The sink found in place is kept and put back at the end, which lets scopes nest.
  SinkScope() {
    Messages().clear();
    previous = RtSetDiagnosticSink(&CollectMessage);
  }
  ~SinkScope() { RtSetDiagnosticSink(previous); }
  RtDiagnosticSink previous;
};

// A loaded network and one instance of it, released at the end.
struct Net {
  // A constructor cannot use the ASSERT macros, as they return from the function, so a failed load
  // or create leaves the pointers null. Tests therefore check net.instance or net.model themselves
  // before going on; Run dereferences the model at once.
  explicit Net(const DnnSpec& spec) : image(WriteDnnImage(spec)) {
    EXPECT_EQ(DnnLoad(&model, image.data(), image.size()), 0);
    if (model != nullptr) {
      EXPECT_EQ(DnnCreate(&instance, model), 0);
    }
  }
  ~Net() {
    // The instance was created from the model, so it goes first and the model after it.
    DnnDestroy(instance);
    DnnModelFree(model);
  }
  // A copy would hold the same two pointers and release them a second time.
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;
  // The outputs of one vector, flushed alone.
  std::vector<float> Run(const std::vector<float>& x) {
    // NaN fills the outputs first: an element the network does not write then fails each equality
    // and each bound, as no comparison with NaN holds.
    std::vector<float> y(static_cast<size_t>(model->outputs), std::numeric_limits<float>::quiet_NaN());
    int32_t count = 0;
    // The flush argument 1 makes the single queued vector come out in this call; without it the
    // vector would wait for a full batch of four.
    EXPECT_EQ(DnnProcess(instance, x.data(), y.data(), 1, &count), 0);
    EXPECT_EQ(count, 1);
    return y;
  }
  std::vector<uint8_t> image;
  DnnModel* model = nullptr;
  DnnInstance* instance = nullptr;
};

// ---------------------------------------------------------------------------
// References.

bool IsFloat(const DnnSpec& s) { return s.representation == 6; }
// 1 and 5 are the byte forms and 6 is float; 0 and 4 are what remains, the 16-bit forms, which
// take the path where both tests say no.
bool Is8(const DnnSpec& s) { return s.representation == 1 || s.representation == 5; }
// Byte weights occur strictly between the first and the last layer. With 4 layers that is k = 1
// and 2; with 2 layers there would be none.
bool ByteLayer(const DnnSpec& s, int32_t k) { return Is8(s) && k >= 1 && k <= s.layers - 2; }
// Layer 0 sees the whole window of frames at once, for example 10 x 39 = 390 columns; a later
// layer has one column for each unit of the layer before it.
int32_t Columns(const DnnSpec& s, int32_t k) {
  return k == 0 ? s.frames * s.inputDims : static_cast<int32_t>(s.size[k - 1]);
}
int32_t Sat8(int32_t w) { return w < -128 ? -128 : (w > 127 ? 127 : w); }
// The weight as the network holds it: 8-bit hidden layers saturate.
int32_t HeldWeight(const DnnSpec& s, int32_t k, size_t at) {
  // Both references read their weights through here, so a byte weight of 300 counts as 127 in each
  // of them, and a difference between them can only come from the arithmetic.
  const int32_t w = s.weights[static_cast<size_t>(k)][at];
  return ByteLayer(s, k) ? Sat8(w) : w;
}

// The sigmoid table entry, single precision as the network defines it.
int32_t TableEntry(int64_t i) {
  // The index covers x from -16 in steps of 1/256, so entry 4096 is x = 0. The result has 30
  // fraction bits and is truncated: 0.5 becomes 536870912. Computing in double would change low
  // bits and break the exact comparisons.
  const float x = static_cast<float>(i) / 256.0F - 16.0F;
  return static_cast<int32_t>((1.0F / (1.0F + std::exp(-x))) * 1073741824.0F);
}

std::vector<double> NormalisedDouble(const DnnSpec& s, const std::vector<float>& x) {
  std::vector<double> n(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // The frames lie one after another, so the remainder picks the dimension: with 3 dimensions,
    // x[4] belongs to the second frame and uses mean and scale 1.
    const size_t d = i % static_cast<size_t>(s.inputDims);
    n[i] = (double{x[i]} - double{s.means[d]}) * double{s.scales[d]};
  }
  return n;
}

// The fixed-point steps one by one, from the description of the image.
std::vector<float> IntegerModel(const DnnSpec& s, const std::vector<float>& x) {
  // Sums are kept in 64 bits, so the model itself cannot wrap where the network is expected not
  // to.
  std::vector<int64_t> a(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t d = i % static_cast<size_t>(s.inputDims);
    // This step stays in single precision, as its rounding decides the truncated value below. The
    // double is used only for the multiplication by 2048 and the clamp: 16.0 gives 32768, which is
    // held at 32767.
    const float n = (x[i] - s.means[d]) * s.scales[d];
    const double t = std::trunc(double{n} * 2048.0);
    a[i] = static_cast<int64_t>(t < -32768.0 ? -32768.0 : (t > 32767.0 ? 32767.0 : t));
  }
  std::vector<float> y;
  for (int32_t k = 0; k < s.layers; ++k) {
    const int32_t cols = Columns(s, k);
    const bool byteIn = ByteLayer(s, k);
    // Fraction bits of a product: those of the weight plus those of the input, 5 for bytes and 11
    // for 16-bit values. The exponents of the accumulators follow in the same array from index 10
    // on.
    const int64_t sk = s.q[k] + (byteIn ? 5 : 11);
    const int64_t e = s.q[10 + k];
    std::vector<int64_t> next;
    for (uint32_t j = 0; j < s.size[k]; ++j) {
      int64_t raw = 0;
      for (int32_t i = 0; i < cols; i += byteIn ? 2 : 1) {
        const size_t at = static_cast<size_t>(j) * static_cast<size_t>(cols) + static_cast<size_t>(i);
        int64_t p = a[static_cast<size_t>(i)] * HeldWeight(s, k, at);
        // In a byte layer two neighbouring products are added and clamped to 16 bits as a pair
        // before they join the total. An odd width, such as 17, leaves the last column to form a
        // pair of its own, hence the check on i + 1.
        if (byteIn) {
          if (i + 1 < cols) p += a[static_cast<size_t>(i) + 1] * HeldWeight(s, k, at + 1);
          p = p < -32768 ? -32768 : (p > 32767 ? 32767 : p);
        }
        raw += p;
      }
      int64_t acc = raw;
      // Going to fewer fraction bits adds half a unit and shifts arithmetically, so halves round
      // upwards: 2047 by 4 gives 2055 >> 4 = 128, and -2047 gives -2039 >> 4 = -128. Shifts beyond
      // 40 leave nothing of the sum.
      if (sk > e) acc = sk - e > 40 ? 0 : (raw + (int64_t{1} << (sk - e - 1))) >> (sk - e);
      // A multiplication is used because the sum may be negative. When both exponents are equal
      // neither line applies and the sum passes unchanged.
      if (sk < e) acc = raw * (int64_t{1} << (e - sk));
      // The bias already has the exponent of the accumulator, so it must be added after the shift,
      // or it would be scaled along with the sum.
      acc += s.biases[static_cast<size_t>(k)][j];
      // The last layer has no sigmoid: its accumulator is scaled back by 2^e and becomes the
      // output.
      if (k == s.layers - 1) {
        y.push_back(static_cast<float>(static_cast<double>(acc) / std::ldexp(1.0, static_cast<int32_t>(e))));
        continue;
      }
      // Index = (value + 16) x 256, worked out in integers: 2^(e+4) is 16 at exponent e, and
      // shifting by e - 8 leaves 8 fraction bits. A sum of 0 gives 4096. An exponent below 8 would
      // make the shift negative.
      const int64_t idx = (acc + (int64_t{1} << (e + 4))) >> (e - 8);
      // True exactly when the next layer is a byte layer; the last hidden layer still delivers 11
      // fraction bits to the 16-bit output row.
      const bool toBytes = Is8(s) && k <= s.layers - 3;
      const int64_t one = toBytes ? 32 : 2048;
      // At or beyond the upper end the unit is exactly 1.0 in its format, which no table entry
      // reaches; at or below index 0 it is 0. In between, the 30 fraction bits are cut to 11 or 5:
      // entry 4096 becomes 1024 or 16.
      next.push_back(idx >= 8192 ? one : (idx <= 0 ? 0 : TableEntry(idx) >> (toBytes ? 25 : 19)));
    }
    a = next;
  }
  return y;
}

struct Reference {
  // One entry per output in both vectors, at the same index.
  std::vector<double> y;
  std::vector<double> bound;
};

// The double forward pass of the held weights, and the bound of each output:
// the input's error 2^-11 (plus the f32 normalisation's rounding); a hidden
// unit passes its inputs' errors on times 1/4 sum |w| and adds 2^-10 (the
// index step of 1/256 times the slope 1/4) plus the table's truncation,
// 2^-11 in Q11 or 2^-5 in Q5, plus 1/4 of the bias step's rounding, 2^-(e+1);
// the output row passes its inputs' errors on times sum |w| and adds the bias
// step's rounding and the f32 rounding of y. The float form: each sum
// carries (columns + 2) x 2^-24 of sum |w a| + |b|, each sigmoid 2^-22.
Reference DoubleModel(const DnnSpec& s, const std::vector<float>& x) {
  std::vector<double> a = NormalisedDouble(s, x);
  std::vector<double> err(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t d = i % static_cast<size_t>(s.inputDims);
    const double fl = 4.0 * std::ldexp(1.0, -24) * (std::fabs(x[i]) + std::fabs(s.means[d])) * std::fabs(s.scales[d]);
    // The truncation to 11 fraction bits happens only in the integer forms; the float form starts
    // with the rounding of the normalisation alone.
    err[i] = (IsFloat(s) ? 0.0 : std::ldexp(1.0, -11)) + fl;
  }
  Reference ref;
  for (int32_t k = 0; k < s.layers; ++k) {
    const int32_t cols = Columns(s, k);
    const bool last = k == s.layers - 1;
    const bool byteIn = ByteLayer(s, k);
    const int32_t sk = s.q[k] + (byteIn ? 5 : 11);
    const int32_t e = s.q[10 + k];
    // Only a right shift loses bits, at most half a unit of the accumulator. The plain path and a
    // left shift are exact and add nothing.
    const double round = sk > e ? std::ldexp(1.0, -(e + 1)) : 0.0;
    const bool toBytes = Is8(s) && k <= s.layers - 3;
    std::vector<double> next;
    std::vector<double> nextErr;
    for (uint32_t j = 0; j < s.size[k]; ++j) {
      double z = 0.0;
      double absWa = 0.0;
      double passed = 0.0;
      for (int32_t i = 0; i < cols; ++i) {
        const size_t at = static_cast<size_t>(j) * static_cast<size_t>(cols) + static_cast<size_t>(i);
        const double w = IsFloat(s) ? double{s.weightsF[static_cast<size_t>(k)][at]}
                                    : HeldWeight(s, k, at) / std::ldexp(1.0, s.q[k]);
        // Three sums run side by side: the value itself, the magnitudes that scale the float
        // rounding, and the input errors weighted by |w|.
        z += w * a[static_cast<size_t>(i)];
        absWa += std::fabs(w * a[static_cast<size_t>(i)]);
        passed += std::fabs(w) * err[static_cast<size_t>(i)];
      }
      const double b = IsFloat(s) ? double{s.biasesF[static_cast<size_t>(k)][j]}
                                  : s.biases[static_cast<size_t>(k)][j] / std::ldexp(1.0, e);
      z += b;
      if (IsFloat(s)) {
        const double sumErr = passed + (cols + 2) * std::ldexp(1.0, -24) * (absWa + std::fabs(b));
        if (last) {
          ref.y.push_back(z);
          ref.bound.push_back(sumErr + std::ldexp(1.0, -24) * std::fabs(z));
        } else {
          next.push_back(1.0 / (1.0 + std::exp(-z)));
          nextErr.push_back(0.25 * sumErr + std::ldexp(1.0, -22));
        }
        continue;
      }
      if (last) {
        ref.y.push_back(z);
        ref.bound.push_back(passed + round + std::ldexp(1.0, -23) * std::fabs(z));
      } else {
        next.push_back(1.0 / (1.0 + std::exp(-z)));
        const double table = toBytes ? std::ldexp(1.0, -5) : std::ldexp(1.0, -11);
        nextErr.push_back(0.25 * (passed + round) + std::ldexp(1.0, -10) + table + std::ldexp(1.0, -20));
      }
    }
    // Values and their error bounds move to the next layer together, index by index.
    a = next;
    err = nextErr;
  }
  return ref;
}

// ---------------------------------------------------------------------------
// Random networks.

struct FormCase {
  const char* name;
  uint32_t representation;
  int16_t frames;
  int16_t dims;
  // Units of each layer in order, the output row last: {24, 17, 3} is two hidden layers and 3
  // outputs.
  std::vector<uint32_t> sizes;
};

DnnSpec RandomSpec(const FormCase& c, uint32_t seed) {
  // A fixed seed gives the same network on each run with one standard library. Adding or
  // reordering draws below changes each number drawn after it.
  std::mt19937 rng(seed);
  // The last two arguments set 12 fraction bits for the weights and 20 for the accumulators. Layer
  // 0 keeps them, so it runs the rounding right shift by 12 + 11 - 20 = 3.
  DnnSpec s = DnnShapedSpec(c.representation, c.frames, c.dims, c.sizes, 12, 20);
  const int32_t layers = s.layers;
  // Output layer: Q12 weights, accumulator Q16 (a right shift by 7).
  s.q[layers - 1] = 12;
  s.q[10 + layers - 1] = 16;
  for (int32_t k = 1; k + 1 < layers; ++k) {
    if (Is8(s)) {
      // Byte weights Q7 on Q5 bytes: s = 12, kept as the accumulator's (the
      // plain bias path); the last hidden layer shifts left by 2.
      s.q[k] = 7;
      s.q[10 + k] = k == layers - 2 ? 14 : 12;
    } else {
      s.q[10 + k] = k % 2 == 1 ? 23 : 25;  // plain path, left shift by 2
    }
  }
  for (int32_t k = 0; k < layers; ++k) {
    const int32_t cols = Columns(s, k);
    if (IsFloat(s)) {
      // The range shrinks with the square root of the width, so the spread of a sum does not grow
      // with the number of columns and the sigmoids stay off their flat ends.
      std::uniform_real_distribution<float> w(-2.0F / static_cast<float>(std::sqrt(cols)), 2.0F / std::sqrt(static_cast<float>(cols)));
      for (float& v : s.weightsF[static_cast<size_t>(k)]) v = w(rng);
      std::uniform_real_distribution<float> b(-1.0F, 1.0F);
      for (float& v : s.biasesF[static_cast<size_t>(k)]) v = b(rng);
      continue;
    }
    // Layer 0 sees Q11 inputs up to 4 (8192): its weights keep every
    // 32-bit sum far from wrapping.
    int32_t range = ByteLayer(s, k) ? 160 : 2.0 * 4096 / std::sqrt(cols);
    // With 390 columns the first formula gives 414, but 1e9 / (8192 x 390) allows 313; even if
    // each product had its largest size, the sum stays near 1e9, below 2^31.
    if (k == 0) range = static_cast<int32_t>(std::min<double>(range, 1.0e9 / (8192.0 * cols)));
    std::uniform_int_distribution<int32_t> w(-range, range);
    for (int32_t& v : s.weights[static_cast<size_t>(k)]) v = w(rng);
    const int32_t e = s.q[10 + k];
    // Biases lie between -1 and 1 at the exponent of their accumulator.
    std::uniform_int_distribution<int32_t> b(-(1 << e), 1 << e);
    for (int32_t& v : s.biases[static_cast<size_t>(k)]) v = b(rng);
  }
  std::uniform_real_distribution<float> mean(-0.5F, 0.5F);
  std::uniform_real_distribution<float> scale(0.5F, 1.5F);
  for (float& m : s.means) m = mean(rng);
  for (float& v : s.scales) v = scale(rng);
  return s;
}

std::vector<float> RandomInput(const DnnSpec& s, std::mt19937& rng) {
  // With means up to 0.5 and scales up to 1.5, a normalised value is at most 2.5 x 1.5 = 3.75 in
  // size. It has to stay below 16, since the double model does not know the clamp of the input.
  std::uniform_real_distribution<float> x(-2.0F, 2.0F);
  std::vector<float> v(static_cast<size_t>(s.frames) * static_cast<size_t>(s.inputDims));
  for (float& f : v) f = x(rng);
  return v;
}

TEST(DnnForms, EachFormAgreesWithTheIntegerAndDoubleModels) {
  const std::vector<FormCase> cases = {
      {"16-bit, 10 x 39 in, 3 out", 0, 10, 39, {24, 17, 3}},
      {"16-bit alt, one hidden layer", 4, 2, 5, {9, 2}},
      {"16-bit, four hidden layers", 0, 3, 4, {13, 8, 21, 5, 3}},
      {"8-bit, 10 x 39 in", 1, 10, 39, {20, 33, 3}},
      {"8-bit alt, two byte layers", 5, 2, 7, {17, 31, 12, 4}},
      {"float, 10 x 39 in", 6, 10, 39, {24, 17, 3}},
      {"float, odd widths", 6, 3, 3, {5, 7, 2}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DnnSpec spec = RandomSpec(c, 7);
    Net net(spec);
    ASSERT_NE(net.instance, nullptr);
    std::mt19937 rng(11);
    double worst = 0.0;
    for (int32_t t = 0; t < 40; ++t) {
      const std::vector<float> x = RandomInput(spec, rng);
      const std::vector<float> y = net.Run(x);
      const Reference ref = DoubleModel(spec, x);
      ASSERT_EQ(y.size(), ref.y.size());
      const std::vector<float> exact = IsFloat(spec) ? std::vector<float>() : IntegerModel(spec, x);
      for (size_t j = 0; j < y.size(); ++j) {
        // Bit for bit is possible here because both sides turn one integer into a float at the
        // very end; the float form has no such reference and relies on the bound.
        if (!IsFloat(spec)) {
          EXPECT_EQ(y[j], exact[j]) << "vector " << t << " output " << j;
        }
        EXPECT_LE(std::fabs(double{y[j]} - ref.y[j]), ref.bound[j]) << "vector " << t << " output " << j;
        // The largest share of its bound that an error has used; 1 would be an error right at the
        // limit.
        worst = std::max(worst, std::fabs(double{y[j]} - ref.y[j]) / ref.bound[j]);
      }
    }
    // A network whose outputs never move would pass any bound: they do.
    EXPECT_GT(worst, 0.0);
  }
}

TEST(DnnForms, SigmoidTableEnds) {
  Net net(DnnShapedSpec(0, 1, 1, {1, 1}, 0, 11));
  ASSERT_NE(net.model, nullptr);
  const int32_t* table = net.model->net.sigmoid;
  // sigmoid(-16) is about 1.125e-7, times 2^30 is 120.8, truncated to 120.
  EXPECT_EQ(table[0], 120);
  EXPECT_EQ(table[4096], 536870912);
  // At x = 16 - 1/256 the sigmoid in single precision is 1 - 2^-23, which is 128 short of 2^30.
  EXPECT_EQ(table[8191], 1073741696);
}

// ---------------------------------------------------------------------------
// Hand-set networks: one input, one hidden unit, one output; the hidden unit
// sees the Q11 input with weight 1 (q 0: s = 11) and the output reads it.

struct ProbeCase {
  const char* name;
  float x;
  int32_t hiddenBias;     // exponent 11
  int32_t outWeight;
  uint8_t outQ;           // q of the output weights
  uint8_t outAccQ;        // q of the output accumulator
  int32_t outBias;
  // The expected values have denominators that are powers of two and few digits, so the cast to
  // float in the test is exact and equality can be asked for.
  double expected;
};

TEST(DnnHandSet, BiasStepSigmoidIndexAndSaturation) {
  // The exact value lies just below 1026 / 2048, so the rounding in single precision decides the
  // last bit; it is therefore taken from the table formula and not written as a number.
  const double t4097 = (TableEntry(4097) >> 19) / 2048.0;
  // Traces: an input of 16 is held at 32767, its index is (32767 + 32768) >> 3 = 8191 and the
  // hidden unit gives 2047. The left shift by 3 then makes 2047 x 8 = 16376 before the bias of 9,
  // and the plain path makes 3 x 1024 + 5.
  const std::vector<ProbeCase> cases = {
      {"zero input: bias only, sigmoid(0)", 0.0F, 0, 1, 0, 11, 0, 1024.0 / 2048},
      {"one index step above 0", 1.0F / 256, 0, 1, 0, 11, 0, t4097},
      {"hidden bias far above the table", 0.0F, 1 << 30, 1, 0, 11, 0, 1.0},
      {"hidden bias far below the table", 0.0F, -(1 << 30), 1, 0, 11, 7, 7.0 / 2048},
      {"n = 16 saturates to 32767 (wrap: 0)", 16.0F, 0, 1, 0, 11, 0, 2047.0 / 2048},
      {"n = 1000 saturates", 1000.0F, 0, 1, 0, 11, 0, 2047.0 / 2048},
      {"n = -1000 saturates to -32768", -1000.0F, 0, 1, 0, 11, 0, 0.0},
      {"plain bias path", 0.0F, 0, 3, 0, 11, 5, (3072.0 + 5) / 2048},
      {"right shift by 4 rounds up", 16.0F, 0, 1, 4, 11, 0, 128.0 / 2048},
      {"right shift of a negative sum", 16.0F, 0, -1, 4, 11, 0, -128.0 / 2048},
      {"right shift then bias", 16.0F, 0, 1, 4, 11, -100, 28.0 / 2048},
      {"left shift by 3", 16.0F, 0, 1, 0, 14, 9, (16376.0 + 9) / 16384},
      {"right shift by 40 leaves the bias", 16.0F, 0, 1, 40, 11, 3, 3.0 / 2048},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DnnSpec spec = DnnShapedSpec(0, 1, 1, {1, 1}, 0, 11);
    spec.weights[0][0] = 1;
    spec.biases[0][0] = c.hiddenBias;
    spec.weights[1][0] = c.outWeight;
    spec.q[1] = c.outQ;
    // Index 11 is the accumulator of layer 1, the output row; layer 0 keeps weight exponent 0 and
    // accumulator exponent 11, so its sum needs no shift.
    spec.q[11] = c.outAccQ;
    spec.biases[1][0] = c.outBias;
    Net net(spec);
    ASSERT_NE(net.instance, nullptr);
    EXPECT_EQ(net.Run({c.x})[0], static_cast<float>(c.expected));
  }
}

// 8-bit form: 32 hidden bytes of 32 (saturated) times 32 weights of 127 sum
// to 130048, beyond 16 bits; the second layer's bias of -130048 brings the
// exact sum to 0, sigmoid 0.5. A 16-bit wrapping sum would land far below.
TEST(DnnHandSet, ByteLayerSumIsThirtyTwoBit) {
  // Three layers are the fewest that contain a byte layer, since the first and the last one stay
  // 16-bit.
  DnnSpec spec = DnnShapedSpec(1, 1, 1, {32, 1, 1}, 0, 11);
  // The huge bias sends each of the 32 units past the end of the table, where it gives the full
  // byte value 32 whatever the input.
  for (int32_t& b : spec.biases[0]) b = 1 << 30;
  spec.q[1] = 7;
  spec.q[11] = 12;  // s = 7 + 5: the plain path
  for (int32_t& w : spec.weights[1]) w = 300;  // saturates to 127 on loading
  spec.biases[1][0] = -130048;
  // The middle unit delivers 1024 at 11 fraction bits, and weight 1 at exponent 0 passes it on
  // unchanged as 0.5.
  spec.weights[2][0] = 1;
  Net net(spec);
  ASSERT_NE(net.instance, nullptr);
  EXPECT_EQ(net.Run({0.0F})[0], 0.5F);
}

// ---------------------------------------------------------------------------
// Batches.

TEST(DnnBatch, FourthVectorOrFlushComputesAllQueued) {
  Net net(DnnShapedSpec(0, 1, 1, {1, 1}, 0, 11));
  ASSERT_NE(net.instance, nullptr);
  // The weights are written into the loaded model after the instance exists, so the test relies on
  // the instance reading them from the model when it computes.
  net.model->net.weights16[0][0] = 1;
  net.model->net.weights16[1][0] = 1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inputs[6] = {0.0F, 16.0F, -16.0F, 0.0F, 16.0F, -16.0F};
  // 0 gives 0.5, 16 saturates to index 8191 and 2047 / 2048, and -16 lands on index 0 and gives 0.
  // Three different values in turn show a mix-up of queued vectors.
  const float expected[3] = {0.5F, 2047.0F / 2048, 0.0F};
  float out[6] = {nan, nan, nan, nan, nan, nan};
  int32_t counts[6] = {};
  for (int32_t i = 0; i < 3; ++i) {
    // Queued vectors leave count and output untouched. The addresses given here are written to by
    // a later call, so they must stay valid until the batch is computed.
    ASSERT_EQ(DnnProcess(net.instance, &inputs[i], &out[i], 0, &counts[i]), 0);
    EXPECT_EQ(counts[i], 0);
    EXPECT_TRUE(std::isnan(out[i]));
  }
  ASSERT_EQ(DnnProcess(net.instance, &inputs[3], &out[3], 0, &counts[3]), 0);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(counts[i], 1) << i;
    EXPECT_EQ(out[i], expected[i % 3]) << i;
  }
  // A new batch: the second call flushes both; a shared counter counts each.
  int32_t shared = 0;
  ASSERT_EQ(DnnProcess(net.instance, &inputs[4], &out[4], 0, &shared), 0);
  EXPECT_EQ(shared, 0);
  // Any batch may be flushed early, and -1 has the same effect here as the 1 used elsewhere.
  ASSERT_EQ(DnnProcess(net.instance, &inputs[5], &out[5], -1, &shared), 0);
  EXPECT_EQ(shared, 2);
  EXPECT_EQ(out[4], expected[1]);
  EXPECT_EQ(out[5], expected[2]);
  // Null arguments.
  EXPECT_EQ(DnnProcess(nullptr, inputs, out, 1, &shared), -1);
  EXPECT_EQ(DnnProcess(net.instance, nullptr, out, 1, &shared), -1);
}

// ---------------------------------------------------------------------------
// Malformed images.

struct BadCase {
  const char* name;
  // Changes the description before the image is written, while mutateImage changes the finished
  // bytes. Null leaves that stage alone, and the table's lambdas cannot capture, as both are plain
  // function pointers.
  void (*mutateSpec)(DnnSpec&);
  void (*mutateImage)(std::vector<uint8_t>&);
  int32_t answer;
  const char* message;
};

DnnSpec BaseSpec(uint32_t representation) {
  // Three layers give hidden exponents at q[10] and q[11] and the output exponent at q[12], which
  // is what the exponent rows of the table rely on.
  DnnSpec s = DnnShapedSpec(representation, 2, 3, {5, 4, 3}, 10, 16);
  return s;
}

TEST(DnnLoadRefuses, MalformedImages) {
  using Image = std::vector<uint8_t>;
  // Some rows need two changes to reach the check they are meant for: O = 0 also clears the last
  // size, or the mismatch message would come first. Widths 5 and 6 pad to 8, so a buffer of 7 is
  // refused and 8 is accepted. Exponents 8 to 27 are allowed for hidden layers but not asked of
  // the output row.
  const std::vector<BadCase> cases = {
      {"well formed", nullptr, nullptr, 0, ""},
      {"L = 11", [](DnnSpec& s) { s.layers = 11; }, nullptr, 10007, "the layers is exceed\n"},
      {"L = 1", [](DnnSpec& s) { s.layers = 1; }, nullptr, -1, ""},
      {"L = 0", [](DnnSpec& s) { s.layers = 0; }, nullptr, -1, ""},
      {"L = -3", [](DnnSpec& s) { s.layers = -3; }, nullptr, -1, ""},
      {"8-bit with L = 2",
       [](DnnSpec& s) { s = DnnShapedSpec(1, 2, 3, {5, 3}, 10, 16); }, nullptr, -1, ""},
      {"representation 2", [](DnnSpec& s) { s.representation = 2; }, nullptr, -1, "dbn_restype do not support\n"},
      {"representation 7", [](DnnSpec& s) { s.representation = 7; }, nullptr, -1, "dbn_restype do not support\n"},
      {"O != last size", [](DnnSpec& s) { s.outputs = 2; }, nullptr, -1, "output != lastlayer\n"},
      {"O = 0", [](DnnSpec& s) { s.outputs = 0; s.size[2] = 0; }, nullptr, -1, ""},
      {"D = 0", [](DnnSpec& s) { s.inputDims = 0; }, nullptr, -1, ""},
      {"D = -2", [](DnnSpec& s) { s.inputDims = -2; }, nullptr, -1, ""},
      {"F = 0", [](DnnSpec& s) { s.frames = 0; }, nullptr, -1, ""},
      {"a hidden layer of no units", [](DnnSpec& s) { s.size[1] = 0; }, nullptr, -1, ""},
      {"M below a padded width", [](DnnSpec& s) { s.bufferWidth = 7; }, nullptr, -1, ""},
      {"M = -1", [](DnnSpec& s) { s.bufferWidth = -1; }, nullptr, -1, ""},
      {"M at the padded width", [](DnnSpec& s) { s.bufferWidth = 8; }, nullptr, 0, ""},
      {"8-bit M below 16",
       [](DnnSpec& s) { s = DnnShapedSpec(1, 2, 3, {5, 4, 3}, 10, 16); s.bufferWidth = 15; }, nullptr, -1, ""},
      {"fewer means than D", [](DnnSpec& s) { s.meanCount = 2; s.means.pop_back(); }, nullptr, -1, ""},
      {"fewer scales than D", [](DnnSpec& s) { s.scaleCount = 2; s.scales.pop_back(); }, nullptr, -1, ""},
      {"more means than D", [](DnnSpec& s) { s.meanCount = 4; s.means.push_back(0.0F); }, nullptr, 0, ""},
      {"hidden exponent 7", [](DnnSpec& s) { s.q[11] = 7; }, nullptr, -1, ""},
      {"hidden exponent 28", [](DnnSpec& s) { s.q[10] = 28; }, nullptr, -1, ""},
      {"hidden exponents 8 and 27", [](DnnSpec& s) { s.q[10] = 8; s.q[11] = 27; }, nullptr, 0, ""},
      {"output exponent 200", [](DnnSpec& s) { s.q[12] = 200; }, nullptr, 0, ""},
      {"stream one byte short", nullptr, [](Image& i) { i.pop_back(); }, -1, ""},
      {"no stream", nullptr, [](Image& i) { i.resize(1148); }, -1, ""},
      {"header cut at 100 bytes", nullptr, [](Image& i) { i.resize(100); }, -1, ""},
      {"empty image", nullptr, [](Image& i) { i.clear(); }, -1, ""},
  };
  for (uint32_t representation : {0U, 6U}) {
    for (const BadCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (representation == 6 ? " (float)" : " (16-bit)"));
      DnnSpec spec = BaseSpec(representation);
      if (c.mutateSpec != nullptr) c.mutateSpec(spec);
      if (representation == 6 && spec.representation == 1) continue;  // the 8-bit rows once
      Image image = WriteDnnImage(spec);
      if (c.mutateImage != nullptr) c.mutateImage(image);
      // A fresh scope for each row, so the text compared below comes from this load alone.
      SinkScope sink;
      // The pointer starts as a bogus address that is not null, which shows that a refused load
      // sets it to null and does not merely leave it as it was.
      DnnModel* model = reinterpret_cast<DnnModel*>(&image);
      EXPECT_EQ(DnnLoad(&model, image.empty() ? nullptr : image.data(), image.size()), c.answer);
      EXPECT_EQ(Messages(), c.message);
      EXPECT_EQ(model != nullptr, c.answer == 0);
      DnnModelFree(model);
    }
  }
  DnnModel* model = nullptr;
  EXPECT_EQ(DnnLoad(nullptr, nullptr, 0), -1);
  EXPECT_EQ(DnnLoad(&model, nullptr, 2000), -1);
  EXPECT_EQ(DnnCreate(nullptr, nullptr), -1);
  DnnInstance* instance = nullptr;
  EXPECT_EQ(DnnCreate(&instance, nullptr), -1);
  ExpectNoLeaks("malformed images");
}

// ---------------------------------------------------------------------------
// Allocation failures.

struct FailingHeap {
  // Counts the refused call as well, since it is raised before the comparison; failAt is therefore
  // 1-based and 0 would refuse nothing.
  int64_t calls = 0;
  int64_t failAt = 0;
};

void* FailingAlloc(void* user, uint64_t bytes) {
  auto* heap = static_cast<FailingHeap*>(user);
  if (++heap->calls == heap->failAt) return nullptr;
  return std::aligned_alloc(16, bytes);
}

TEST(DnnMemory, EveryFailingAllocationIsRefusedCleanly) {
  for (uint32_t representation : {0U, 1U, 6U}) {
    SCOPED_TRACE(representation);
    const std::vector<uint8_t> image = WriteDnnImage(BaseSpec(representation));
    bool done = false;
    // Run k refuses the k-th allocation. The sweep goes through the load first, then through the
    // creation of the instance, which draws on the same heap through the model.
    for (int64_t k = 1; !done && k < 200; ++k) {
      FailingHeap heap;
      heap.failAt = k;
      DnnModel* model = nullptr;
      const int32_t loaded = DnnLoad(&model, image.data(), image.size(), &FailingAlloc, &heap);
      if (loaded != 0) {
        EXPECT_EQ(loaded, -1);
        EXPECT_EQ(model, nullptr);
        continue;
      }
      DnnInstance* instance = nullptr;
      const int32_t created = DnnCreate(&instance, model);
      if (created != 0) {
        EXPECT_EQ(created, -1);
        EXPECT_EQ(instance, nullptr);
      } else {
        // Layer 0 has 16-bit weights in the byte form too, so one of these two pointers is set in
        // each of the three forms.
        const uint64_t alignment = reinterpret_cast<uintptr_t>(model->net.weights16[0] != nullptr
                                                                    ? static_cast<void*>(model->net.weights16[0])
                                                                    : static_cast<void*>(model->net.weightsF[0])) %
                                   16;
        EXPECT_EQ(alignment, 0U);
        // Fewer calls than k means that the refusal was not reached, so each allocation has had
        // its turn.
        done = heap.calls < k;
      }
      DnnDestroy(instance);
      DnnModelFree(model);
    }
    // Tells a finished sweep from one that merely ran into the limit of 200.
    EXPECT_TRUE(done);
  }
  ExpectNoLeaks("allocation failures");
}

}  // namespace
}  // namespace Corvane::Engines
