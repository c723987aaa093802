/*
 * Converts between the 27 trained models in memory and one package of bytes, on disk or in a
 * vector. Writing goes through LtsTreesSections, which fixes the order and pairs each model with
 * its GUID, and PackageWriter lays out the result. Reading parses the directory directly and
 * matches entries by GUID, so their order in the file does not matter. The file functions wrap the
 * byte functions, and the readers fill their output only on success.
 */
#include "tools/cmulex/LtsTreesFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "textfrontend/english/TfeEnglishGuids.h"
#include "tools/packagewriter/PackageWriter.h"

namespace Corvane::Tools {

namespace {

using Evaluation::YatGuid;

// The parser uses the head's package length at byte 8 and section count at byte 12. A directory
// entry holds a GUID in 16 bytes, then the section's offset and size; its last four bytes are not
// read.
constexpr uint32_t kHeadBytes = 16;
constexpr uint32_t kEntryBytes = 28;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The first three GUID fields are stored little-endian and are compared as numbers; the last eight
// bytes are compared as they stand. The caller makes sure that 16 bytes are present from at.
bool SameGuid(const YatGuid& a, const std::vector<uint8_t>& b, size_t at) {
  if (a.Data1 != U32(b, at)) return false;
  if (a.Data2 != (uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8)) return false;
  if (a.Data3 != (uint32_t(b[at + 6]) | uint32_t(b[at + 7]) << 8)) return false;
  return std::memcmp(a.Data4, &b[at + 8], 8) == 0;
}

// Indices 0-25 are the letters a-z and 26 is the stress model, the numbering that every loop here
// shares.
const YatGuid& GuidOf(uint32_t index) {
  return index < 26 ? TextFrontEnd::kTfeLetterModelGuids[index] : TextFrontEnd::kTfeStressModelGuid;
}

std::string NameOf(uint32_t index) {
  return index < 26 ? std::string("letter model ") + char('a' + index) : std::string("stress model");
}

}  // namespace

std::vector<LtsTreeSection> LtsTreesSections(const LtsTrees& trees) {
  std::vector<LtsTreeSection> sections;
  for (uint32_t i = 0; i < kLtsTreesSectionCount; ++i) {
    sections.push_back({GuidOf(i), i < 26 ? trees.letters[i] : trees.stress});
  }
  return sections;
}

std::vector<uint8_t> WriteLtsTreesFile(const LtsTrees& trees) {
  PackageWriter writer;
  // The sections are copies made for this loop, so their bytes can be moved out without touching
  // trees.
  for (LtsTreeSection& s : LtsTreesSections(trees)) writer.AddSection(s.guid, std::move(s.bytes));
  return writer.Build();
}

bool ReadLtsTreesFile(const std::vector<uint8_t>& bytes, LtsTrees* outTrees, std::string* outError) {
  auto fail = [&](const std::string& message) {
    if (outError != nullptr) *outError = message;
    return false;
  };
  if (bytes.size() < kHeadBytes) return fail("too short for a package head");
  // Held in 64 bits so that the products and sums below cannot wrap: a count near 2^32 times 28
  // would not fit in 32 bits and could pass the check.
  const uint64_t length = U32(bytes, 8);
  const uint64_t count = U32(bytes, 12);
  // Bytes after the stated length are allowed and ignored; the later bounds are taken against
  // length, not the vector's size.
  if (length > bytes.size()) return fail("the stated length passes the file");
  if (kHeadBytes + count * kEntryBytes > length) return fail("the directory passes the package");
  LtsTrees trees;
  bool found[kLtsTreesSectionCount] = {};
  for (uint64_t e = 0; e < count; ++e) {
    const size_t at = kHeadBytes + size_t(e) * kEntryBytes;
    const uint64_t offset = U32(bytes, at + 16);
    const uint64_t size = U32(bytes, at + 20);
    if (offset + size > length) return fail("a section passes the package");
    for (uint32_t i = 0; i < kLtsTreesSectionCount; ++i) {
      // An entry whose GUID matches none of the 27 is passed over, though its bounds have been
      // checked.
      if (!SameGuid(GuidOf(i), bytes, at)) continue;
      if (found[i]) return fail("the " + NameOf(i) + " is given twice");
      found[i] = true;
      std::vector<uint8_t> section(bytes.begin() + offset, bytes.begin() + offset + size);
      (i < 26 ? trees.letters[i] : trees.stress) = std::move(section);
    }
  }
  // Reports the first gap in a-z, stress order; index 2 gives "the letter model c is missing".
  for (uint32_t i = 0; i < kLtsTreesSectionCount; ++i) {
    if (!found[i]) return fail("the " + NameOf(i) + " is missing");
  }
  *outTrees = std::move(trees);
  return true;
}

bool LoadLtsTreesFile(const std::string& path, LtsTrees* outTrees, std::string* outError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (outError != nullptr) *outError = "cannot read " + path;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadLtsTreesFile(bytes, outTrees, outError);
}

bool SaveLtsTreesFile(const std::string& path, const LtsTrees& trees, std::string* outError) {
  const std::vector<uint8_t> bytes = WriteLtsTreesFile(trees);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so it comes before the test. A failed open or write
  // leaves the stream in a failed state too, and this one test catches them all.
  out.close();
  if (!out) {
    if (outError != nullptr) *outError = "cannot write " + path;
    return false;
  }
  return true;
}

// Passing through LtsTrees puts the sections in the fixed order and drops foreign ones, whatever
// the file's directory looked like.
bool LoadLtsTreeSections(const std::string& path, std::vector<LtsTreeSection>* outSections, std::string* outError) {
  LtsTrees trees;
  if (!LoadLtsTreesFile(path, &trees, outError)) return false;
  *outSections = LtsTreesSections(trees);
  return true;
}

}  // namespace Corvane::Tools
