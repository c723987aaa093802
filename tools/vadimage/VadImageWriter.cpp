#include "tools/vadimage/VadImageWriter.h"

#include "engines/features/FtrDefaultText.h"

namespace Corvane::Tools {

namespace {

// Image header: an unread word, text offset and size, model offset and size.
constexpr uint32_t kImageHeaderBytes = 20;
constexpr uint32_t kImageTextOffsetAt = 4;
constexpr uint32_t kImageModelOffsetAt = 12;
constexpr uint32_t kImageModelSizeAt = 16;

// Model header: 284 words; 0-5 table offsets, 22-26 counts, 27 the version.
constexpr uint32_t kModelHeaderWords = 284;
constexpr uint32_t kWordClassTableAt = 1;
constexpr uint32_t kWordStateTableAt = 4;
constexpr uint32_t kWordGaussianTableAt = 5;
constexpr uint32_t kWordClasses = 22;
constexpr uint32_t kWordGaussians = 26;
constexpr uint32_t kWordVersion = 27;
constexpr uint32_t kFormatVersion = 1;

constexpr uint32_t kClassBytes = 16;
constexpr uint32_t kCountBytes = 4;
constexpr uint32_t kStateListBytes = 2;
constexpr uint32_t kStateBytes = 8;
constexpr uint32_t kGaussianBytes = 96;

uint32_t RoundUp4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

// Where everything of an image lies; model offsets count from the model.
struct Layout {
  uint32_t textOffset;
  uint32_t textSize;
  uint32_t modelOffset;
  uint32_t modelSize;
  uint32_t classCountAt;
  uint32_t classesAt;
  uint32_t countsAt;
  uint32_t stateListAt;
  uint32_t statesAt;
  uint32_t gaussiansAt;
  uint32_t classCount;
  uint32_t stateCount;
  uint32_t gaussianCount;
};

Layout Plan(const VadImageSpec& spec) {
  Layout l{};
  l.classCount = static_cast<uint32_t>(spec.classes.size());
  for (const VadImageClass& c : spec.classes) {
    l.stateCount += static_cast<uint32_t>(c.states.size());
    for (const VadImageState& s : c.states) l.gaussianCount += static_cast<uint32_t>(s.gaussians.size());
  }
  l.textOffset = kImageHeaderBytes;
  l.textSize = static_cast<uint32_t>(spec.frontEndText.size());
  l.modelOffset = RoundUp4(l.textOffset + l.textSize);
  l.classCountAt = kModelHeaderWords * 4;
  l.classesAt = RoundUp4(l.classCountAt + 2);
  l.countsAt = l.classesAt + l.classCount * kClassBytes;
  // One count-table entry per class.
  l.stateListAt = l.countsAt + l.classCount * kCountBytes;
  l.statesAt = RoundUp4(l.stateListAt + l.stateCount * kStateListBytes);
  l.gaussiansAt = l.statesAt + l.stateCount * kStateBytes;
  l.modelSize = l.gaussiansAt + l.gaussianCount * kGaussianBytes;
  return l;
}

void Put16(std::vector<uint8_t>& out, uint32_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFFu);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFFu);
}

void PutI16(std::vector<uint8_t>& out, uint32_t at, int32_t value) {
  Put16(out, at, static_cast<uint16_t>(static_cast<int16_t>(value)));
}

uint32_t ModelWordAt(const Layout& l, uint32_t word) { return l.modelOffset + 4 * word; }

std::vector<uint8_t> Write(const VadImageSpec& spec, const Layout& l) {
  std::vector<uint8_t> out(l.modelOffset + l.modelSize, 0);
  Put32(out, kImageTextOffsetAt, l.textOffset);
  Put32(out, kImageTextOffsetAt + 4, l.textSize);
  Put32(out, kImageModelOffsetAt, l.modelOffset);
  Put32(out, kImageModelSizeAt, l.modelSize);
  for (uint32_t i = 0; i < l.textSize; ++i) out[l.textOffset + i] = static_cast<uint8_t>(spec.frontEndText[i]);

  const uint32_t m = l.modelOffset;
  const uint32_t offsets[6] = {l.classCountAt, l.classesAt, l.countsAt, l.stateListAt, l.statesAt, l.gaussiansAt};
  for (uint32_t w = 0; w < 6; ++w) Put32(out, ModelWordAt(l, w), offsets[w]);
  Put32(out, ModelWordAt(l, kWordClasses), l.classCount);
  Put32(out, ModelWordAt(l, 23), l.classCount);  // count-table entries
  Put32(out, ModelWordAt(l, 24), l.stateCount);  // state-list length
  Put32(out, ModelWordAt(l, 25), l.stateCount);
  Put32(out, ModelWordAt(l, kWordGaussians), l.gaussianCount);
  Put32(out, ModelWordAt(l, kWordVersion), kFormatVersion);
  PutI16(out, m + l.classCountAt, static_cast<int32_t>(l.classCount));

  uint32_t state = 0;
  uint32_t gaussian = 0;
  for (uint32_t j = 0; j < l.classCount; ++j) {
    const VadImageClass& c = spec.classes[j];
    const uint32_t classAt = m + l.classesAt + j * kClassBytes;
    PutI16(out, classAt, static_cast<int32_t>(state));  // first state-list position
    PutI16(out, classAt + 8, static_cast<int32_t>(j));  // count-table index
    Put16(out, m + l.countsAt + j * kCountBytes, static_cast<uint16_t>(c.states.size()));
    for (const VadImageState& s : c.states) {
      PutI16(out, m + l.stateListAt + state * kStateListBytes, static_cast<int32_t>(state));
      const uint32_t stateAt = m + l.statesAt + state * kStateBytes;
      PutI16(out, stateAt, static_cast<int32_t>(s.gaussians.size()));
      PutI16(out, stateAt + 4, static_cast<int32_t>(gaussian));
      for (const VadImageGaussian& g : s.gaussians) {
        const uint32_t at = m + l.gaussiansAt + gaussian * kGaussianBytes;
        Put32(out, at, static_cast<uint32_t>(g.constant));
        for (uint32_t d = 0; d < 16; ++d) {
          PutI16(out, at + 16 + 2 * d, g.mean[d]);
          PutI16(out, at + 48 + 2 * d, g.precision[d]);
        }
        ++gaussian;
      }
      ++state;
    }
  }
  return out;
}

uint32_t Get32(const std::vector<uint8_t>& in, uint32_t at) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) value |= uint32_t{in[at + i]} << (8 * i);
  return value;
}

}  // namespace

std::vector<uint8_t> WriteVadImage(const VadImageSpec& spec) { return Write(spec, Plan(spec)); }

std::string VadAnalyticFrontEndText() {
  // The default text with mean normalisation off: normalised values exist
  // only once a stream has ended, and the confirmation reads them during it.
  std::string text = Engines::kFtrDefaultText;
  const std::string on = "ftr_usecmn = 1";
  text.replace(text.find(on), on.size(), "ftr_usecmn = 0");
  return text;
}

VadAnalyticModel VadAnalyticDefaults() {
  // c0 of this front-end lies near -11250 for digital silence, about 5000
  // for quiet background and 13000 to 24000 for speech. With the means at
  // 4000 and 13000 the flip lies near 8500 for small thresholds.
  //
  // Precision 32767 (t = x - m to within one unit, sigma = sqrt(8192) ~ 90.5
  // feature units) keeps the rounding of t below one unit of c0, so the
  // flip of the fixed-point classifier lies within one unit of the level
  // solved in double precision. With |x - m| <= 32768 + 13000 every 16-bit
  // c0 keeps t*t below 2.1e9 and the score above -1.1e9, clear of the 32-bit
  // limits and of the worst score.
  //
  // Constants: twice the log of weight and normalisation in Q13,
  // 16384 * (ln w - ln(sigma * sqrt(2 pi))) with weights 0.6 and 0.4.
  VadAnalyticModel model{};
  model.mean0 = 4000;
  model.precision0 = 32767;
  model.constant0 = -97243;
  model.mean1 = 13000;
  model.precision1 = 32767;
  model.constant1 = -103886;
  return model;
}

VadImageSpec VadAnalyticSpec(const VadAnalyticModel& model) {
  VadImageGaussian nonSpeech;
  nonSpeech.constant = model.constant0;
  nonSpeech.mean[kVadAnalyticValue] = model.mean0;
  nonSpeech.precision[kVadAnalyticValue] = model.precision0;
  VadImageGaussian speech;
  speech.constant = model.constant1;
  speech.mean[kVadAnalyticValue] = model.mean1;
  speech.precision[kVadAnalyticValue] = model.precision1;

  VadImageSpec spec;
  spec.frontEndText = VadAnalyticFrontEndText();
  spec.classes.resize(2);
  spec.classes[0].states.push_back(VadImageState{{nonSpeech}});
  spec.classes[1].states.push_back(VadImageState{{speech}});
  return spec;
}

std::vector<uint8_t> WriteFaultyVadImage(const VadImageSpec& spec, VadImageFault fault) {
  VadImageSpec textSpec = spec;
  switch (fault) {
    case VadImageFault::kLongText:
      // A value beyond the 299 characters the splitter takes.
      textSpec.frontEndText += ",ftr_meancoef = " + std::string(160 * 2, '1');
      return WriteVadImage(textSpec);
    case VadImageFault::kRefusedText:
      textSpec.frontEndText += ",ftr_type = lpc";
      return WriteVadImage(textSpec);
    case VadImageFault::kText39:
      textSpec.frontEndText += ",ftr_dimsize = 39";
      return WriteVadImage(textSpec);
    case VadImageFault::kTextPitch:
      textSpec.frontEndText += ",ftr_usepitch = 1,ftr_pitchsize = 2";
      return WriteVadImage(textSpec);
    default:
      break;
  }

  const Layout l = Plan(spec);
  std::vector<uint8_t> out = Write(spec, l);
  const uint32_t m = l.modelOffset;
  switch (fault) {
    case VadImageFault::kTruncated:
      // Half of the last Gaussian record is gone.
      out.resize(out.size() - kGaussianBytes / 2);
      break;
    case VadImageFault::kTextOutside:
      Put32(out, kImageTextOffsetAt, static_cast<uint32_t>(out.size()) + 4);
      break;
    case VadImageFault::kModelOutside:
      Put32(out, kImageModelSizeAt, l.modelSize + 1);
      break;
    case VadImageFault::kTableOutside:
      Put32(out, ModelWordAt(l, kWordGaussianTableAt), l.modelSize + 4);
      break;
    case VadImageFault::kOverlappingTables:
      Put32(out, ModelWordAt(l, kWordStateTableAt), Get32(out, ModelWordAt(l, kWordClassTableAt)));
      break;
    case VadImageFault::kBadStateIndex:
      PutI16(out, m + l.stateListAt, static_cast<int32_t>(l.stateCount));
      break;
    case VadImageFault::kBadGaussianIndex: {
      // The last state's Gaussians end one past the table.
      const uint32_t lastState = m + l.statesAt + (l.stateCount - 1) * kStateBytes;
      const uint32_t count = out[lastState] | (uint32_t{out[lastState + 1]} << 8);
      PutI16(out, lastState + 4, static_cast<int32_t>(l.gaussianCount - count + 1));
      break;
    }
    case VadImageFault::kBadCountIndex:
      PutI16(out, m + l.classesAt + 8, static_cast<int32_t>(l.classCount));
      break;
    case VadImageFault::kZeroClasses:
      PutI16(out, m + l.classCountAt, 0);
      Put32(out, ModelWordAt(l, kWordClasses), 0);
      break;
    case VadImageFault::kClassCountMismatch:
      PutI16(out, m + l.classCountAt, static_cast<int32_t>(l.classCount + 1));
      break;
    case VadImageFault::kCountsUnlikeWords:
      Put32(out, ModelWordAt(l, kWordGaussians), l.gaussianCount + 1);
      break;
    case VadImageFault::kWrongVersion:
      Put32(out, ModelWordAt(l, kWordVersion), kFormatVersion + 1);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace Corvane::Tools
