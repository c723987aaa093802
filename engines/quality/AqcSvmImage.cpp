#include "engines/quality/AqcSvmImage.h"

#include <cstdlib>
#include <cstring>

#include "engines/runtime/ByteReader.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kFailed = -1;

// An IEEE double from its 64 little-endian bits.
double F64(ByteReader& reader) {
  const uint64_t low = reader.U32();
  const uint64_t high = reader.U32();
  const uint64_t bits = low | (high << 32);
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

bool IsKnownSvmType(int32_t type) { return type >= C_SVC && type <= NU_SVR; }
// The precomputed kernel reads the predicted vector at positions given by
// the support vectors' values, which the image controls: refused.
bool IsKnownKernel(int32_t kernel) { return kernel >= LINEAR && kernel <= SIGMOID; }
bool HasTwoClassesOnly(int32_t type) { return type == ONE_CLASS || type == EPSILON_SVR || type == NU_SVR; }

// Cleared memory from the caller's allocator (malloc by default), so that
// a record or array that a failure leaves half filled holds only nulls.
class SvmHeap {
 public:
  SvmHeap(AqcSvmAllocFn alloc, void* user) : _alloc(alloc), _user(user) {}
  void* Cleared(uint64_t bytes) {
    void* memory = _alloc != nullptr ? _alloc(_user, bytes) : std::malloc(bytes);
    if (memory != nullptr) std::memset(memory, 0, bytes);
    return memory;
  }

 private:
  AqcSvmAllocFn _alloc;
  void* _user;
};

// True when `count` items of `itemBytes` bytes from the reader's position
// lie inside the image (in 64 bits, no product formed before the check).
bool Fits(const ByteReader& reader, uint64_t count, uint64_t itemBytes) {
  return reader.Ok() && count <= reader.Remaining() / itemBytes;
}

// Fills `record` (cleared, from the heap) from the image. On false the
// record may hold some arrays; AqcSvmFree releases them.
bool Fill(AqcSvmModel* record, ByteReader& reader, SvmHeap& heap) {
  svm_model& model = record->model;
  // Whatever is filled so far is released through svm_free_model_content,
  // which frees SV[0] as the node block when free_sv is 1.
  model.free_sv = 1;

  model.param.svm_type = reader.I32();
  model.param.kernel_type = reader.I32();
  model.param.degree = reader.I32();
  model.param.gamma = F64(reader);
  model.param.coef0 = F64(reader);
  const int32_t featureCount = reader.I32();
  record->storedWord = reader.I32();
  for (double& value : record->storedValues) value = F64(reader);
  if (!reader.Ok()) return false;
  if (!IsKnownSvmType(model.param.svm_type) || !IsKnownKernel(model.param.kernel_type)) return false;
  if (featureCount < kAqcSvmMinFeatures) return false;
  record->featureCount = featureCount;

  // The bounds, 1-based.
  if (!Fits(reader, uint64_t{2} * static_cast<uint64_t>(featureCount), 8)) return false;
  const uint64_t boundBytes = (static_cast<uint64_t>(featureCount) + 1) * sizeof(double);
  record->featureMax = static_cast<double*>(heap.Cleared(boundBytes));
  record->featureMin = static_cast<double*>(heap.Cleared(boundBytes));
  if (record->featureMax == nullptr || record->featureMin == nullptr) return false;
  for (int32_t f = 1; f <= featureCount; ++f) record->featureMax[f] = F64(reader);
  for (int32_t f = 1; f <= featureCount; ++f) record->featureMin[f] = F64(reader);

  const int32_t classCount = reader.I32();
  const int32_t nodeCount = reader.I32();
  const int32_t vectorCount = reader.I32();
  if (!reader.Ok()) return false;
  if (classCount < 2 || (HasTwoClassesOnly(model.param.svm_type) && classCount != 2)) return false;
  if (vectorCount < 1 || nodeCount < vectorCount) return false;
  model.nr_class = classCount;
  model.l = vectorCount;
  const uint64_t k = static_cast<uint64_t>(classCount);
  const uint64_t l = static_cast<uint64_t>(vectorCount);

  // Labels and support-vector counts per class (these sum to l).
  if (!Fits(reader, 2 * k, 4)) return false;
  // libsvm's own integer type for its arrays.
  model.label = static_cast<decltype(model.label)>(heap.Cleared(k * sizeof(*model.label)));
  model.nSV = static_cast<decltype(model.nSV)>(heap.Cleared(k * sizeof(*model.nSV)));
  if (model.label == nullptr || model.nSV == nullptr) return false;
  for (uint64_t c = 0; c < k; ++c) model.label[c] = reader.I32();
  uint64_t supportSum = 0;
  for (uint64_t c = 0; c < k; ++c) {
    const int32_t count = reader.I32();
    if (count < 0) return false;
    model.nSV[c] = count;
    supportSum += static_cast<uint64_t>(count);
  }
  if (!reader.Ok() || supportSum != l) return false;

  // k(k-1)/2 decision constants: k fits in 31 bits, so the product fits 64.
  const uint64_t pairCount = k * (k - 1) / 2;
  if (!Fits(reader, pairCount, 8)) return false;
  model.rho = static_cast<double*>(heap.Cleared(pairCount * sizeof(double)));
  if (model.rho == nullptr) return false;
  for (uint64_t p = 0; p < pairCount; ++p) model.rho[p] = F64(reader);

  // k - 1 rows of l coefficients (both below 2^31: no overflow).
  if (!Fits(reader, (k - 1) * l, 8)) return false;
  model.sv_coef = static_cast<double**>(heap.Cleared((k - 1) * sizeof(double*)));
  if (model.sv_coef == nullptr) return false;
  for (uint64_t row = 0; row < k - 1; ++row) {
    model.sv_coef[row] = static_cast<double*>(heap.Cleared(l * sizeof(double)));
    if (model.sv_coef[row] == nullptr) return false;
    for (uint64_t i = 0; i < l; ++i) model.sv_coef[row][i] = F64(reader);
  }

  // Node counts per vector (terminator included); their sum is T.
  if (!Fits(reader, l, 4)) return false;
  model.SV = static_cast<svm_node**>(heap.Cleared(l * sizeof(svm_node*)));
  if (model.SV == nullptr) return false;
  const uint64_t countsAt = reader.Position();
  uint64_t nodeSum = 0;
  for (uint64_t i = 0; i < l; ++i) {
    const int32_t count = reader.I32();
    if (count < 1) return false;
    nodeSum += static_cast<uint64_t>(count);
  }
  const uint64_t t = static_cast<uint64_t>(nodeCount);
  if (!reader.Ok() || nodeSum != t || !Fits(reader, t, kAqcSvmNodeBytes)) return false;

  // One node block; vector i begins after the nodes of vectors 0 to i - 1.
  auto* nodes = static_cast<svm_node*>(heap.Cleared(t * sizeof(svm_node)));
  if (nodes == nullptr) return false;
  model.SV[0] = nodes;
  ByteReader counts = reader.Sub(countsAt, l * 4);
  uint64_t next = 0;
  for (uint64_t i = 0; i < l; ++i) {
    const uint64_t count = static_cast<uint64_t>(counts.I32());
    model.SV[i] = nodes + next;
    int64_t previous = -1;
    for (uint64_t n = 0; n < count; ++n) {
      svm_node& node = nodes[next + n];
      node.index = reader.I32();
      reader.Skip(4);
      node.value = F64(reader);
      const bool last = n + 1 == count;
      // Strictly ascending indices from 0 up, then the -1 terminator.
      if (last ? node.index != -1 : (node.index < 0 || node.index <= previous)) return false;
      previous = node.index;
    }
    next += count;
  }
  return reader.Ok() && counts.Ok();
}

}  // namespace

int32_t AqcSvmLoad(AqcSvmModel** out, const void* image, uint64_t bytes, AqcSvmAllocFn alloc, void* user) {
  if (out == nullptr) return kFailed;
  *out = nullptr;
  if (image == nullptr) return kFailed;
  SvmHeap heap(alloc, user);
  auto* record = static_cast<AqcSvmModel*>(heap.Cleared(sizeof(AqcSvmModel)));
  if (record == nullptr) return kFailed;
  ByteReader reader(image, bytes);
  if (!Fill(record, reader, heap)) {
    AqcSvmFree(record);
    return kFailed;
  }
  *out = record;
  return 0;
}

void AqcSvmFree(AqcSvmModel* model) {
  if (model == nullptr) return;
  svm_free_model_content(&model->model);
  std::free(model->featureMax);
  std::free(model->featureMin);
  std::free(model);
}

}  // namespace Corvane::Engines
