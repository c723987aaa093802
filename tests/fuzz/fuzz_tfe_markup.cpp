// Random run lists through the tag recognisers and the tag actions. Each
// input byte adds one run to a window like the text analysis's: its low
// five bits pick a token that tags are made of (brackets, '＝',
// parentheses, the space, phonetic symbols, tone letters, letters, digits,
// Chinese text, other symbols), its top three bits the input bytes the run
// took (1-8). After each run both recognisers and the tag actions run; the
// window must stay consistent: contiguous runs inside their arrays, held
// bytes equal to their lengths, source spans that never run backwards, and
// every markup run framed by '［' and '］'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeMarkup.h"
#include "textfrontend/TfeReaderSwitch.h"

using namespace Corvane::TextFrontEnd;

namespace {

void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

struct Token {
  uint8_t runClass;
  uint8_t length;
  uint8_t bytes[4];
};

constexpr Token kTokens[32] = {
    {kTfeClassSymbol, 2, {0xA3, 0xDB}}, {kTfeClassSymbol, 2, {0xA3, 0xDD}}, {kTfeClassSymbol, 2, {0xA3, 0xDB}},
    {kTfeClassSymbol, 2, {0xA3, 0xDD}}, {kTfeClassSymbol, 2, {0xA3, 0xBD}}, {kTfeClassSymbol, 2, {0xA3, 0xA8}},
    {kTfeClassSymbol, 2, {0xA3, 0xA9}}, {kTfeClassSymbol, 2, {0xA1, 0xA1}}, {kTfeClassSymbol, 2, {0xA3, 0xBA}},
    {kTfeClassSymbol, 2, {0xA3, 0xA7}}, {kTfeClassSymbol, 2, {0xA3, 0xAC}}, {kTfeClassSymbol, 2, {0xA8, 0xA3}},
    {kTfeClassSymbol, 2, {0xA8, 0xBA}}, {kTfeClassSymbol, 2, {0xA8, 0xB9}}, {kTfeClassSymbol, 2, {0xA1, 0xA3}},
    {kTfeClassLatin, 1, {'b'}},         {kTfeClassLatin, 1, {'w'}},         {kTfeClassLatin, 1, {'l'}},
    {kTfeClassLatin, 1, {'x'}},         {kTfeClassLatin, 1, {'m'}},         {kTfeClassLatin, 1, {'e'}},
    {kTfeClassLatin, 1, {'c'}},         {kTfeClassLatin, 2, {'h', 'h'}},    {kTfeClassLatin, 2, {'a', 'x'}},
    {kTfeClassLatin, 1, {'i'}},         {kTfeClassLatin, 1, {'d'}},         {kTfeClassPhonetic, 1, {0xC1}},
    {kTfeClassDigit, 1, {'0'}},         {kTfeClassDigit, 1, {'1'}},         {kTfeClassDigit, 1, {'3'}},
    {kTfeClassHanzi, 2, {0xD6, 0xD0}},  {kTfeClassLatin, 4, {'h', 'a', 'o', 'x'}},
};

struct Window {
  uint8_t text[kTfeWindowBytes];
  uint16_t used;
  uint16_t held;
  uint8_t head;
  uint8_t count;
  uint8_t runClass[kTfeWindowRuns];
  uint16_t start[kTfeWindowRuns];
  uint16_t length[kTfeWindowRuns];
  uint32_t sourceStart[kTfeWindowRuns];
  uint32_t sourceEnd[kTfeWindowRuns];
  uint8_t runLanguage[kTfeWindowRuns];
};

void Listen(ResEnv*, void*, const char*, TfeEventValue) {}

void CheckWindow(const Window& w) {
  Check(static_cast<uint32_t>(w.head) + w.count <= kTfeWindowRuns);
  Check(static_cast<uint32_t>(w.used) + w.held <= kTfeWindowBytes);
  uint32_t at = w.used;
  uint32_t source = w.count != 0 ? w.sourceStart[w.head] : 0;
  for (uint32_t i = w.head; i < static_cast<uint32_t>(w.head) + w.count; ++i) {
    Check(w.start[i] == at);
    at += w.length[i];
    Check(w.sourceStart[i] >= source && w.sourceEnd[i] >= w.sourceStart[i]);
    source = w.sourceStart[i];
    if (w.runClass[i] == kTfeClassMarkup) {
      const uint8_t* t = w.text + w.start[i];
      Check(w.length[i] >= 4 && t[0] == 0xA3 && t[1] == 0xDB && t[w.length[i] - 2] == 0xA3 &&
            t[w.length[i] - 1] == 0xDD);
    }
  }
  Check(at == static_cast<uint32_t>(w.used) + w.held);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Window w{};
  TfeRunList list{w.text,     &w.used,  &w.held,        &w.head,      &w.count,
                  w.runClass, w.start,  w.length,       w.sourceStart, w.sourceEnd,
                  w.runLanguage};
  ResEnv env{};
  env.status = 1;
  TfeListener record{Listen, nullptr, nullptr};
  TfeListener* chain = &record;
  TfeReaderSwitch readerSwitch{};
  uint32_t position = 0;
  const bool markup = size > 0 && (data[0] & 1) != 0;
  for (size_t k = 1; k < size; ++k) {
    // Hand on (and forget) every run once the window is full.
    if (w.head + w.count >= kTfeWindowRuns || w.used + w.held + 4 > kTfeWindowBytes) {
      w = Window{};
    }
    const Token& token = kTokens[data[k] & 31];
    const uint32_t took = 1u + (data[k] >> 5);
    const uint32_t last = w.head + w.count - 1u;
    std::memcpy(w.text + w.used + w.held, token.bytes, token.length);
    if (w.count == 0 || token.runClass == kTfeClassSymbol || w.runClass[last] != token.runClass) {
      const uint32_t i = w.head + w.count;
      w.runClass[i] = token.runClass;
      w.start[i] = static_cast<uint16_t>(w.used + w.held);
      w.length[i] = token.length;
      w.sourceStart[i] = position;
      ++w.count;
    } else {
      w.length[last] = static_cast<uint16_t>(w.length[last] + token.length);
    }
    w.held = static_cast<uint16_t>(w.held + token.length);
    position += took;
    w.sourceEnd[w.head + w.count - 1u] = position;
    if (w.count >= 4) {
      TfeFindToneAnnotation(&list);
      CheckWindow(w);
    }
    if (markup && w.count >= 2 && TfeFindMarkupTag(&list) != 0) {
      CheckWindow(w);
      const uint32_t tag = w.head + w.count - 1u;
      Check(TfeMarkupTagWeight(w.text + w.start[tag], w.length[tag]) <= w.length[tag]);
      TfeApplyMarkupTagAction(&env, &list, &chain, &readerSwitch, 0xFFFFFFFFu);
    }
    CheckWindow(w);
  }
  return 0;
}
