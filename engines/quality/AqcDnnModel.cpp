/*
 * Turns a binary network image into the padded weight, bias and table arrays that the forward pass
 * reads. DnnLoad allocates the model and lets Build read the header, check it, work out the padded
 * sizes and then read the stream in its fixed order: all weights, all biases, means, scales. The
 * checks come before the arrays are allocated, because later code indexes and shifts by these
 * header values without testing them again. If a step fails, DnnLoad frees whatever was built,
 * which works because the record starts zero-filled.
 */
#include "engines/quality/AqcDnnModel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/RtDiagnostics.h"

namespace Corvane::Engines {

namespace {

constexpr uint64_t kAlignment = 16;
constexpr uint64_t kSizesOffset = 52;
constexpr uint64_t kTableCountsOffset = 92;
constexpr uint64_t kExponentsOffset = 98;
constexpr uint64_t kRepresentationOffset = 120;
constexpr uint64_t kInputPadding = 8;
constexpr int16_t kMinLayers = 2;
constexpr int16_t kMinLayers8Bit = 3;
constexpr int32_t kByteMin = -128;
constexpr int32_t kByteMax = 127;
constexpr float kSigmoidStepsPerUnit = 256.0F;
constexpr float kSigmoidOffset = 16.0F;
constexpr float kQ30 = 1073741824.0F;

// Rounds up to a multiple of step: 15 with step 8 gives 22 / 8 * 8 = 16. The addition must not
// overflow, which callers ensure by bounding the value.
uint64_t RoundUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

void* DefaultAlloc(void*, uint64_t bytes) { return std::aligned_alloc(kAlignment, bytes); }

// Row padding in elements for each form. The 8-bit form's multiple of 16 also guarantees the even
// column count that summing in pairs needs.
uint64_t HiddenPadding(DnnForm form) {
  switch (form) {
    case DnnForm::kFixed16:
      return 8;
    case DnnForm::kFixed8:
      return 16;
    case DnnForm::kFloat:
      return 4;
  }
  return 8;
}

bool FormOf(uint32_t representation, DnnForm* out) {
  if (representation == kDnnFixed16 || representation == kDnnFixed16Alt) {
    *out = DnnForm::kFixed16;
  } else if (representation == kDnnFixed8 || representation == kDnnFixed8Alt) {
    *out = DnnForm::kFixed8;
  } else if (representation == kDnnFloat) {
    *out = DnnForm::kFloat;
  } else {
    return false;
  }
  return true;
}

// Bytes the stream must hold: every weight row with its real columns, the
// biases, and the two tables. Called once HeaderFits bounded every size by
// M or O (below 2^15) and F x D is below 2^30: each term is below 2^47.
uint64_t StreamBytes(const DnnNet& net) {
  // The 8-bit form also takes 2 bytes a weight here, since its weights are stored as 16-bit values
  // and narrowed while reading. A fixed-point net with F x D = 4, sizes 3 and 2, and 4 means and 4
  // scales needs 24 + 12 + 20 + 32 = 88 bytes.
  const uint64_t item = net.form == DnnForm::kFloat ? 4 : 2;
  uint64_t total = 0;
  uint64_t inputs = uint64_t(net.frames) * uint64_t(net.inputDims);
  for (int32_t k = 0; k < net.layers; ++k) {
    total += uint64_t{net.size[k]} * inputs * item;
    inputs = net.size[k];
  }
  for (int32_t k = 0; k < net.layers; ++k) total += uint64_t{net.size[k]} * 4;
  total += (uint64_t(net.meanCount) + uint64_t(net.scaleCount)) * 4;
  return total;
}

// The header checks beyond L <= 10 and the representation (see the header).
bool HeaderFits(const DnnNet& net) {
  // With fewer than three layers the 8-bit form would have no layer between the first and the last
  // to take byte inputs.
  const int16_t minLayers = net.form == DnnForm::kFixed8 ? kMinLayers8Bit : kMinLayers;
  if (net.layers < minLayers) return false;
  if (net.inputDims <= 0 || net.frames <= 0 || net.outputs <= 0) return false;
  for (int32_t k = 0; k < net.layers; ++k) {
    if (net.size[k] == 0) return false;
  }
  // Covers the hidden layers alone: their activations go into buffers of M values a vector, and
  // their exponents set the sigmoid's shift. The output layer uses neither, so its exponent is not
  // limited here.
  for (int32_t k = 0; k + 1 < net.layers; ++k) {
    if (int64_t{net.padded[k]} > int64_t{net.bufferWidth}) return false;
    const uint8_t e = net.q[kDnnMaxLayers + k];
    if (e < kDnnMinHiddenExponent || e > kDnnMaxHiddenExponent) return false;
  }
  // Normalising reads the first D entries of both tables, so shorter tables are refused.
  return net.meanCount >= net.inputDims && net.scaleCount >= net.inputDims;
}

int32_t SaturateByte(int32_t value) { return value < kByteMin ? kByteMin : (value > kByteMax ? kByteMax : value); }

// Reads layer k's rows into its padded array.
bool ReadLayer(DnnNet* net, ByteReader& reader, int32_t k) {
  const uint64_t rows = net->padded[k];
  const uint64_t columns = net->columns[k];
  const uint64_t realColumns = k == 0 ? uint64_t(net->frames) * uint64_t(net->inputDims) : net->size[k - 1];
  const uint64_t realRows = net->size[k];
  if (net->form == DnnForm::kFloat) {
    net->weightsF[k] = DnnCleared<float>(*net, rows * columns);
    if (net->weightsF[k] == nullptr) return false;
    for (uint64_t r = 0; r < realRows; ++r) {
      for (uint64_t c = 0; c < realColumns; ++c) net->weightsF[k][r * columns + c] = reader.F32();
    }
  } else if (DnnIsByteLayer(*net, k)) {
    net->weights8[k] = DnnCleared<int8_t>(*net, rows * columns);
    if (net->weights8[k] == nullptr) return false;
    for (uint64_t r = 0; r < realRows; ++r) {
      for (uint64_t c = 0; c < realColumns; ++c) {
        // Out-of-range weights saturate instead of wrapping: 200 becomes 127, where a plain cast
        // would give -56.
        net->weights8[k][r * columns + c] = static_cast<int8_t>(SaturateByte(reader.I16()));
      }
    }
  } else {
    net->weights16[k] = DnnCleared<int16_t>(*net, rows * columns);
    if (net->weights16[k] == nullptr) return false;
    for (uint64_t r = 0; r < realRows; ++r) {
      for (uint64_t c = 0; c < realColumns; ++c) net->weights16[k][r * columns + c] = reader.I16();
    }
  }
  // Reads are not checked one by one; the reader's state after the loops tells whether the layer
  // is usable.
  return reader.Ok();
}

bool ReadBiases(DnnNet* net, ByteReader& reader, int32_t k) {
  const uint64_t rows = net->padded[k];
  if (net->form == DnnForm::kFloat) {
    net->biasF[k] = DnnCleared<float>(*net, rows);
    if (net->biasF[k] == nullptr) return false;
    for (uint32_t r = 0; r < net->size[k]; ++r) net->biasF[k][r] = reader.F32();
  } else {
    net->bias32[k] = DnnCleared<int32_t>(*net, rows);
    if (net->bias32[k] == nullptr) return false;
    for (uint32_t r = 0; r < net->size[k]; ++r) net->bias32[k][r] = reader.I32();
  }
  return reader.Ok();
}

// Reads all `count` values even if more than D are present, because the next table starts right
// behind them.
bool ReadTable(const DnnNet& net, ByteReader& reader, int16_t count, float** out) {
  *out = DnnCleared<float>(net, uint64_t(count));
  if (*out == nullptr) return false;
  for (int16_t i = 0; i < count; ++i) (*out)[i] = reader.F32();
  return reader.Ok();
}

// Entry i holds the sigmoid of i / 256 - 16 in Q30, so entry 4096 is the sigmoid of 0, stored as
// 536870912. Even a value rounded to 1.0 gives 2^30, which fits int32. The table is built for the
// float form too, as DnnCreate refuses a model without it.
bool FillSigmoid(DnnNet* net) {
  net->sigmoid = DnnCleared<int32_t>(*net, kDnnSigmoidEntries);
  if (net->sigmoid == nullptr) return false;
  for (int32_t i = 0; i < kDnnSigmoidEntries; ++i) {
    const float x = static_cast<float>(i) / kSigmoidStepsPerUnit - kSigmoidOffset;
    const float s = 1.0F / (1.0F + std::exp(-x));
    net->sigmoid[i] = static_cast<int32_t>(s * kQ30);
  }
  return true;
}

// The header of the net: L, D, M, O, F, sizes, table counts, exponents.
void ReadHeader(DnnNet* net, ByteReader& reader) {
  net->layers = reader.I16();
  net->inputDims = reader.I16();
  net->bufferWidth = reader.I16();
  net->outputs = reader.I16();
  net->frames = reader.I16();
  // The seeks skip header bytes that the loader does not use; a failure on the way shows up in the
  // reader.Ok() check in Build.
  reader.Seek(kSizesOffset);
  for (uint32_t& size : net->size) size = reader.U32();
  reader.Seek(kTableCountsOffset);
  net->meanCount = reader.I16();
  net->scaleCount = reader.I16();
  reader.Seek(kExponentsOffset);
  reader.Bytes(net->q, sizeof net->q);
}

// Padded widths and row columns; only for a header that passed the range
// checks of L, D and F.
void Pad(DnnNet* net) {
  const uint64_t input = uint64_t(net->frames) * uint64_t(net->inputDims);
  // At most 32767^2 rounded up: below 2^31.
  net->inputWidth = static_cast<int32_t>(RoundUp(input, kInputPadding));
  const uint64_t step = HiddenPadding(net->form);
  for (int32_t k = 0; k < net->layers; ++k) {
    const bool output = k == net->layers - 1;
    // A size near 2^32 rounds past 32 bits: kept as the largest u32, which
    // no M admits.
    const uint64_t padded = output ? net->size[k] : RoundUp(net->size[k], step);
    net->padded[k] = padded > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(padded);
    net->columns[k] = k == 0 ? static_cast<uint32_t>(net->inputWidth) : net->padded[k - 1];
  }
}

int32_t Build(DnnModel* model, ByteReader& reader) {
  DnnNet* net = &model->net;
  ReadHeader(net, reader);
  reader.Seek(kRepresentationOffset);
  model->representation = reader.U32();
  if (!reader.Ok()) return kDnnFailed;
  // Has to come before anything indexed by layer, since the per-layer arrays hold kDnnMaxLayers
  // entries.
  if (net->layers > kDnnMaxLayers) {
    RtPrintDiagnostic("the layers is exceed\n");
    return kDnnLayersExceeded;
  }
  if (!FormOf(model->representation, &net->form)) {
    RtPrintDiagnostic("dbn_restype do not support\n");
    return kDnnFailed;
  }
  // Repeats part of HeaderFits on purpose: the next check indexes size by layers - 1, and Pad
  // multiplies frames by dimensions, before HeaderFits gets its turn.
  if (net->layers < kMinLayers || net->inputDims <= 0 || net->frames <= 0) return kDnnFailed;
  // A negative output count widens to a huge unsigned value, so it cannot match a 32-bit layer
  // size.
  if (uint64_t(int64_t{net->outputs}) != uint64_t{net->size[net->layers - 1]} || net->outputs <= 0) {
    if (net->outputs > 0) RtPrintDiagnostic("output != lastlayer\n");
    return kDnnFailed;
  }
  Pad(net);
  if (!HeaderFits(*net)) return kDnnFailed;
  // Checking the total first rejects a truncated image before any weight array is allocated.
  if (!reader.Seek(kDnnStreamOffset) || StreamBytes(*net) > reader.Remaining()) return kDnnFailed;

  for (int32_t k = 0; k < net->layers; ++k) {
    if (!ReadLayer(net, reader, k)) return kDnnFailed;
  }
  for (int32_t k = 0; k < net->layers; ++k) {
    if (!ReadBiases(net, reader, k)) return kDnnFailed;
  }
  if (!ReadTable(*net, reader, net->meanCount, &net->means)) return kDnnFailed;
  if (!ReadTable(*net, reader, net->scaleCount, &net->scales)) return kDnnFailed;
  if (!FillSigmoid(net)) return kDnnFailed;
  net->outputType = 0;
  net->vectorKernels = 1;

  model->layers = net->layers;
  model->inputDims = net->inputDims;
  model->bufferWidth = net->bufferWidth;
  model->outputs = net->outputs;
  model->inputWidth = net->inputWidth;
  model->frames = net->frames;
  return 0;
}

}  // namespace

void* DnnAllocate(const DnnNet& net, uint64_t bytes) {
  // The upper limit keeps RoundUp from wrapping to a tiny size.
  if (bytes == 0 || bytes > UINT64_MAX - kAlignment) return nullptr;
  // std::aligned_alloc expects a size that is a multiple of the alignment, hence the rounding.
  const uint64_t rounded = RoundUp(bytes, kAlignment);
  if (net.alloc != nullptr) return net.alloc(net.allocUser, rounded);
  return DefaultAlloc(nullptr, rounded);
}

// Values are copied out of the image, so the caller may release it afterwards. Blocks from `alloc`
// are later given back with std::free, so the callback must return memory that std::free accepts.
int32_t DnnLoad(DnnModel** out, const void* image, uint64_t bytes, DnnAllocFn alloc, void* user) {
  if (out == nullptr) return kDnnFailed;
  *out = nullptr;
  if (image == nullptr) return kDnnFailed;
  // A temporary net carries the allocator, because the model that will hold it does not exist yet.
  DnnNet heap{};
  heap.alloc = alloc;
  heap.allocUser = user;
  auto* model = static_cast<DnnModel*>(DnnAllocate(heap, sizeof(DnnModel)));
  if (model == nullptr) return kDnnFailed;
  // Must precede Build: DnnModelFree passes all array pointers to std::free, and those not reached
  // yet have to be null.
  std::memset(model, 0, sizeof *model);
  model->net.alloc = alloc;
  model->net.allocUser = user;
  ByteReader reader(image, bytes);
  const int32_t built = Build(model, reader);
  if (built != 0) {
    DnnModelFree(model);
    return built;
  }
  *out = model;
  return 0;
}

void DnnFree(DnnNet* net) {
  if (net == nullptr) return;
  // Walks all kDnnMaxLayers slots and not net->layers, which may hold a refused header value when
  // a load fails.
  for (int32_t k = 0; k < kDnnMaxLayers; ++k) {
    std::free(net->weights16[k]);
    std::free(net->weights8[k]);
    std::free(net->weightsF[k]);
    std::free(net->bias32[k]);
    std::free(net->biasF[k]);
    // Clearing the pointers makes a second DnnFree on the same net harmless.
    net->weights16[k] = nullptr;
    net->weights8[k] = nullptr;
    net->weightsF[k] = nullptr;
    net->bias32[k] = nullptr;
    net->biasF[k] = nullptr;
  }
  std::free(net->means);
  std::free(net->scales);
  std::free(net->sigmoid);
  net->means = nullptr;
  net->scales = nullptr;
  net->sigmoid = nullptr;
}

// Instances created from the model point into it and must be destroyed first.
void DnnModelFree(DnnModel* model) {
  if (model == nullptr) return;
  DnnFree(&model->net);
  std::free(model);
}

}  // namespace Corvane::Engines
