/*
 * Reads a corpus folder into memory: the tab-separated training list, the timed phone labels of
 * each reading and the paths of the noise recordings. ReadCorpusList and ReadLabels both take
 * their lines from ReadListLines, whose line numbers go into their error messages. Parsing stops
 * at the first bad line.
 */
#include "tools/acoustic/CorpusList.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Corvane::Tools {

namespace {

bool ReadLabels(const std::string& path, std::vector<CorpusSegment>* out, std::string* error) {
  std::vector<ListLine> lines;
  if (!ReadListLines(path, false, &lines)) {
    *error = "cannot read " + path;
    return false;
  }
  for (const ListLine& line : lines) {
    std::istringstream fields(line.text);
    CorpusSegment s;
    // Read as a signed 32-bit value so that negative or oversized codes are rejected before
    // narrowing to 16 bits.
    int32_t code = -1;
    fields >> s.start >> s.end >> code;
    const bool codeOk = code == 0 || (code >= 2 && code <= 49);
    if (fields.fail() || !codeOk || s.end < s.start) {
      *error = path + ":" + std::to_string(line.number) + ": not a label line";
      return false;
    }
    s.code = static_cast<uint16_t>(code);
    out->push_back(s);
  }
  return true;
}

}  // namespace

bool ReadListLines(const std::string& path, bool dropCarriageReturn, std::vector<ListLine>* out) {
  out->clear();
  std::ifstream in(path);
  if (!in) return false;
  // Reused for all lines so that the number keeps counting. Blank lines are counted but not
  // stored.
  ListLine line;
  while (std::getline(in, line.text)) {
    ++line.number;
    // Stripped before the empty test, so a line holding only a carriage return counts as blank.
    if (dropCarriageReturn && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    if (!line.text.empty()) out->push_back(line);
  }
  return true;
}

// Empty fields are kept: two tabs in a row give an empty field between them, and an empty line
// gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

bool ReadCorpusList(const std::string& folder, std::vector<CorpusReading>* out, std::string* error) {
  out->clear();
  const std::string list = folder + "/train.tsv";
  std::vector<ListLine> lines;
  if (!ReadListLines(list, true, &lines)) {
    *error = "cannot read " + list;
    return false;
  }
  for (const ListLine& line : lines) {
    const std::vector<std::string> f = SplitTabs(line.text);
    // Fields after the fifth are ignored.
    if (f.size() < 5) {
      *error = list + ":" + std::to_string(line.number) + ": fewer than five fields";
      return false;
    }
    CorpusReading r;
    r.id = f[0];
    r.wav = folder + "/" + f[1];
    r.labels = folder + "/" + f[2];
    r.voice = f[3];
    r.text = f[4];
    if (!ReadLabels(r.labels, &r.segments, error)) return false;
    out->push_back(std::move(r));
  }
  return true;
}

std::vector<std::string> CorpusNoiseFiles(const std::string& folder) {
  std::vector<std::string> names;
  const std::string dir = folder + "/noise";
  DIR* d = opendir(dir.c_str());
  // A missing noise folder gives an empty list, not an error.
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) names.push_back(name);
  }
  closedir(d);
  // Directory order is unspecified, so sorting keeps the recording order repeatable.
  std::sort(names.begin(), names.end());
  for (std::string& n : names) n = dir + "/" + n;
  return names;
}

}  // namespace Corvane::Tools
