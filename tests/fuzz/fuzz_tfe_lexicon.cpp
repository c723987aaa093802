// The English lexicon, its exception list and the letter-to-sound trees
// over mutated sections: a package of a lexicon, an exception list, a tree
// for c and a stress tree (written once by the dictionary kit's writers
// from a small word list) whose bytes the input patches, or of sections
// the input gives whole; then the handle is opened and every position of
// the input's text is looked up, each match decoded, and the letters
// pronounced by TfeLtsPhones and added as rule words over the same handle.
//
// Input: byte 0 chooses: bit 0 whole sections (three u16-counted byte runs)
// instead of patches (byte 1 = count, then {section, offset lo, offset hi,
// value} each), bits 1-3 leave out the exception list, the trees, the
// lexicon; bits 4-5 the rule mode. The rest is the text.
//
// Every match must be one of the five kinds inside the text, every decoded
// record inside its ranges, and the handle must give back every stream
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzPackageImage.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfePronWork.h"
#include "textfrontend/english/TfeRuleWord.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeLexiconWriter.h"

using namespace Corvane::TextFrontEnd;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void AddU32(std::vector<uint8_t>* out, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A tree over F features of arity 27 (numeric past the letters): c before
// e, i or y -> class 3, else class 1.
std::vector<uint8_t> Tree(uint32_t features) {
  std::vector<uint8_t> s;
  AddU32(&s, 0);
  AddU32(&s, features);
  for (uint32_t f = 0; f < features; ++f) AddU32(&s, f < 8 ? 27 : 0);
  const uint8_t question[] = {0x84, 0x10, 0x01, 0x00, 0x01, 0xC3, 0x00, 0xE1};
  s.insert(s.end(), question, question + sizeof question);
  return s;
}

struct Base {
  std::vector<uint8_t> sections[4];
};

const Base& BaseSections() {
  static const Base base = [] {
    Base b;
    const char* words[] = {"make", "mat", "male", "city", "civil", "leaf", "lean", "knife", "knit", "cry",
                           "crab", "the", "that", "bar", "barb", "barbarian", "don", "oleaf", "ocity",
                           "abcdefghijklmnopqrstuvwx", "zyxwvutsrqponmlkjihgfedcb", "a", "q", "qq", "qqq"};
    std::vector<Corvane::Tools::TfeLexEntry> entries;
    uint8_t n = 0;
    for (const char* w : words) {
      ++n;
      entries.push_back({w, {static_cast<uint8_t>(1 + n % 47), 28, 22}, n % 5 != 0, static_cast<uint8_t>(n % 64),
                         static_cast<uint8_t>(1 + (n * 11) % 142), static_cast<uint8_t>(n * 9)});
      if (!entries.back().phonesStored) entries.back().phones.clear();
    }
    std::string error;
    Corvane::Tools::TfeLexiconStats stats;
    Check(Corvane::Tools::TfeBuildLexiconSection(entries, &b.sections[0], &stats, &error));
    Check(Corvane::Tools::TfeBuildExceptionSection(
        {{"don't", {19, 40, 22, 7}, true, 4, 150, 255}, {"o'clock", {39, 8, 23, 34, 8}, true, 1, 36, 255}},
        &b.sections[1], &error));
    b.sections[2] = Tree(12);
    b.sections[3] = Tree(23);
    return b;
  }();
  return base;
}

bool IsPhone(uint8_t p) { return (p >= 1 && p <= 47) || p == 49 || p == 50; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 20000) return 0;
  const uint8_t choice = data[0];
  size_t at = 1;
  std::vector<uint8_t> sections[4];
  if ((choice & 1) != 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      if (at + 2 > size) break;
      size_t n = data[at] | (data[at + 1] << 8);
      at += 2;
      n = n < size - at ? n : size - at;
      sections[k == 2 ? 3 : k].assign(data + at, data + at + n);
      if (k == 2) sections[2] = sections[3];
      at += n;
    }
  } else {
    for (uint32_t k = 0; k < 4; ++k) sections[k] = BaseSections().sections[k];
    const uint32_t patches = data[at++];
    for (uint32_t p = 0; p < patches && at + 4 <= size; ++p, at += 4) {
      std::vector<uint8_t>& s = sections[data[at] % 4];
      if (s.empty()) continue;
      s[(data[at + 1] | (data[at + 2] << 8)) % s.size()] = data[at + 3];
    }
  }
  std::vector<uint8_t> text(data + at, data + size);
  if (text.size() > 300) text.resize(300);

  Corvane::Tools::DictKit kit;
  kit.MainSection();
  if ((choice & 8) == 0 && !sections[0].empty()) kit.Section(kTfeEnglishLexiconGuid, sections[0]);
  if ((choice & 2) == 0 && !sections[1].empty()) kit.Section(kTfeExceptionListGuid, sections[1]);
  if ((choice & 4) == 0) {
    if (!sections[2].empty()) kit.Section(kTfeLetterModelGuids[2], sections[2]);
    if (!sections[3].empty()) kit.Section(kTfeStressModelGuid, sections[3]);
  }
  const std::vector<uint8_t> package = kit.Build();

  fuzzimage::Image image{package.data(), package.size()};
  Corvane::SoundUtility::OrvuResource resource{};
  resource.hFile = &image;
  resource.pfnRead = fuzzimage::ReadImage;
  std::vector<uint64_t> block(1 << 13);
  Corvane::Evaluation::ResEnv* env = Corvane::Evaluation::YatArenaInit(block.data(), 8 << 13);
  Corvane::Evaluation::ResCache cache{};
  Check(Corvane::Evaluation::ResCacheInit(&cache, &resource, 0));
  Corvane::Evaluation::ResPackageSet* set = Corvane::Evaluation::ResOpenStream(env, &cache);
  Check(set != nullptr);
  const uint32_t freeBefore = Corvane::Evaluation::YatArenaFreeBytes(env->arena);
  TfeEnglishLexicon lexicon{};
  if (TfeEnglishLexiconOpen(env, &lexicon, set)) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (uint32_t pos = 0; pos < n; ++pos) {
      TfeLexMatch matches[kTfeLexMaxMatches];
      const uint32_t count = TfeLexLookup(env, &lexicon, text.data() + pos, n - pos, matches);
      Check(count <= kTfeLexMaxMatches);
      for (uint32_t i = 0; i < count; ++i) {
        const TfeLexMatch& m = matches[i];
        Check(m.length >= 1 && m.length <= n - pos);
        Check(m.kind == 1 || m.kind == 2 || m.kind == 4 || m.kind == 8 || m.kind == 16);
        Check((m.ref & kTfeLexRefException) != 0 || m.length <= kTfeLexMaxLetters);
        TfeLexRecord record;
        if (TfeLexDecode(env, &lexicon, m.ref, &record)) {
          Check(record.stressPattern <= 63 && record.phoneCount <= kTfeLexMaxPhones);
          Check(record.phonesStored != 0 || record.phoneCount == 0);
          for (uint32_t p = 0; p < record.phoneCount; ++p) Check(IsPhone(record.phones[p]));
        }
      }
      if (pos + 4 <= n) {
        TfeLexRecord record;
        const uint32_t ref = text[pos] | (text[pos + 1] << 8) | (text[pos + 2] << 16) |
                             (static_cast<uint32_t>(text[pos + 3]) << 24);
        TfeLexDecode(env, &lexicon, ref, &record);
      }
      env->status = 1;
    }
    uint8_t phones[kTfeLtsPhonesPerLetter * kTfeLtsMaxLetters];
    Check(TfeLtsPhones(env, &lexicon.models, text.data(), n, phones) <= sizeof phones);
    env->status = 1;
    auto work = std::make_unique<TfePronWork>();
    work->line = text.data();
    work->lineBytes = n;
    work->position = 0;
    work->mode = static_cast<uint8_t>(((choice >> 4) & 3) % 3);
    TfePronClearChunk(work.get());
    for (uint32_t pos = 0; pos < n;) {
      uint32_t run = 0;
      while (pos + run < n && ((text[pos + run] | 0x20) >= 'a' && (text[pos + run] | 0x20) <= 'z')) ++run;
      if (run == 0) {
        ++pos;
        continue;
      }
      const uint32_t taken = TfeRuleWord(env, &lexicon, work.get(), text.data() + pos, run);
      Check(work->wordCount <= kTfePronMaxWords && work->syllableCount <= kTfePronMaxSyllables &&
            work->phoneCount <= kTfePronMaxPhones);
      Check(taken <= run);
      if (taken == 0) {
        TfePronClearChunk(work.get());
        env->status = 1;
      }
      pos += run;
    }
    TfeEnglishLexiconClose(env, &lexicon);
  }
  Check(Corvane::Evaluation::YatArenaFreeBytes(env->arena) == freeBefore);
  Corvane::Evaluation::ResCloseStream(env, set);
  return 0;
}
