#include "engines/quality/AqcModelSet.h"

#include <cstring>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kNoMemory = 7;

// Image layout (see the header).
constexpr uint64_t kHeaderOffsetAt = 2;
constexpr uint64_t kModelCopiedWordsAt = 4;
constexpr uint64_t kModelWord68At = 68;
constexpr uint64_t kModelStatesAt = 72;
constexpr uint64_t kModelWord80At = 80;
constexpr uint64_t kModelMatrixAt = 89;
constexpr uint64_t kStateComponentsAt = 4;
constexpr uint64_t kStateCopiedWordAt = 16;
constexpr uint64_t kStateCopiedValuesAt = 20;
constexpr uint64_t kStateHeadBytes = 48;
constexpr uint64_t kComponentLogWeightAt = 4;
constexpr uint64_t kComponentConstantAt = 8;
constexpr uint64_t kComponentValueAt = 32;
constexpr uint64_t kComponentByteAt = 36;
constexpr uint64_t kVectorBytes = kAqcGmmVectorValues * 4;

// Header words that the built set does not copy: 36 held the table's
// address in a 32-bit build; 44, 45, 47 and 48 are rewritten there too.
bool IsCopiedHeaderWord(uint32_t word) { return word != 36 && word != 44 && word != 45 && word != 47 && word != 48; }

// Places the native records one after another in the set's block. Without
// a block (the measuring pass) it only counts the bytes.
class Placer {
 public:
  explicit Placer(uint8_t* block) : _block(block) {}
  void* Take(uint64_t bytes) {
    _used = (_used + 7) & ~uint64_t{7};
    void* at = _block != nullptr ? _block + _used : nullptr;
    _used += bytes;
    return at;
  }
  uint64_t Used() const { return _used; }

 private:
  uint8_t* _block;
  uint64_t _used = 0;
};

// One pass over the image. With `set` null it checks the image and counts
// the block's bytes in `placer`; with `set` it fills the records that the
// placer hands out (the image has been checked by then, so this pass
// cannot fail, but it checks all the same). Returns false for an image the
// checks refuse.
bool Walk(const uint8_t* image, uint64_t bytes, Placer& placer, AqcModelSet* set) {
  ByteReader reader(image, bytes);
  const bool fill = set != nullptr;

  if (!reader.Seek(kHeaderOffsetAt)) return false;
  const uint64_t headerAt = reader.U16();
  uint32_t header[kAqcSetHeaderWords];
  if (!reader.Seek(headerAt)) return false;
  for (uint32_t& word : header) word = reader.U32();
  if (!reader.Ok()) return false;

  const uint32_t modelCount = header[kAqcSetModelCountWord];
  if (modelCount < 2) return false;
  const uint64_t tableAt = headerAt + header[0];
  // The table of one u32 per model must lie inside the image; the models
  // follow it.
  if (tableAt > bytes || uint64_t{modelCount} > (bytes - tableAt) / 4) return false;
  uint64_t modelAt = tableAt + uint64_t{modelCount} * 4;

  placer.Take(sizeof(AqcModelSet));
  auto* models = static_cast<AqcGmmModel*>(placer.Take(uint64_t{modelCount} * sizeof(AqcGmmModel)));
  if (fill) {
    for (uint32_t w = 0; w < kAqcSetHeaderWords; ++w) set->header[w] = IsCopiedHeaderWord(w) ? header[w] : 0;
    set->modelCount = modelCount;
    set->models = models;
  }

  uint32_t stateNumber = 0;
  for (uint32_t m = 0; m < modelCount; ++m) {
    if (!reader.Seek(modelAt + kModelStatesAt)) return false;
    const uint32_t stateCount = reader.U32();
    if (!reader.Ok() || stateCount < 2) return false;
    // Models 0 and 1 are compared frame by frame through their first
    // emitting state.
    if (m < 2 && stateCount < 3) return false;
    // The N x N matrix must fit: N itself is then below the image size, so
    // N x N cannot overflow 64 bits.
    const uint64_t matrixAt = modelAt + kModelMatrixAt;
    if (matrixAt > bytes || stateCount > bytes) return false;
    const uint64_t matrixValues = uint64_t{stateCount} * stateCount;
    if (matrixValues > (bytes - matrixAt) / 4) return false;
    const uint32_t emitting = stateCount - 2;
    const uint64_t pointersAt = matrixAt + matrixValues * 4;
    if (pointersAt > bytes || uint64_t{emitting} > (bytes - pointersAt) / 4) return false;

    auto* transitions = static_cast<uint32_t*>(placer.Take(matrixValues * 4));
    auto* states = emitting == 0 ? nullptr : static_cast<AqcGmmState*>(placer.Take(uint64_t{emitting} * sizeof(AqcGmmState)));
    if (fill) {
      AqcGmmModel& model = models[m];
      reader.Seek(modelAt + kModelCopiedWordsAt);
      for (uint32_t& word : model.copiedWords) word = reader.U32();
      reader.Seek(modelAt + kModelWord68At);
      model.copiedWord68 = reader.U32();
      model.stateCount = stateCount;
      reader.Seek(modelAt + kModelWord80At);
      model.copiedWord80 = reader.U32();
      reader.Seek(matrixAt);
      for (uint64_t i = 0; i < matrixValues; ++i) transitions[i] = reader.U32();
      model.transitions = transitions;
      model.emittingCount = emitting;
      model.states = states;
      if (!reader.Ok()) return false;
    }

    uint64_t stateAt = pointersAt + uint64_t{emitting} * 4;
    for (uint32_t s = 0; s < emitting; ++s) {
      if (!reader.Seek(stateAt + kStateComponentsAt)) return false;
      const uint32_t componentCount = reader.U32();
      if (!reader.Ok()) return false;
      const uint64_t headEnd = stateAt + kStateHeadBytes;
      if (headEnd > bytes || uint64_t{componentCount} > (bytes - headEnd) / 4) return false;
      uint64_t componentAt = headEnd + uint64_t{componentCount} * 4;

      // Every component takes at least kAqcGmmMinComponentHead + 320 image
      // bytes, so a count that the image cannot hold fails within the
      // image's size.
      AqcGmmComponent* components = nullptr;
      if (componentCount > 0 && !fill) {
        const uint64_t rest = bytes - componentAt;
        if (uint64_t{componentCount} > rest / (kAqcGmmMinComponentHead + 2 * kVectorBytes)) return false;
      }
      if (componentCount > 0) {
        components =
            static_cast<AqcGmmComponent*>(placer.Take(uint64_t{componentCount} * sizeof(AqcGmmComponent)));
      }
      if (fill) {
        AqcGmmState& state = states[s];
        state.componentCount = componentCount;
        state.setIndex = stateNumber;
        reader.Seek(stateAt + kStateCopiedWordAt);
        state.copiedWord = reader.U32();
        reader.Seek(stateAt + kStateCopiedValuesAt);
        for (float& value : state.copiedValues) value = reader.F32();
        state.components = components;
        if (!reader.Ok()) return false;
      }
      ++stateNumber;

      for (uint32_t c = 0; c < componentCount; ++c) {
        if (!reader.Seek(componentAt)) return false;
        const uint32_t headBytes = reader.U32();
        if (!reader.Ok() || headBytes < kAqcGmmMinComponentHead) return false;
        const uint64_t vectorsAt = componentAt + headBytes;
        if (vectorsAt > bytes || bytes - vectorsAt < 2 * kVectorBytes) return false;
        if (fill) {
          AqcGmmComponent& component = components[c];
          reader.Seek(componentAt + kComponentLogWeightAt);
          component.logWeight = reader.F32();
          reader.Seek(componentAt + kComponentConstantAt);
          component.constant = reader.F32();
          reader.Seek(componentAt + kComponentValueAt);
          component.copiedValue = reader.F32();
          reader.Seek(componentAt + kComponentByteAt);
          component.copiedByte = reader.U8();
          reader.Seek(vectorsAt);
          for (float& value : component.mean) value = reader.F32();
          for (float& value : component.inverseVariance) value = reader.F32();
          if (!reader.Ok()) return false;
        }
        componentAt = vectorsAt + 2 * kVectorBytes;
      }
      stateAt = componentAt;
    }
    modelAt = stateAt;
  }
  return true;
}

}  // namespace

int32_t AqcModelSetLoad(AqcModelSet** out, EngineRuntime* runtime, const void* image, uint64_t bytes) {
  if (out == nullptr) return kBad;
  *out = nullptr;
  if (runtime == nullptr || image == nullptr) return kBad;
  const auto* data = static_cast<const uint8_t*>(image);

  Placer measure(nullptr);
  if (!Walk(data, bytes, measure, nullptr)) return kBad;
  // RtAlloc takes a 32-bit size; a set beyond it has no room either.
  const uint64_t blockBytes = measure.Used();
  if (blockBytes > UINT32_MAX - 64) return kNoMemory;
  auto* block = static_cast<uint8_t*>(RtAlloc(runtime, static_cast<uint32_t>(blockBytes)));
  if (block == nullptr) return kNoMemory;
  std::memset(block, 0, blockBytes);

  // The walk places the set record first, at the block's start.
  auto* set = static_cast<AqcModelSet*>(static_cast<void*>(block));
  Placer fill(block);
  if (!Walk(data, bytes, fill, set) || fill.Used() != blockBytes) {
    RtFree(runtime, block);
    return kBad;
  }
  set->blockBytes = blockBytes;
  *out = set;
  return 0;
}

void AqcModelSetFree(AqcModelSet* set, EngineRuntime* runtime) {
  if (set == nullptr || runtime == nullptr) return;
  RtFree(runtime, set);
}

}  // namespace Corvane::Engines
