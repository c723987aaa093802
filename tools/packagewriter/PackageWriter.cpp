/*
 * Turns an ordered list of GUID-tagged byte sections into one contiguous package. Nothing is laid
 * out while sections are added: Build() works out the offsets from the list as it then stands, so
 * a later addition moves the start of the sections before it too. The faulty variant runs the
 * plain build first and then patches or cuts the finished bytes.
 */
#include "tools/packagewriter/PackageWriter.h"

#include "engines/runtime/ByteWriter.h"
#include "evaluation/core/ResStream.h"

namespace Corvane::Tools {

namespace {

using Engines::ByteWriter;
using Evaluation::kResDirectoryEntryBytes;
using Evaluation::kResPackageHeadBytes;

void PutU16(ByteWriter& w, uint16_t v) {
  w.U8(static_cast<uint8_t>(v));
  w.U8(static_cast<uint8_t>(v >> 8));
}

// A field that would run past the end is skipped silently, so a patch never grows the package.
void PutU32At(std::vector<uint8_t>& bytes, uint64_t at, uint32_t v) {
  if (at + 4 > bytes.size()) return;
  ByteWriter w(bytes.data() + at, 4);
  w.U32(v);
}

}  // namespace

PackageWriter::PackageWriter() : _versionTag{{'I', 's', 'V', '4'}} {}

PackageWriter::PackageWriter(const std::array<uint8_t, 4>& versionTag) : _versionTag(versionTag) {}

PackageWriter& PackageWriter::AddSection(const Evaluation::YatGuid& guid, std::vector<uint8_t> bytes) {
  _sections.push_back(Section{guid, std::move(bytes)});
  return *this;
}

PackageWriter& PackageWriter::AddPackage(const Evaluation::YatGuid& guid, const PackageWriter& nested) {
  // The nested package is built here and now; sections added to it later do not appear in this
  // one.
  return AddSection(guid, nested.Build());
}

uint32_t PackageWriter::SectionOffset(uint32_t index) const {
  // Two sections of 10 and 6 bytes start at 16 + 2 * 28 = 72 and at 82. Index 2 gives 88, the end
  // of the package, which Build() takes as the total length.
  uint64_t offset = kResPackageHeadBytes + uint64_t{kResDirectoryEntryBytes} * _sections.size();
  for (uint32_t i = 0; i < index && i < _sections.size(); ++i) offset += _sections[i].bytes.size();
  return static_cast<uint32_t>(offset);
}

uint32_t PackageWriter::SectionSize(uint32_t index) const {
  return index < _sections.size() ? static_cast<uint32_t>(_sections[index].bytes.size()) : 0;
}

std::vector<uint8_t> PackageWriter::Build() const {
  const auto count = static_cast<uint32_t>(_sections.size());
  const uint32_t total = SectionOffset(count);
  std::vector<uint8_t> bytes(total);
  ByteWriter w(bytes.data(), bytes.size());
  w.Bytes(_versionTag.data(), _versionTag.size());
  w.U32(0);
  w.U32(total);
  w.U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Evaluation::YatGuid& g = _sections[i].guid;
    w.U32(g.Data1);
    PutU16(w, g.Data2);
    PutU16(w, g.Data3);
    w.Bytes(g.Data4, sizeof g.Data4);
    w.U32(SectionOffset(i));
    w.U32(SectionSize(i));
    // The entry's last four bytes are not read by the engine; written as 0.
    w.U32(0);
  }
  // Must follow the order and the lack of padding that SectionOffset() assumes, or the directory
  // would point at the wrong bytes.
  for (const Section& s : _sections) w.Bytes(s.bytes.data(), s.bytes.size());
  return bytes;
}

std::vector<uint8_t> PackageWriter::Build(const PackageFaults& faults) const {
  std::vector<uint8_t> bytes = Build();
  if (faults.statedLength) PutU32At(bytes, 8, *faults.statedLength);
  if (faults.sectionCount) PutU32At(bytes, 12, *faults.sectionCount);
  for (const PackageFaults::Entry& e : faults.entries) {
    // For index 1 the entry starts at 16 + 28 = 44, its offset field at 60 and its size field at
    // 64.
    const uint64_t entry = kResPackageHeadBytes + uint64_t{kResDirectoryEntryBytes} * e.index;
    if (e.offset) PutU32At(bytes, entry + 16, *e.offset);
    if (e.size) PutU32At(bytes, entry + 20, *e.size);
  }
  if (faults.truncateTo && *faults.truncateTo < bytes.size()) bytes.resize(*faults.truncateTo);
  return bytes;
}

}  // namespace Corvane::Tools
