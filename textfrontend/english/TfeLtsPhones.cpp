#include "textfrontend/english/TfeLtsPhones.h"

#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfeLtsFeatures.h"
#include "textfrontend/english/TfeTreeClassify.h"

namespace Corvane::TextFrontEnd {

namespace {

const TfeLetterOutputList& OutputList(const TfeLtsModels* models, uint8_t value) {
  if (models != nullptr && models->letters[value].outputs != nullptr) {
    return *models->letters[value].outputs;
  }
  return kTfeLetterOutputs[value];
}

// The list's first entry that is not silent (every list has one).
TfeLetterOutput FirstSounding(const TfeLetterOutputList& list) {
  for (uint32_t k = 0; k < list.count && k < kTfeMaxLetterOutputs; ++k) {
    if (list.outputs[k].first != kTfePhoneSilent) {
      return list.outputs[k];
    }
  }
  return TfeLetterOutput{kTfePhoneSilent, 0};
}

uint32_t Write(const TfeLetterOutput& output, uint8_t* out, uint32_t count) {
  out[count++] = output.first;
  if (output.second != 0) {
    out[count++] = output.second;
  }
  return count;
}

// Every letter by its list or its tree; silent outputs kept (48). The byte
// count; 0 with env->status 0 after a failed read.
uint32_t Classify(ResEnv* env, const TfeLtsModels* models, const uint8_t* letters, uint32_t n, uint8_t* raw) {
  uint32_t count = 0;
  // As many bytes as a model may have features: a model of more than the
  // 12 reads 0xFF past them, which no set holds.
  uint8_t features[kTfeTreeMaxFeatures];
  for (uint8_t& f : features) {
    f = 0xFF;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t value = TfeLetterValue(letters[i]);
    if (value == kTfeLetterBeyond) {
      raw[count++] = kTfePhoneSilent;  // a non-letter has no letter model
      continue;
    }
    const TfeLetterOutputList& list = OutputList(models, value);
    if (list.count <= 1) {
      count = Write(list.count == 1 ? list.outputs[0] : TfeLetterOutput{kTfePhoneSilent, 0}, raw, count);
      continue;
    }
    uint8_t cls = kTfeTreeNoClass;
    if (models != nullptr) {
      TfeLetterFeatures(letters, n, i, raw, count, features);
      cls = TfeTreeClassify(env, &models->letters[value].model, features, nullptr);
      if (env->status == 0) {
        return 0;
      }
    }
    // No class (a missing or bad tree) or one past the list: the first
    // non-silent entry.
    count = Write(cls < list.count ? list.outputs[cls] : FirstSounding(list), raw, count);
  }
  return count;
}

uint32_t RemoveSilent(const uint8_t* raw, uint32_t count, uint8_t* out) {
  uint32_t kept = 0;
  for (uint32_t k = 0; k < count; ++k) {
    if (raw[k] != kTfePhoneSilent) {
      out[kept++] = raw[k];
    }
  }
  return kept;
}

uint8_t Folded(uint8_t letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter + 32) : letter; }

}  // namespace

uint32_t TfeLtsPhones(ResEnv* env, const TfeLtsModels* models, const uint8_t* letters, uint32_t n,
                      uint8_t* outPhones) {
  if (env->status == 0 || letters == nullptr || n == 0) {
    return 0;
  }
  uint32_t length = n < kTfeLtsMaxLetters ? n : kTfeLtsMaxLetters;
  uint8_t word[kTfeLtsMaxLetters];
  for (uint32_t i = 0; i < length; ++i) {
    word[i] = letters[i];
  }
  uint8_t raw[kTfeLtsMaxLetters * kTfeLtsPhonesPerLetter];
  for (;;) {
    const uint32_t count = Classify(env, models, word, length, raw);
    if (env->status == 0) {
      return 0;
    }
    const uint32_t kept = RemoveSilent(raw, count, outPhones);
    if (kept > 0) {
      return kept;
    }
    // Nothing left: collapse runs of one letter and try the shorter word.
    uint32_t collapsed = 0;
    for (uint32_t i = 0; i < length; ++i) {
      if (collapsed == 0 || Folded(word[collapsed - 1]) != Folded(word[i])) {
        word[collapsed++] = word[i];
      }
    }
    if (collapsed == length) {
      break;
    }
    length = collapsed;
  }
  uint32_t count = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t value = TfeLetterValue(word[i]);
    if (value != kTfeLetterBeyond) {
      count = Write(FirstSounding(OutputList(models, value)), outPhones, count);
    }
  }
  return count;
}

}  // namespace Corvane::TextFrontEnd
