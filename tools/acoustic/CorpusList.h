// The training list of a speech corpus folder and its label files.
//
// <folder>/train.tsv: one line per labelled reading,
//   id <TAB> wav <TAB> labels <TAB> voice <TAB> text
// (wav and labels relative to the folder; text the sentence as read, plain
// ASCII). A label file: one line per segment, "start_sec end_sec code"
// (seconds, contiguous, covering the file; code 0 silence or pause, 2-49 a
// speech phone). <folder>/noise/*.wav: recordings of noise alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

struct CorpusSegment {
  // Seconds from the start of the recording; end > start.
  double start = 0.0;
  double end = 0.0;
  // 0 silence, 2-49 speech phones.
  uint16_t code = 0;
};

struct CorpusReading {
  std::string id;
  // Absolute (folder-joined) paths.
  std::string wav;
  std::string labels;
  std::string voice;
  std::string text;
  std::vector<CorpusSegment> segments;
};

// One line of a text list and its number in the file (from 1).
struct ListLine {
  uint32_t number = 0;
  std::string text;
};

// Every line of `path` in order; a trailing carriage return is dropped
// first when `dropCarriageReturn`, and lines then empty are left out.
// False when the file cannot be opened.
bool ReadListLines(const std::string& path, bool dropCarriageReturn, std::vector<ListLine>* out);

// The fields of `line` between tabs: one more than the number of tabs.
std::vector<std::string> SplitTabs(const std::string& line);

// Reads train.tsv and every label file it names, in list order. False,
// with `error` naming the file and line, when a line has fewer than five
// fields, a label line does not parse, a code lies outside 0 and 2-49, or a
// segment ends before it starts.
bool ReadCorpusList(const std::string& folder, std::vector<CorpusReading>* out, std::string* error);

// The noise recordings, <folder>/noise/*.wav, sorted by name (byte order);
// empty when there is no such folder.
std::vector<std::string> CorpusNoiseFiles(const std::string& folder);

}  // namespace Corvane::Tools
