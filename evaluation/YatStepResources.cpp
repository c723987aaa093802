// The scoring resources of a session: the HMM section and the grammar
// compiler's (triphone) section of the acoustic model, and the selection of
// the candidate sets in the HMM section.
#include "evaluation/YatStepBytes.h"
#include "evaluation/YatSteps.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/core/YatGuid.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatModelSet.h"

namespace Corvane::Evaluation {

namespace {

// Loads the scoring data of the acoustic model into heap blocks and selects candidate sets inside
// it. YatCreatResource drives the loading: YatInitReadResEngine brings in the HMM section, then
// YatReadHmmResource brings in the compiler section with a triphone table built from it.
// Afterwards YatGetSubRes or YatGetSubResEntry walks the tables of the HMM section and points the
// record's list into it. Those selections are not copies, so the section must be loaded before
// them and must outlive their use.
constexpr YatGuid kHmmSectionGuid = {0xD6EBF920u, 0xAFB2, 0x44B4, {0x97, 0xE3, 0x6B, 0xF8, 0x3C, 0x07, 0x26, 0x05}};
constexpr YatGuid kCompilerSectionGuid = {
    0xBC4B0B29u, 0x7714, 0x4B48, {0xA0, 0x35, 0xA4, 0x08, 0x88, 0xEF, 0x15, 0x47}};

// Section fields.
constexpr uint32_t kDetectTableField = 16;
constexpr uint32_t kCandidateTableField = 20;
constexpr uint32_t kCompilerTableField = 16;
// Candidate table fields: kind k (1-3) has its count at 12 + 4 (k - 1) and
// its records' offset at 14 + 4 (k - 1); the common table's offset at 26.
constexpr uint32_t kKindCountField = 12;
constexpr uint32_t kCommonField = 26;
// The detect table has one 16-bit entry offset for each kind k, at 12 + 2 (k - 1): 12, 14 and 16
// for kinds 1 to 3.
constexpr uint32_t kDetectKindField = 12;
constexpr uint16_t kDetectSubs = 4;

// Reads the whole section `guid` of `resource` into a heap block.
OrvuCode ReadSection(YatCore* core, const OrvuResource* resource, const YatGuid& guid, uint8_t** out,
                     uint32_t* outBytes) {
  uint32_t size = 0;
  // Without a data pointer this call only asks for the size; the second call below fills a block
  // of that size.
  OrvuCode code = qvReadResource(core, resource, &guid, nullptr, &size);
  if (code != qvORVU_OK) return code;
  if (size == 0u) return qvORVU_ERR_RESOURCE;
  uint8_t* block = static_cast<uint8_t*>(YatHeapAlloc(core, size));
  if (block == nullptr) return qvORVU_ERR_MEMORY;
  void* data = block;
  code = qvReadResource(core, resource, &guid, &data, &size);
  // The pointer is passed by address, so it is compared with the block afterwards. If it came back
  // changed, the block does not hold the section and is given up.
  if (code != qvORVU_OK || data != block) {
    YatHeapFree(core, block);
    return code != qvORVU_OK ? code : qvORVU_ERR_RESOURCE;
  }
  *out = block;
  *outBytes = size;
  return qvORVU_OK;
}

// Checks `count` candidate-set records at `records` against the common
// table at `common` (all offsets inside the section of `size` bytes).
bool CandidateSetsValid(const uint8_t* section, uint32_t size, uint64_t records, uint32_t count, uint64_t common) {
  for (uint32_t r = 0; r < count; ++r) {
    // A record has its number of codes at byte 2 and their offset in the common table at byte 4.
    // With offset 10 and 3 codes, the codes lie at common + 10, 12 and 14.
    const uint64_t at = records + static_cast<uint64_t>(r) * kYatCandidateSetBytes;
    uint16_t n = 0;
    uint16_t offset = 0;
    if (!YatStepRead16(section, size, at + 2u, &n) || !YatStepRead16(section, size, at + 4u, &offset)) return false;
    // The offset must be even because BindCandidates turns the common table into an array of
    // 16-bit codes, where an odd offset would fall between two elements.
    if (n > kYatMaxCandidates || (offset & 1u) != 0u) return false;
    for (uint32_t c = 0; c < n; ++c) {
      uint16_t code = 0;
      if (!YatStepRead16(section, size, common + offset + 2u * static_cast<uint64_t>(c), &code)) return false;
      if (code > kYatMaxCandidateCode) return false;
    }
  }
  return true;
}

}  // namespace

OrvuCode YatInitReadResEngine(YatCore* core, const OrvuResource* resource, YatHmmResRecord* record) {
  if (core == nullptr || resource == nullptr || record == nullptr) return qvORVU_ERR_ARGUMENT;
  uint8_t* section = nullptr;
  uint32_t bytes = 0;
  // The record is rewritten only after a successful read, so a failure leaves it as it was. An
  // earlier section pointer is overwritten without being freed, which is why YatCreatResource
  // calls this only while that pointer is null.
  const OrvuCode code = ReadSection(core, resource, kHmmSectionGuid, &section, &bytes);
  if (code != qvORVU_OK) return code;
  *record = YatHmmResRecord{};
  record->core = core;
  record->section = section;
  record->sectionBytes = bytes;
  record->acousticRes = resource;
  return qvORVU_OK;
}

// Needs the acoustic resource and, when no model set is loaded yet, the front-end section image in
// the session. The compiler and triphone fields are set together at the very end, so a failed call
// leaves those fields unchanged.
OrvuCode YatReadHmmResource(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(session->pInstance);
  uint8_t* section = nullptr;
  uint32_t bytes = 0;
  OrvuCode code = ReadSection(core, session->pAcousticRes, kCompilerSectionGuid, &section, &bytes);
  if (code != qvORVU_OK) {
    YatLog(core, "ERROR:\tYatReadHmmResource::qvReadResource Return Error\n");
    return code;
  }
  uint32_t tableOffset = 0;
  if (!YatStepRead32(section, bytes, kCompilerTableField, &tableOffset) || tableOffset >= bytes) {
    YatHeapFree(core, section);
    return qvORVU_ERR_RESOURCE;
  }
  // The replacement scores read the triphone table through a validated
  // copy that goes with the session's model set.
  if (session->pModels == nullptr) {
    // The model set must come before the triphone table, which is loaded with its modelCount. When
    // the session already has one, it is kept and `code` is still qvORVU_OK from reading the
    // section.
    code = YatModelSetLoad(core, session->pFrontSection, session->nFrontSectionBytes, &session->pModels);
  }
  YatTriphoneTable* table = nullptr;
  if (code == qvORVU_OK) {
    table = static_cast<YatTriphoneTable*>(YatHeapAlloc(core, sizeof(YatTriphoneTable)));
    code = table != nullptr ? YatTriphoneTableLoad(core, section, bytes, session->pModels->modelCount, table)
                            : qvORVU_ERR_MEMORY;
  }
  if (code != qvORVU_OK) {
    YatHeapFree(core, table);
    YatHeapFree(core, section);
    return code;
  }
  session->pCompilerSection = section;
  session->nCompilerSectionBytes = bytes;
  // This points into the section block, so it is valid only as long as pCompilerSection is.
  session->pCompilerTable = section + tableOffset;
  session->pTriphones = table;
  return qvORVU_OK;
}

// Can be called again at any time: each half is loaded only while its pointer is null. If the
// second half fails, the first one stays and a retry goes straight to the second.
OrvuCode YatCreatResource(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(session->pInstance);
  if (session->hmm.section == nullptr) {
    const OrvuCode code = YatInitReadResEngine(core, session->pAcousticRes, &session->hmm);
    if (code != qvORVU_OK) {
      YatLog(core, "ERROR:\tYatCreatResource::YatInitReadResEngine Return Error\n");
      return code;
    }
  }
  if (session->pCompilerSection == nullptr) {
    const OrvuCode code = YatReadHmmResource(session);
    if (code != qvORVU_OK) {
      YatLog(core, "ERROR:\tYatCreatResource::YatReadHmmResource Return Error\n");
      return code;
    }
  }
  return qvORVU_OK;
}

// Selects the candidate sets of one kind. The record's list fields change only after every check
// has passed, so a failed call keeps the earlier selection.
OrvuCode YatGetSubRes(YatHmmResRecord* record, uint16_t kind) {
  if (record == nullptr || kind < 1u || kind > 3u) return qvORVU_ERR_ARGUMENT;
  if (record->section == nullptr) return qvORVU_ERR_STATE;
  const uint8_t* section = record->section;
  const uint32_t size = record->sectionBytes;
  uint32_t table = 0;
  uint16_t count = 0;
  uint16_t listOffset = 0;
  uint16_t commonOffset = 0;
  // For kind 2 this gives 12 + 4 = 16, so the count is read at table + 16 and the list offset at
  // table + 18.
  const uint64_t field = static_cast<uint64_t>(kKindCountField) + 4u * (kind - 1u);
  if (!YatStepRead32(section, size, kCandidateTableField, &table) ||
      !YatStepRead16(section, size, static_cast<uint64_t>(table) + field, &count) ||
      !YatStepRead16(section, size, static_cast<uint64_t>(table) + field + 2u, &listOffset) ||
      !YatStepRead16(section, size, static_cast<uint64_t>(table) + kCommonField, &commonOffset)) {
    return qvORVU_ERR_RESOURCE;
  }
  const uint64_t records = static_cast<uint64_t>(table) + listOffset;
  const uint64_t recordBytes = static_cast<uint64_t>(count) * kYatCandidateSetBytes;
  const uint64_t common = static_cast<uint64_t>(table) + commonOffset;
  // The sums are 64-bit and cannot wrap before they are compared. A common table that starts
  // exactly at the section's end passes here, but then only sets without codes pass the next
  // check.
  if (records + recordBytes > size || common > size) return qvORVU_ERR_RESOURCE;
  if (!CandidateSetsValid(section, size, records, count, common)) return qvORVU_ERR_RESOURCE;
  record->list = section + records;
  record->listBytes = static_cast<uint32_t>(recordBytes);
  record->listCount = count;
  record->commonTable = section + common;
  // This runs to the end of the section, so it is an upper bound for reads and not the table's own
  // length.
  record->commonTableBytes = static_cast<uint32_t>(size - common);
  return qvORVU_OK;
}

// Follows a chain of offsets, each counted from the start of the detect table. For kind 2 and sub
// 3 the entry is at table + 14, the list offset at table + entry + 6 and the count at table +
// listOffset, with the records right behind the count.
OrvuCode YatGetSubResEntry(uint16_t kind, YatHmmResRecord* record, uint16_t sub) {
  if (record == nullptr || kind < 1u || kind > 3u || sub >= kDetectSubs) return qvORVU_ERR_ARGUMENT;
  if (record->section == nullptr) return qvORVU_ERR_STATE;
  const uint8_t* section = record->section;
  const uint32_t size = record->sectionBytes;
  uint32_t table = 0;
  uint16_t entry = 0;
  uint16_t listOffset = 0;
  uint16_t count = 0;
  // This 64-bit zero makes the offset sums below 64-bit, so large 32-bit table offsets do not wrap
  // before the bounds check.
  const uint64_t d = 0;
  if (!YatStepRead32(section, size, kDetectTableField, &table) ||
      !YatStepRead16(section, size, d + table + kDetectKindField + 2u * (kind - 1u), &entry) ||
      !YatStepRead16(section, size, d + table + entry + 2u * sub, &listOffset) ||
      !YatStepRead16(section, size, d + table + listOffset, &count)) {
    return qvORVU_ERR_RESOURCE;
  }
  const uint64_t records = static_cast<uint64_t>(table) + listOffset + 2u;
  const uint64_t recordBytes = static_cast<uint64_t>(count) * kYatCandidateSetBytes;
  if (records + recordBytes > size) return qvORVU_ERR_RESOURCE;
  // Only the list changes; the common table stays as an earlier YatGetSubRes left it.
  record->list = section + records;
  record->listBytes = static_cast<uint32_t>(recordBytes);
  record->listCount = count;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
