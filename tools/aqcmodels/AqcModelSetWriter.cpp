/*
 * Serialises a model-set description into bytes by nested appends: set, model, state, component.
 * Each level writes its count field as given but loops over the vector it really holds, which lets
 * the two disagree on purpose. AnalyticModelSet builds the consistent description, and
 * WriteModelSetWithFault starts from it, either changing the description before writing or
 * patching the finished bytes. Nothing is padded for alignment, so a size change in one record
 * shifts everything behind it.
 */
#include "tools/aqcmodels/AqcModelSetWriter.h"

#include <cstring>
#include <utility>

namespace Corvane::Tools {

namespace {

void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

void PutF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  PutU32(out, bits);
}

void PutFill(std::vector<uint8_t>& out, uint64_t count, uint8_t value) {
  for (uint64_t i = 0; i < count; ++i) out.push_back(value);
}

void PutComponent(std::vector<uint8_t>& out, const ModelSetComponent& component) {
  // The head: H bytes, of which 0-11 and 32-36 carry fields; the vectors
  // begin at H whatever it is. A head shorter than its fields (a fault) is
  // written as H bytes of the field bytes cut short.
  std::vector<uint8_t> head;
  PutU32(head, component.headBytes);
  PutF32(head, component.logWeight);
  PutF32(head, component.constant);
  PutFill(head, 20, component.filler);
  PutF32(head, component.value32);
  PutU8(head, component.byte36);
  // The fields above fill 37 bytes. H = 48 adds 11 filler bytes and H = 64 adds 27, while a
  // smaller H drops bytes from the end. The resize really allocates H bytes, so a huge H must not
  // come through here.
  head.resize(component.headBytes, component.filler);
  out.insert(out.end(), head.begin(), head.end());
  for (float value : component.mean) PutF32(out, value);
  for (float value : component.inverseVariance) PutF32(out, value);
}

// A state is a 48-byte head, one word per component held, then the components. The word loop
// follows components.size(), not componentCount, so a false count changes bytes 4-7 and nothing
// else.
void PutState(std::vector<uint8_t>& out, const ModelSetState& state) {
  PutU32(out, 0xCAFEF00Du);  // bytes 0-3, ignored
  PutU32(out, state.componentCount);
  PutU32(out, 0x11111111u);  // bytes 8-11, ignored
  PutU32(out, 0x22222222u);  // bytes 12-15, ignored
  PutU32(out, state.word16);
  for (float value : state.values20) PutF32(out, value);
  PutFill(out, 16, 0x5A);  // bytes 32-47, ignored
  for (uint64_t c = 0; c < state.components.size(); ++c) PutU32(out, 0x33330000u + static_cast<uint32_t>(c));
  for (const ModelSetComponent& component : state.components) PutComponent(out, component);
}

// The fixed part is 89 bytes long, so the matrix behind it starts at an odd offset and its words
// are unaligned.
void PutModel(std::vector<uint8_t>& out, const ModelSetModel& model) {
  PutU32(out, 0xDEADBEEFu);  // bytes 0-3, ignored
  for (uint32_t word : model.words4) PutU32(out, word);
  PutU32(out, model.word68);
  PutU32(out, model.stateCount);
  PutU32(out, 0x44444444u);  // bytes 76-79, ignored
  PutU32(out, model.word80);
  PutU8(out, model.byte84);
  PutU32(out, 0x55555555u);  // bytes 85-88, ignored
  for (uint32_t value : model.transitions) PutU32(out, value);
  for (uint32_t i = 0; i < model.pointerWords; ++i) PutU32(out, 0x66660000u + i);
  for (const ModelSetState& state : model.states) PutState(out, state);
}

ModelSetComponent C0Component(float mean, float inverseVariance) {
  ModelSetComponent component;
  component.mean[0] = mean;
  component.inverseVariance[0] = inverseVariance;
  // Values the scorer does not use (value 39 of each vector) stay visible
  // to the round trip.
  component.mean[39] = 39.5f;
  component.inverseVariance[39] = 0.0f;
  return component;
}

// N is the emitting states plus two, and the matrix and pointer words are sized from it.
// stateCount has to be taken before `states` is moved from. The seed keeps the models' words
// apart: seed 3 gives 300-315, 368 and 380.
ModelSetModel EmittingModel(std::vector<ModelSetState> states, uint32_t seed) {
  ModelSetModel model;
  model.stateCount = static_cast<uint32_t>(states.size()) + 2;
  for (uint32_t i = 0; i < 16; ++i) model.words4[i] = seed * 100 + i;
  model.word68 = seed * 100 + 68;
  model.word80 = seed * 100 + 80;
  model.byte84 = static_cast<uint8_t>(seed + 1);
  model.transitions = ModelSetTransitions(model.stateCount);
  model.pointerWords = model.stateCount - 2;
  model.states = std::move(states);
  return model;
}

}  // namespace

// Row-major, so row 1, column 2 holds 0x10003. The + 1 keeps the first element from being zero,
// and a count of 0 gives an empty matrix.
std::vector<uint32_t> ModelSetTransitions(uint32_t stateCount) {
  std::vector<uint32_t> matrix;
  for (uint32_t row = 0; row < stateCount; ++row) {
    for (uint32_t column = 0; column < stateCount; ++column) matrix.push_back(0x10000u * row + column + 1);
  }
  return matrix;
}

std::vector<uint8_t> WriteModelSet(const ModelSetSpec& spec) {
  std::vector<uint8_t> out;
  PutU16(out, 0x4D53);  // bytes 0-1, ignored
  PutU16(out, spec.headerOffset);
  // Four bytes are already out, so the default offset 24 needs 20 more. The test keeps the
  // subtraction from wrapping for an offset below 4, where the resize cuts the prefix instead.
  if (out.size() < spec.headerOffset) PutFill(out, spec.headerOffset - out.size(), 0x77);
  out.resize(spec.headerOffset);
  for (uint32_t word = 0; word < 50; ++word) {
    uint32_t value = spec.header[word];
    // Words 0 and 35 are replaced here whatever spec.header holds. Word 0 counts from the header's
    // start: with the defaults the table lies at 24 + 200 + 8 = 232 in the image.
    if (word == 0) value = 200 + spec.tableGap;
    if (word == 35) value = spec.modelCountWritten;
    PutU32(out, value);
  }
  PutFill(out, spec.tableGap, 0x88);
  // The entries are recognisable markers, not offsets to the models.
  for (uint32_t i = 0; i < spec.tableWords; ++i) PutU32(out, 0x99990000u + i);
  for (const ModelSetModel& model : spec.models) PutModel(out, model);
  return out;
}

ModelSetSpec AnalyticModelSet() {
  ModelSetSpec spec;
  for (uint32_t word = 0; word < 50; ++word) spec.header[word] = 1000 + word;

  ModelSetState state0;
  state0.components.push_back(C0Component(kAnalyticMean0, 1.0f));
  state0.componentCount = 1;
  state0.word16 = 16;
  state0.values20[0] = 0.25f;
  state0.values20[1] = 0.5f;
  state0.values20[2] = 0.75f;

  ModelSetState state1;
  state1.components.push_back(C0Component(kAnalyticMean1, 1.0f));
  ModelSetComponent far = C0Component(1000.0f, 1.0f);
  far.headBytes = 64;
  far.logWeight = -100.0f;
  far.constant = 7.0f;
  far.value32 = 32.25f;
  far.byte36 = 36;
  state1.components.push_back(far);
  state1.componentCount = 2;

  ModelSetModel model2;
  model2.stateCount = 2;
  model2.transitions = ModelSetTransitions(2);
  model2.word68 = 268;

  // Keeps componentCount 0 and no components, so it is written as its 48-byte head alone.
  ModelSetState empty;
  ModelSetState state3;
  state3.components.push_back(C0Component(0.0f, 2.0f));
  state3.componentCount = 1;

  spec.models.push_back(EmittingModel({state0}, 0));
  spec.models.push_back(EmittingModel({state1}, 1));
  spec.models.push_back(model2);
  spec.models.push_back(EmittingModel({empty, state3}, 3));
  // Taken after the last push_back, so that count, table and models agree.
  spec.modelCountWritten = static_cast<uint32_t>(spec.models.size());
  spec.tableWords = spec.modelCountWritten;
  return spec;
}

const char* ModelSetFaultName(ModelSetFault fault) {
  switch (fault) {
    case ModelSetFault::kHeaderOutside: return "HeaderOutside";
    case ModelSetFault::kTableOutside: return "TableOutside";
    case ModelSetFault::kOneModel: return "OneModel";
    case ModelSetFault::kZeroModels: return "ZeroModels";
    case ModelSetFault::kCountBeyondModels: return "CountBeyondModels";
    case ModelSetFault::kHugeModelCount: return "HugeModelCount";
    case ModelSetFault::kStatesOne: return "StatesOne";
    case ModelSetFault::kStatesZero: return "StatesZero";
    case ModelSetFault::kHugeStates: return "HugeStates";
    case ModelSetFault::kModel0NoEmitting: return "Model0NoEmitting";
    case ModelSetFault::kModel1NoEmitting: return "Model1NoEmitting";
    case ModelSetFault::kHugeComponentCount: return "HugeComponentCount";
    case ModelSetFault::kComponentCountBeyond: return "ComponentCountBeyond";
    case ModelSetFault::kHeadTooShort: return "HeadTooShort";
    case ModelSetFault::kHeadZero: return "HeadZero";
    case ModelSetFault::kHeadBeyondImage: return "HeadBeyondImage";
    case ModelSetFault::kVectorsCut: return "VectorsCut";
  }
  // Reached only by a value outside the enumerators; a new fault needs its own case above.
  return "?";
}

// Faults that the description can express change `spec` and break to the common write at the end.
// The others write a good image first, patch or shorten it, and return it directly.
std::vector<uint8_t> WriteModelSetWithFault(ModelSetFault fault) {
  ModelSetSpec spec = AnalyticModelSet();
  switch (fault) {
    case ModelSetFault::kHeaderOutside: {
      // The offset points 100 bytes before the end: 50 words do not fit.
      const uint64_t size = WriteModelSet(spec).size();
      std::vector<uint8_t> image = WriteModelSet(spec);
      // The good image has 2468 bytes, so the offset becomes 2368. It is patched in because a
      // larger spec.headerOffset would move the header along with it and lengthen the image.
      const uint16_t offset = static_cast<uint16_t>(size - 100);
      image[2] = static_cast<uint8_t>(offset & 0xFF);
      image[3] = static_cast<uint8_t>(offset >> 8);
      return image;
    }
    case ModelSetFault::kTableOutside:
      spec.tableGap = 0;
      spec.header[0] = 0;
      {
        std::vector<uint8_t> image = WriteModelSet(spec);
        // WriteModelSet computes word 0 itself, so the bad value goes into the finished bytes.
        // Counted from the header's start, the image size points headerOffset bytes past the end.
        const uint32_t beyond = static_cast<uint32_t>(image.size());
        for (int32_t b = 0; b < 4; ++b) image[spec.headerOffset + b] = static_cast<uint8_t>(beyond >> (8 * b));
        return image;
      }
    case ModelSetFault::kOneModel:
      spec.models.resize(1);
      spec.modelCountWritten = 1;
      spec.tableWords = 1;
      break;
    case ModelSetFault::kZeroModels:
      spec.models.clear();
      spec.modelCountWritten = 0;
      spec.tableWords = 0;
      break;
    case ModelSetFault::kCountBeyondModels:
      spec.modelCountWritten = 5;
      // The table grows with the count, which leaves the absent fifth model record as the only
      // mismatch.
      spec.tableWords = 5;
      break;
    case ModelSetFault::kHugeModelCount:
      // tableWords stays at 4; a table to match this count would take about 16 GiB.
      spec.modelCountWritten = 0xFFFFFFFFu;
      break;
    case ModelSetFault::kStatesOne:
      // Only the written N changes. The matrix was built earlier for N = 2 and keeps its four
      // words, which is also why the huge count below costs no memory.
      spec.models[2].stateCount = 1;
      break;
    case ModelSetFault::kStatesZero:
      spec.models[2].stateCount = 0;
      break;
    case ModelSetFault::kHugeStates:
      spec.models[2].stateCount = 0xFFFFFFFFu;
      break;
    case ModelSetFault::kModel0NoEmitting:
      // Copying the whole record keeps N, matrix and pointer words consistent, so the lack of an
      // emitting state is the only fault.
      spec.models[0] = spec.models[2];
      break;
    case ModelSetFault::kModel1NoEmitting:
      spec.models[1] = spec.models[2];
      break;
    case ModelSetFault::kHugeComponentCount:
      spec.models[0].states[0].componentCount = 0xFFFFFFFFu;
      break;
    case ModelSetFault::kComponentCountBeyond:
      // Model 0 is not the last one: M = 2 reads model 1's head as a
      // component (H = 0xDEADBEEF) and fails there.
      spec.models[0].states[0].componentCount = 2;
      break;
    case ModelSetFault::kHeadTooShort:
      // One byte less than the 37 the fields need: byte 36 is dropped and the means start in its
      // place.
      spec.models[1].states[0].components[1].headBytes = 36;
      break;
    case ModelSetFault::kHeadZero:
      spec.models[0].states[0].components[0].headBytes = 0;
      break;
    case ModelSetFault::kHeadBeyondImage: {
      std::vector<uint8_t> image = WriteModelSet(spec);
      // The last component's head length sits 4 + 320 + (H - 4) bytes
      // before the end: its H is the image's last head (48 bytes).
      const uint64_t at = image.size() - 320 - 48;
      // Patched afterwards because PutComponent would allocate a head of this size, almost 2 GiB.
      // The patch starts at 2468 - 368 = 2100, the first byte of the last component.
      const uint32_t huge = 0x7FFFFFF0u;
      for (int32_t b = 0; b < 4; ++b) image[at + b] = static_cast<uint8_t>(huge >> (8 * b));
      return image;
    }
    case ModelSetFault::kVectorsCut: {
      std::vector<uint8_t> image = WriteModelSet(spec);
      // Removes the top byte of the last component's final inverse variance, leaving 2467 bytes.
      image.pop_back();
      return image;
    }
  }
  return WriteModelSet(spec);
}

}  // namespace Corvane::Tools
