// Writes resource packages of the evaluation engine field by field:
//
//   0  4 bytes  version tag
//   4  4 bytes  zero
//   8  u32      package length
//  12  u32      section count N
//  16  N x 28   directory: GUID (u32 Data1, u16 Data2, u16 Data3, Data4 as
//               it is), u32 offset from the package start, u32 size, and
//               4 bytes that the engine does not read (written as 0)
//  ...          the sections, in the order they were added, back to back
//
// A section may be a nested package (AddPackage). Build() gives a
// well-formed package; Build(faults) the same package with chosen fields
// overwritten or cut, for the tests of malformed input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "evaluation/core/YatGuid.h"

namespace Corvane::Tools {

// What Build(faults) changes after laying the package out.
struct PackageFaults {
  // Written at offset 8 instead of the true length.
  std::optional<uint32_t> statedLength;
  // Written at offset 12 instead of the number of entries.
  std::optional<uint32_t> sectionCount;
  struct Entry {
    uint32_t index;
    std::optional<uint32_t> offset;
    std::optional<uint32_t> size;
  };
  // Directory entries whose offset or size is overwritten.
  std::vector<Entry> entries;
  // The bytes are cut to this many (after the other changes).
  std::optional<uint64_t> truncateTo;
};

class PackageWriter {
 public:
  // The version tag "IsV4" unless another is given.
  PackageWriter();
  explicit PackageWriter(const std::array<uint8_t, 4>& versionTag);

  // A section with these bytes; the same GUID may be added twice (a
  // malformed package).
  PackageWriter& AddSection(const Evaluation::YatGuid& guid, std::vector<uint8_t> bytes);
  // A section that is itself a package.
  PackageWriter& AddPackage(const Evaluation::YatGuid& guid, const PackageWriter& nested);

  std::vector<uint8_t> Build() const;
  std::vector<uint8_t> Build(const PackageFaults& faults) const;

  // Where section `index` starts in the built package, and how long it is.
  uint32_t SectionOffset(uint32_t index) const;
  uint32_t SectionSize(uint32_t index) const;

 private:
  struct Section {
    Evaluation::YatGuid guid;
    std::vector<uint8_t> bytes;
  };
  std::array<uint8_t, 4> _versionTag;
  std::vector<Section> _sections;
};

}  // namespace Corvane::Tools
