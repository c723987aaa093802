/*
 * Compares, replaces, trims and splits texts unit by unit, without the process locale. Comparison
 * lower-cases both sides through ToLowerUnit, which maps one unit to one unit, so texts of
 * different length can never match. SplitString passes its pieces through TrimWhitespace, and both
 * rely on the same fixed white space table. The two ReplaceAll overloads share one template.
 */
#include "base/WideText.h"

namespace Corvane::Base {

namespace {

// The 27 characters that TrimWhitespace removes. U+200B (zero width space)
// is deliberately not among them, U+200C is.
constexpr char16_t kWhitespace[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x180E, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
    0x2008, 0x2009, 0x200A, 0x200C, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

template <typename Str, typename View>
void ReplaceAllImpl(Str& text, View from, View to, bool all) {
  // An empty search text would be found at every position, and with a non-empty replacement the
  // loop would never end.
  if (text.empty() || from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from.data(), pos, from.size())) != Str::npos) {
    text.replace(pos, from.size(), to.data(), to.size());
    // Steps over the inserted text, so replacing "a" with "aa" ends instead of matching its own
    // output.
    pos += to.size();
    if (!all) break;
  }
}

}  // namespace

char16_t ToLowerUnit(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  // U+00D7 is the multiplication sign, which sits among the capitals but has no small form.
  if ((c >= 0x00C0 && c <= 0x00DE && c != 0x00D7)) return static_cast<char16_t>(c + 32);
  if (c >= 0x0100 && c <= 0x017F) {
    // Latin Extended-A alternates capital/small, with a shift of parity
    // between U+0138 and U+0149 and again after U+0178.
    if (c == 0x0130) return u'i';
    // The small form of U+0178 lies in Latin-1, outside the pairs of this block.
    if (c == 0x0178) return 0x00FF;
    // In these two stretches the capitals are odd: U+0139 becomes U+013A. Elsewhere in the block
    // they are even: U+0100 becomes U+0101.
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
      return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    }
    if (c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  }
  // U+03A2 is an unassigned gap in the Greek capitals.
  if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 32);
  // These capitals lie 80 below their small forms, not 32: U+0400 becomes U+0450.
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 80);
  return c;
}

bool CompareNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerUnit(a[i]) != ToLowerUnit(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  // Must come first, because substr would otherwise shorten the range silently.
  if (prefix.size() > text.size()) return false;
  return CompareNoCase(text.substr(0, prefix.size()), prefix);
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to, bool all) {
  ReplaceAllImpl(text, from, to, all);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to, bool all) {
  ReplaceAllImpl(text, from, to, all);
}

bool IsTrimWhitespace(char16_t c) {
  for (char16_t w : kWhitespace) {
    if (w == c) return true;
  }
  return false;
}

int TrimWhitespace(std::u16string_view text, std::u16string& outTrimmed) {
  if (text.empty()) {
    outTrimmed.clear();
    return kTrimNothing;
  }
  size_t begin = 0;
  while (begin < text.size() && IsTrimWhitespace(text[begin])) ++begin;
  // An all-white text needs its own exit: the backward scan would stop at once with end at the
  // text's size, and only kTrimLeading would be reported.
  if (begin == text.size()) {
    outTrimmed.clear();
    return kTrimBoth;
  }
  size_t end = text.size();
  while (end > begin && IsTrimWhitespace(text[end - 1])) --end;
  outTrimmed.assign(text.substr(begin, end - begin));
  int code = kTrimNothing;
  if (begin > 0) code |= kTrimLeading;
  if (end < text.size()) code |= kTrimTrailing;
  return code;
}

void SplitString(std::vector<std::u16string>& inoutList, std::u16string_view text,
                 std::u16string_view delimiter) {
  std::u16string piece;
  if (delimiter.empty()) {
    TrimWhitespace(text, piece);
    inoutList.push_back(piece);
    return;
  }
  size_t start = 0;
  // Splitting "a; b;" at ";" appends "a", "b" and an empty piece. An empty text still appends one
  // empty piece, and existing list entries stay.
  for (;;) {
    const size_t hit = text.find(delimiter, start);
    const size_t stop = (hit == std::u16string_view::npos) ? text.size() : hit;
    TrimWhitespace(text.substr(start, stop - start), piece);
    inoutList.push_back(piece);
    if (hit == std::u16string_view::npos) break;
    // After a delimiter at the very end, start equals the text's size, which find and substr both
    // accept; the next round then appends the last, empty piece.
    start = hit + delimiter.size();
  }
}

}  // namespace Corvane::Base
