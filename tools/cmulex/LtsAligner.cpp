#include "tools/cmulex/LtsAligner.h"

namespace Corvane::Tools {

namespace {

using TextFrontEnd::kTfeLetterOutputs;
using TextFrontEnd::TfeLetterOutput;

constexpr uint8_t kSilent = 48;
constexpr uint8_t kPhoneAa = 28;
constexpr uint8_t kPhoneOo = 32;
constexpr uint8_t kPhoneIy = 44;
constexpr uint8_t kPhoneIh = 42;
// Counts added to every entry before the chances are formed, so an entry
// never seen in training still fits a new word.
constexpr double kCountFloor = 0.1;

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// Phones that output `out` of `letter` writes (0, 1 or 2).
uint32_t OutputLength(const TfeLetterOutput& out) {
  if (out.first == kSilent) return 0;
  return out.second == 0 ? 1 : 2;
}

// Whether `out` of `letter` spells phones[j ...] (its length checked by the
// caller).
bool OutputFits(char letter, const TfeLetterOutput& out, const uint8_t* phones) {
  const uint32_t len = OutputLength(out);
  if (len >= 1 && !LtsOutputSpells(letter, out.first, phones[0])) return false;
  if (len == 2 && !LtsOutputSpells(letter, out.second, phones[1])) return false;
  return true;
}

// Calls step(i, j, l, k, len) for every edge of the alignment lattice of
// `word`: letter i (from the first, or from the last when `backward`),
// phone start j (0 to the phone count) and output k of the letter's list
// (l its letter index 0 to 25) that spells the `len` phones from j. The
// letters must all be a to z.
template <typename Step>
void ForEachEdge(const LtsWord& word, bool backward, Step&& step) {
  const size_t n = word.letters.size();
  const size_t m = word.phones.size();
  for (size_t s = 0; s < n; ++s) {
    const size_t i = backward ? n - 1 - s : s;
    const uint32_t l = static_cast<uint32_t>(word.letters[i] - 'a');
    const auto& list = kTfeLetterOutputs[l];
    for (size_t j = 0; j <= m; ++j) {
      for (uint32_t k = 0; k < list.count; ++k) {
        const uint32_t len = OutputLength(list.outputs[k]);
        if (j + len > m || !OutputFits(word.letters[i], list.outputs[k], word.phones.data() + j)) continue;
        step(i, j, l, k, len);
      }
    }
  }
}

}  // namespace

bool LtsOutputSpells(char letter, uint8_t outputPhone, uint8_t phone) {
  if (outputPhone == phone) return true;
  if (letter == 'o' && outputPhone == kPhoneOo && phone == kPhoneAa) return true;
  if (letter == 'y' && outputPhone == kPhoneIh && phone == kPhoneIy) return true;
  return false;
}

std::vector<uint8_t> LtsOutputBytes(const std::string& letters, const std::vector<uint8_t>& classes) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < letters.size() && i < classes.size(); ++i) {
    if (!IsLetter(letters[i])) {
      bytes.push_back(kSilent);
      continue;
    }
    const auto& list = kTfeLetterOutputs[letters[i] - 'a'];
    const TfeLetterOutput& out = list.outputs[classes[i] < list.count ? classes[i] : 0];
    bytes.push_back(out.first);
    if (out.second != 0) bytes.push_back(out.second);
  }
  return bytes;
}

std::vector<uint8_t> LtsOutputPhones(const std::string& letters, const std::vector<uint8_t>& classes) {
  std::vector<uint8_t> phones;
  for (uint8_t b : LtsOutputBytes(letters, classes)) {
    if (b != kSilent) phones.push_back(b);
  }
  return phones;
}

LtsAligner::LtsAligner() {
  for (uint32_t l = 0; l < 26; ++l) {
    _chance[l].fill(0.0);
    const auto& list = kTfeLetterOutputs[l];
    for (uint32_t k = 0; k < list.count; ++k) _chance[l][k] = 1.0 / list.count;
  }
}

uint32_t LtsAligner::Train(const std::vector<LtsWord>& words, uint32_t rounds) {
  uint32_t unaligned = 0;
  std::vector<double> alpha;
  std::vector<double> beta;
  for (uint32_t round = 0; round < rounds; ++round) {
    std::array<std::array<double, TextFrontEnd::kTfeMaxLetterOutputs>, 26> counts{};
    unaligned = 0;
    for (const LtsWord& word : words) {
      const size_t n = word.letters.size();
      const size_t m = word.phones.size();
      bool letters = n > 0;
      for (char c : word.letters) letters = letters && IsLetter(c);
      if (!letters) {
        ++unaligned;
        continue;
      }
      const size_t w = m + 1;
      alpha.assign((n + 1) * w, 0.0);
      beta.assign((n + 1) * w, 0.0);
      // Forward and backward chances of reaching each cell (i letters, j
      // phones); beta sums in the order of the entries, from 0.
      alpha[0] = 1.0;
      ForEachEdge(word, false, [&](size_t i, size_t j, uint32_t l, uint32_t k, uint32_t len) {
        const double a = alpha[i * w + j];
        if (a != 0.0) alpha[(i + 1) * w + j + len] += a * _chance[l][k];
      });
      const double total = alpha[n * w + m];
      if (total <= 0.0) {
        ++unaligned;
        continue;
      }
      beta[n * w + m] = 1.0;
      ForEachEdge(word, true, [&](size_t i, size_t j, uint32_t l, uint32_t k, uint32_t len) {
        beta[i * w + j] += _chance[l][k] * beta[(i + 1) * w + j + len];
      });
      ForEachEdge(word, false, [&](size_t i, size_t j, uint32_t l, uint32_t k, uint32_t len) {
        const double a = alpha[i * w + j];
        if (a != 0.0) counts[l][k] += a * _chance[l][k] * beta[(i + 1) * w + j + len] / total;
      });
    }
    for (uint32_t l = 0; l < 26; ++l) {
      const auto& list = kTfeLetterOutputs[l];
      double sum = 0.0;
      for (uint32_t k = 0; k < list.count; ++k) sum += counts[l][k] + kCountFloor;
      for (uint32_t k = 0; k < list.count; ++k) _chance[l][k] = (counts[l][k] + kCountFloor) / sum;
    }
  }
  return unaligned;
}

bool LtsAligner::Align(const LtsWord& word, std::vector<uint8_t>* outClasses) const {
  const size_t n = word.letters.size();
  const size_t m = word.phones.size();
  if (n == 0) return false;
  for (char c : word.letters) {
    if (!IsLetter(c)) return false;
  }
  const size_t w = m + 1;
  // Best score of reaching (i, j), and the entry and phone start it came by.
  std::vector<double> best((n + 1) * w, 0.0);
  std::vector<uint8_t> via((n + 1) * w, 0);
  best[0] = 1.0;
  ForEachEdge(word, false, [&](size_t i, size_t j, uint32_t l, uint32_t k, uint32_t len) {
    const double s = best[i * w + j];
    if (s == 0.0) return;
    const double t = s * _chance[l][k];
    double& cell = best[(i + 1) * w + j + len];
    // Strictly better only: of equal scores the first found (lower phone
    // start, then lower entry) stays.
    if (t > cell) {
      cell = t;
      via[(i + 1) * w + j + len] = static_cast<uint8_t>(k);
    }
  });
  if (best[n * w + m] <= 0.0) return false;
  outClasses->assign(n, 0);
  size_t j = m;
  for (size_t i = n; i-- > 0;) {
    const uint8_t k = via[(i + 1) * w + j];
    (*outClasses)[i] = k;
    j -= OutputLength(kTfeLetterOutputs[word.letters[i] - 'a'].outputs[k]);
  }
  return true;
}

}  // namespace Corvane::Tools
