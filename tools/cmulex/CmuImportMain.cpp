// avu_cmuimport DICT TREES OUT
// Imports the CMU dictionary DICT (festlex-cmu's cmudict-0.4.out) with the
// letter-to-sound trees of the trees file TREES into the front-end's
// dictionary package OUT, and prints the record area, the trie and every
// count of the import. A trees file that cannot be read gives a package
// without trees (with a warning). Fails when the record area passes 2^20
// u16 words: nothing is left out for room.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/cmulex/CmuImport.h"

namespace {

using Corvane::Tools::CmuPackageReport;

void PrintReport(const CmuPackageReport& r) {
  const auto& c = r.counts;
  std::printf("record area        %u u16 of %u (%.1f %%)\n", r.lexicon.recordAreaWords, 1u << 20,
              100.0 * r.lexicon.recordAreaWords / static_cast<double>(1u << 20));
  std::printf("shared records     %u\n", r.lexicon.sharedRecords);
  std::printf("trie nodes         %u\n", r.lexicon.nodeCount);
  std::printf("trie cells         %u\n", r.lexicon.cellCount);
  std::printf("tail lists         %u\n", r.lexicon.tailCount);
  std::printf("lexicon section    %llu bytes\n", static_cast<unsigned long long>(r.lexicon.sectionBytes));
  std::printf("exception section  %llu bytes\n", static_cast<unsigned long long>(r.exceptionBytes));
  std::printf("tree sections      %u\n", r.treeSections);
  std::printf("package            %llu bytes\n", static_cast<unsigned long long>(r.packageBytes));
  std::printf("bad lines          %u\n", c.badLines);
  std::printf("entries            %u\n", c.entries);
  std::printf("spellings          %u\n", c.spellings);
  std::printf("later prons        %u (dropped)\n", c.droppedPronunciations);
  std::printf("unknown tags       %u\n", c.unknownTags);
  std::printf("skipped >16 phones %u\n", c.skippedLong);
  std::printf("skipped non-letter %u\n", c.skippedNonLetter);
  std::printf("skipped phone      %u\n", c.skippedPhone);
  std::printf("skipped stress     %u\n", c.skippedPattern);
  std::printf("imported           %u\n", c.imported);
  std::printf("stress exact       %u\n", c.exact);
  std::printf("stress first two   %u\n", c.firstTwo);
  std::printf("stress first only  %u\n", c.firstOnly);
  std::printf("class 36 untagged  %u\n", c.untagged);
  std::printf("class 13 untagged  %u (16 phones)\n", c.class13);
  std::printf("tagged 16 fallback %u\n", c.tagged16Fallback);
  std::printf("exceptions         %u\n", c.exceptions);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: avu_cmuimport DICT TREES OUT\n");
    return 2;
  }
  std::vector<uint8_t> package;
  CmuPackageReport report;
  std::string error;
  std::string warning;
  bool ok = Corvane::Tools::CmuBuildPackageFromFiles(argv[1], argv[2], &package, &report, &error, &warning);
  if (!warning.empty()) std::fprintf(stderr, "avu_cmuimport: warning: %s\n", warning.c_str());
  if (ok || report.counts.entries != 0) PrintReport(report);
  if (!ok) {
    std::fprintf(stderr, "avu_cmuimport: %s\n", error.c_str());
    return 1;
  }
  const std::string out = argv[3];
  const std::string part = out + ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    if (!file) {
      std::fprintf(stderr, "avu_cmuimport: cannot write %s\n", part.c_str());
      return 1;
    }
  }
  if (std::rename(part.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "avu_cmuimport: cannot write %s\n", out.c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
