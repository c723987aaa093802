/*
 * Turns dictionary text into entries, one line at a time. The file reader loads everything into
 * memory and hands it to the text parser, which cuts it at newlines and runs a strict grammar over
 * each line. A line either gives a complete entry or adds one to the bad-line count, so one
 * malformed line does not stop the rest. The grammar code shares a cursor with a small token
 * reader and must ask for tokens in the order they are written.
 */
#include "tools/cmulex/CmuDict.h"

#include <fstream>
#include <sstream>

namespace Corvane::Tools {
namespace {

// One line as a small list reader sees it: "(" and ")", quoted strings and
// bare atoms, separated by blanks.
struct LineReader {
  // Held by reference, so the string must outlive the reader.
  const std::string& s;
  size_t pos = 0;

  void Blanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r')) ++pos;
  }
  bool Take(char c) {
    // On a mismatch just the blanks are consumed, so the caller can go on to try another token at
    // the same place.
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    Blanks();
    return pos < s.size() && s[pos] == c;
  }
  bool Quoted(std::string* out) {
    Blanks();
    if (pos >= s.size() || s[pos] != '"') return false;
    // The next quote ends the string; there is no escape for a quote inside a spelling.
    size_t end = s.find('"', pos + 1);
    if (end == std::string::npos) return false;
    *out = s.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    return true;
  }
  bool Atom(std::string* out) {
    Blanks();
    size_t start = pos;
    // Stopping at brackets and quotes lets "s)" give the atom "s" and leave ")" for the next Take.
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != '\r' && s[pos] != '(' && s[pos] != ')' &&
           s[pos] != '"')
      ++pos;
    if (pos == start) return false;
    *out = s.substr(start, pos - start);
    return true;
  }
  bool AtEnd() {
    Blanks();
    return pos == s.size();
  }
};

bool IsPhoneName(const std::string& a) {
  for (char c : a)
    if (c < 'a' || c > 'z') return false;
  return !a.empty();
}

// ("spelling" tag (((p h o n e s) stress) ...))
bool ParseLine(const std::string& line, CmuEntry* entry) {
  LineReader r{line};
  if (!r.Take('(')) return false;
  if (!r.Quoted(&entry->spelling) || entry->spelling.empty()) return false;
  if (!r.Atom(&entry->tag)) return false;
  if (!r.Take('(')) return false;
  entry->syllables.clear();
  // At the end of a cut-off line this Take fails, and so does the Take('(') inside, so the loop
  // cannot spin.
  while (!r.Take(')')) {
    CmuSyllable syl;
    if (!r.Take('(') || !r.Take('(')) return false;
    std::string atom;
    while (!r.Take(')')) {
      if (!r.Atom(&atom) || !IsPhoneName(atom)) return false;
      syl.phones.push_back(atom);
    }
    if (syl.phones.empty()) return false;
    // Any single digit passes, so a 2 is kept as it is; the importer counts everything above 0 as
    // stressed.
    if (!r.Atom(&atom) || atom.size() != 1 || atom[0] < '0' || atom[0] > '9') return false;
    syl.stress = static_cast<uint8_t>(atom[0] - '0');
    if (!r.Take(')')) return false;
    entry->syllables.push_back(std::move(syl));
  }
  if (entry->syllables.empty()) return false;
  if (!r.Take(')')) return false;
  return r.AtEnd();
}

}  // namespace

std::vector<CmuEntry> ParseCmuDict(const std::string& text, uint32_t* badLines) {
  std::vector<CmuEntry> entries;
  uint32_t bad = 0;
  uint32_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // May step one past the size when the last line has no newline; the loop condition then ends
    // the scan.
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are not counted as bad, but they have already advanced the line number.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (lineNo == 1 && line == "MNCL") continue;
    CmuEntry entry;
    entry.line = lineNo;
    if (ParseLine(line, &entry)) {
      entries.push_back(std::move(entry));
    } else {
      ++bad;
    }
  }
  if (badLines) *badLines = bad;
  return entries;
}

bool ReadCmuDict(const std::string& path, std::vector<CmuEntry>* outEntries, uint32_t* badLines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file passes this test and gives no entries with a true result.
  if (in.bad()) return false;
  *outEntries = ParseCmuDict(text.str(), badLines);
  return true;
}

}  // namespace Corvane::Tools
