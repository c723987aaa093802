// Small functions on wide (UTF-16) texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Base {

// Lower-cases one UTF-16 unit: ASCII, Latin-1, Latin Extended-A pairs, Greek
// and Cyrillic capitals. A fixed table, independent of the process locale.
char16_t ToLowerUnit(char16_t c);

// True when both ranges have the same length and every pair of units is equal
// after ToLowerUnit.
bool CompareNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

// Replaces the first occurrence of `from` (every one with `all`); each search
// starts after the text just inserted. An empty text or an empty `from`
// leaves the text alone.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to, bool all);
void ReplaceAll(std::string& text, std::string_view from, std::string_view to, bool all);

// Result codes of TrimWhitespace.
enum TrimResult : int {
  kTrimNothing = 0,
  kTrimLeading = 1,
  kTrimTrailing = 2,
  kTrimBoth = 3,  // also for a text made only of white space
};
bool IsTrimWhitespace(char16_t c);
int TrimWhitespace(std::u16string_view text, std::u16string& outTrimmed);

// Appends every piece between delimiters, trimmed, to `inoutList` (empty
// pieces too, and the piece after the last delimiter). An empty delimiter
// appends the whole text as one piece.
void SplitString(std::vector<std::u16string>& inoutList, std::u16string_view text,
                 std::u16string_view delimiter);

}  // namespace Corvane::Base
