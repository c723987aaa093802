/*
 * Turns a voice-activity image held in memory into one runtime block that carries the record, the
 * native mixture tables and the front-end text. Loading works from the outside in: image header,
 * model header, block plan, table fill, then a front-end initialised from the copied text. The
 * order matters, because FillTables tests indices and counts but takes the table ranges as
 * ReadHeader has already bounded them. A failure after the allocation gives the block back, and
 * the caller's slot is written last. Release goes the other way, front-end first and block second.
 */
#include "engines/vad/VadModelImage.h"

#include <cstring>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/runtime/ByteReader.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kNoMemory = 7;

// The image header: a word that is not read, then text offset and size,
// model offset and size.
constexpr uint64_t kImageHeaderBytes = 20;

// The model header: 284 words, 0-5 table offsets, 22-27 counts and version.
constexpr uint32_t kHeaderWords = 284;
constexpr uint64_t kHeaderBytes = uint64_t{kHeaderWords} * 4;
// Words 0-5 serve twice: as positions in the header and as indices into Header::tables, so the two
// orders must stay the same.
constexpr uint32_t kWordClassCount = 0;
constexpr uint32_t kWordClasses = 1;
// Classes reach their state count indirectly: a class record names an entry of this table, and the
// entry holds the number.
constexpr uint32_t kWordCounts = 2;
constexpr uint32_t kWordStateList = 3;
constexpr uint32_t kWordStates = 4;
constexpr uint32_t kWordGaussians = 5;
constexpr uint32_t kWordK = 22;
constexpr uint32_t kWordCountEntries = 23;
constexpr uint32_t kWordStateListLength = 24;
constexpr uint32_t kWordStateCount = 25;
constexpr uint32_t kWordGaussianCount = 26;
constexpr uint32_t kWordVersion = 27;

// Record sizes in the image.
constexpr uint64_t kClassRecordBytes = 16;
constexpr uint64_t kCountEntryBytes = 4;
constexpr uint64_t kStateListEntryBytes = 2;
constexpr uint64_t kStateRecordBytes = 8;
constexpr uint64_t kGaussianRecordBytes = 96;
// The 16 means take 32 bytes, 16 to 47, and the precisions follow at 48 to 79. Bytes 4-15 and
// 80-95 of a record are not read.
constexpr uint64_t kGaussianMeanAt = 16;
constexpr uint64_t kGaussianPrecisionAt = 48;

constexpr uint32_t kTables = 6;
constexpr uint32_t kFrontEndDimension = 13;

// Offsets count from the start of the image for the text and the model, but from the start of the
// model for its tables.
struct Range {
  uint64_t offset;
  uint64_t bytes;
};

// Subtracting only after offset <= end is known keeps the test free of wrap-around. With end 1000,
// offset 990 passes with 10 bytes and fails with 11; an empty range at exactly 1000 passes.
bool Inside(const Range& range, uint64_t from, uint64_t end) {
  return range.offset >= from && range.offset <= end && range.bytes <= end - range.offset;
}

// Ranges are half-open, so neighbours that touch do not overlap: 100 + 20 bytes and a range from
// 120 are apart. An empty range overlaps nothing, wherever it lies.
bool Overlap(const Range& a, const Range& b) {
  if (a.bytes == 0 || b.bytes == 0) return false;
  return a.offset < b.offset + b.bytes && b.offset < a.offset + a.bytes;
}

uint64_t RoundUp8(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

// The model header's words and the byte range of each table (indexed like
// words 0-5) that the counts give.
struct Header {
  uint32_t words[kHeaderWords];
  Range tables[kTables];
};

// Reads the header and checks what it alone decides: the reserved words,
// the version, K, every table inside the model and apart from the others,
// and the i16 class count against word 22.
bool ReadHeader(ByteReader& model, Header* header) {
  for (uint32_t w = 0; w < kHeaderWords; ++w) header->words[w] = model.U32();
  if (!model.Ok()) return false;
  const uint32_t* words = header->words;
  for (uint32_t w = kWordGaussians + 1; w < kWordK; ++w) {
    if (words[w] != 0) return false;
  }
  for (uint32_t w = kWordVersion + 1; w < kHeaderWords; ++w) {
    if (words[w] != 0) return false;
  }
  if (words[kWordVersion] != kVadModelFormatVersion) return false;
  // K is also stored as an i16, so it cannot exceed that type.
  if (words[kWordK] < 1 || words[kWordK] > INT16_MAX) return false;

  // In the order of words 0-5. The first table is the single i16 class count, hence 2 bytes; the
  // products are taken in 64 bits because a 32-bit count times 96 would not fit in 32.
  const uint64_t bytes[kTables] = {
      2,
      uint64_t{words[kWordK]} * kClassRecordBytes,
      uint64_t{words[kWordCountEntries]} * kCountEntryBytes,
      uint64_t{words[kWordStateListLength]} * kStateListEntryBytes,
      uint64_t{words[kWordStateCount]} * kStateRecordBytes,
      uint64_t{words[kWordGaussianCount]} * kGaussianRecordBytes,
  };
  for (uint32_t t = 0; t < kTables; ++t) {
    header->tables[t] = Range{words[kWordClassCount + t], bytes[t]};
    if (!Inside(header->tables[t], kHeaderBytes, model.Size())) return false;
  }
  for (uint32_t a = 0; a < kTables; ++a) {
    for (uint32_t b = a + 1; b < kTables; ++b) {
      if (Overlap(header->tables[a], header->tables[b])) return false;
    }
  }
  // The bounds check above has already placed these two bytes inside the model.
  model.Seek(header->tables[kWordClassCount].offset);
  const int16_t classCount = model.I16();
  return model.Ok() && int64_t{classCount} == int64_t{words[kWordK]};
}

// Where each native table lies inside the record's block.
struct Layout {
  uint64_t classesAt;
  uint64_t statesAt;
  uint64_t gaussiansAt;
  uint64_t stateListAt;
  uint64_t textAt;
  uint64_t totalBytes;
};

// With 2 classes, 3 states, 4 Gaussians (68 bytes each), 5 list entries and 10 text bytes, the
// tables start 0, 16, 40 and 312 bytes after classesAt, the text 322 after it, and the block ends
// at 333 with the terminating zero.
Layout PlanBlock(const uint32_t* words, uint64_t textBytes) {
  // Records first (pointers), then the 4-byte-aligned tables, the 2-byte
  // state list and the text; every size in 64 bits.
  Layout layout{};
  layout.classesAt = RoundUp8(sizeof(VadModelRecord));
  layout.statesAt = layout.classesAt + uint64_t{words[kWordK]} * sizeof(VadMixtureClass);
  layout.gaussiansAt = layout.statesAt + uint64_t{words[kWordStateCount]} * sizeof(VadMixtureState);
  layout.stateListAt = layout.gaussiansAt + uint64_t{words[kWordGaussianCount]} * sizeof(VadGaussian);
  layout.textAt = layout.stateListAt + uint64_t{words[kWordStateListLength]} * sizeof(uint16_t);
  layout.totalBytes = layout.textAt + textBytes + 1;
  return layout;
}

// classesAt is a multiple of 8, and record sizes that are multiples of 4 keep each following start
// on 4, which also suits the 2-byte state list. A new field that breaks this stops the build here.
static_assert(alignof(VadMixtureClass) <= 8 && alignof(VadMixtureState) <= 4 && alignof(VadGaussian) <= 4 &&
                  sizeof(VadMixtureClass) % 4 == 0 && sizeof(VadMixtureState) % 4 == 0 &&
                  sizeof(VadGaussian) % 4 == 0,
              "the block layout keeps every table aligned");

// Reads the tables into the block, checking every index on the way.
bool FillTables(ByteReader& model, const Header& header, VadMixtureModel* out, VadMixtureClass* classes,
                VadMixtureState* states, VadGaussian* gaussians, uint16_t* stateList) {
  const uint32_t* words = header.words;
  const uint32_t classCount = words[kWordK];
  const uint32_t countEntries = words[kWordCountEntries];
  const uint32_t stateListLength = words[kWordStateListLength];
  const uint32_t stateCount = words[kWordStateCount];
  const uint32_t gaussianCount = words[kWordGaussianCount];

  for (uint32_t j = 0; j < classCount; ++j) {
    const uint64_t at = header.tables[kWordClasses].offset + uint64_t{j} * kClassRecordBytes;
    model.Seek(at);
    const int16_t firstPosition = model.I16();
    model.Seek(at + 8);
    const int16_t countIndex = model.I16();
    // The values are signed in the image, so negatives are refused before the casts, where -1
    // would turn into a huge index.
    if (!model.Ok() || firstPosition < 0 || countIndex < 0 || static_cast<uint32_t>(countIndex) >= countEntries) {
      return false;
    }
    model.Seek(header.tables[kWordCounts].offset + uint64_t{static_cast<uint32_t>(countIndex)} * kCountEntryBytes);
    const uint16_t classStates = model.U16();
    // The sum is taken in 64 bits and may equal the length: position 3 with 2 states fits a list
    // of 5. A class with no states is accepted too.
    if (!model.Ok() || uint64_t{static_cast<uint32_t>(firstPosition)} + classStates > stateListLength) return false;
    classes[j] = VadMixtureClass{static_cast<uint32_t>(firstPosition), classStates};
  }

  model.Seek(header.tables[kWordStateList].offset);
  for (uint32_t p = 0; p < stateListLength; ++p) {
    const int16_t state = model.I16();
    // Passing this test also makes the narrowing to uint16_t lossless.
    if (state < 0 || static_cast<uint32_t>(state) >= stateCount) return false;
    stateList[p] = static_cast<uint16_t>(state);
  }

  for (uint32_t s = 0; s < stateCount; ++s) {
    const uint64_t at = header.tables[kWordStates].offset + uint64_t{s} * kStateRecordBytes;
    model.Seek(at);
    const int16_t count = model.I16();
    model.Seek(at + 4);
    const int16_t first = model.I16();
    // A state may have no Gaussians, and its first index may then equal gaussianCount; scoring
    // loops over the count must not touch that entry.
    if (!model.Ok() || count < 0 || first < 0 ||
        uint64_t{static_cast<uint32_t>(first)} + static_cast<uint32_t>(count) > gaussianCount) {
      return false;
    }
    states[s] = VadMixtureState{static_cast<uint32_t>(first), static_cast<uint32_t>(count)};
  }

  for (uint32_t g = 0; g < gaussianCount; ++g) {
    const uint64_t at = header.tables[kWordGaussians].offset + uint64_t{g} * kGaussianRecordBytes;
    VadGaussian& gaussian = gaussians[g];
    model.Seek(at);
    gaussian.constant = model.I32();
    model.Seek(at + kGaussianMeanAt);
    for (uint32_t d = 0; d < kVadMixtureDims; ++d) gaussian.mean[d] = model.I16();
    model.Seek(at + kGaussianPrecisionAt);
    for (uint32_t d = 0; d < kVadMixtureDims; ++d) gaussian.precision[d] = model.I16();
  }
  // The state list and Gaussian loops do not test the reader themselves, so a failed read in them
  // has to show up here.
  if (!model.Ok()) return false;

  // The model is filled in only once every table has passed; its pointers refer to the block, not
  // to the image.
  out->classCount = classCount;
  out->classes = classes;
  out->stateList = stateList;
  out->stateListLength = stateListLength;
  out->states = states;
  out->stateCount = stateCount;
  out->gaussians = gaussians;
  out->gaussianCount = gaussianCount;
  return true;
}

// The confirmation reads 26-byte frames of 13 fixed-point values.
bool FrontEndFits(const FtrGlobal& frontEnd) {
  // Pitch must be off in both the chain and the pitch settings, since extra values would change
  // the 13-value frame that VadFrameVector steps through.
  const FtrParam& param = frontEnd.param;
  return param.chain.dimension == kFrontEndDimension && param.chain.dim39Flag == 0 && param.chain.fixedModel == 1 &&
         param.chain.pitchSize == 0 && param.pitch.pitchSize == 0 && param.pitch.pitchType == kPitchNone;
}

}  // namespace

int32_t VadModelLoad(VadModelRecord** slot, EngineRuntime* runtime, const void* image, uint32_t imageBytes) {
  if (slot == nullptr || runtime == nullptr || image == nullptr) return kBad;

  ByteReader reader(image, imageBytes);
  reader.Seek(4);
  // Braced initialisers are evaluated left to right, so the offset is read before the size. Call
  // parentheses would not guarantee that order.
  const Range text{reader.U32(), reader.U32()};
  const Range modelRange{reader.U32(), reader.U32()};
  if (!reader.Ok()) return kBad;
  if (!Inside(text, kImageHeaderBytes, imageBytes) || !Inside(modelRange, kImageHeaderBytes, imageBytes) ||
      Overlap(text, modelRange) || modelRange.bytes < kHeaderBytes) {
    return kBad;
  }

  // This reader covers the model alone, so table offsets count from the model's start and
  // model.Size() is their upper bound.
  ByteReader model = reader.Sub(modelRange.offset, modelRange.bytes);
  Header header;
  if (!ReadHeader(model, &header)) return kBad;

  // The text ends at its size or at its first zero byte.
  ByteReader textReader = reader.Sub(text.offset, text.bytes);
  const uint8_t* textBytes = textReader.View(text.bytes);
  if (textBytes == nullptr) return kBad;
  uint64_t textLength = 0;
  while (textLength < text.bytes && textBytes[textLength] != 0) ++textLength;

  // Sized by the text up to its first zero byte, so padding after it takes no room.
  const Layout layout = PlanBlock(header.words, textLength);
  // RtAlloc takes a 32-bit size; without this test the cast below would cut a larger total down
  // and the tables would run past the block.
  if (layout.totalBytes > UINT32_MAX) return kNoMemory;
  auto* block = static_cast<uint8_t*>(RtAlloc(runtime, static_cast<uint32_t>(layout.totalBytes)));
  if (block == nullptr) return kNoMemory;
  // The heap does not clear its blocks.
  std::memset(block, 0, layout.totalBytes);

  auto* record = reinterpret_cast<VadModelRecord*>(block);
  record->owner = runtime;
  auto* classes = reinterpret_cast<VadMixtureClass*>(block + layout.classesAt);
  auto* states = reinterpret_cast<VadMixtureState*>(block + layout.statesAt);
  auto* gaussians = reinterpret_cast<VadGaussian*>(block + layout.gaussiansAt);
  auto* stateList = reinterpret_cast<uint16_t*>(block + layout.stateListAt);
  // The record and its tables share one block, so a single RtFree undoes everything done so far.
  if (!FillTables(model, header, &record->model, classes, states, gaussians, stateList)) {
    RtFree(runtime, block);
    return kBad;
  }
  char* textCopy = reinterpret_cast<char*>(block + layout.textAt);
  std::memcpy(textCopy, textBytes, textLength);
  textCopy[textLength] = '\0';
  record->text = textCopy;

  // The voice-activity runtime is marked, so the front-end shares it.
  FtrGlobal* frontEnd = nullptr;
  // Runs after the tables are accepted, so a bad model never starts a front-end. Its error code
  // goes back to the caller unchanged.
  const int32_t initialised = FtrInitialize(&frontEnd, RtAsBlock(runtime), textCopy);
  if (initialised != 0) {
    RtFree(runtime, block);
    return initialised;
  }
  // The dimension and pitch settings are known only once the front-end has taken in the text, so
  // this check needs a live global, which must be uninitialised on refusal.
  if (!FrontEndFits(*frontEnd)) {
    FtrUninitialize(frontEnd);
    RtFree(runtime, block);
    return kBad;
  }
  record->frontEnd = frontEnd;
  *slot = record;
  return 0;
}

int32_t VadModelRelease(VadModelRecord* record) {
  if (record == nullptr) return 0;
  // On an error the record stays whole, front-end pointer included, so the caller still owns it
  // and can call again.
  const int32_t released = FtrUninitialize(record->frontEnd);
  if (released != 0) return released;
  record->frontEnd = nullptr;
  // The record sits at the start of its block, so this also frees the tables and the text.
  // Pointers to record->model, such as the one a VadModelScore keeps, must no longer be used.
  RtFree(record->owner, record);
  return 0;
}

}  // namespace Corvane::Engines
