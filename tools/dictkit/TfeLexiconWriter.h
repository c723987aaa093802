// Writes the English lexicon section (the trie, its tail lists and the
// pronunciation records) and the exception-list section in the layout the
// front-end reads (textfrontend/english/TfeEnglishLexicon.h).
//
// Layout decisions of the writer:
// - The trie has no check field, so every node gets 27 cells of its own
//   (its word-end cell and one per letter); a node's base is the index of
//   its word-end cell.
// - A word that goes on one letter or more past its last branch is stored
//   as a one-entry tail list in its parent's cell.
// - The record flag 0x4000 (an extra skip word) is never written.
// - Identical word-end records are shared, and the next item of the record
//   area starts right after the last u16 that a word-end record's phones
//   use (the reader reads 16 bytes but decodes only the counted phones);
//   seven zero u16 pad the end of the area. Tail records keep all 8 words.
// - Flag-word and tail indices have 20 bits: a record area past 2^20 u16
//   fails the build; nothing is skipped for room.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

struct TfeLexEntry {
  // Lower-case a-z only for the lexicon; the exception list also takes
  // other bytes (don't, o'clock).
  std::string spelling;
  // Internal phone numbers (1-47, 49, 50), at most 16; empty with
  // phonesStored false.
  std::vector<uint8_t> phones;
  bool phonesStored = true;
  uint8_t stressPattern = 0;  // 0-63
  uint8_t cls = 0;            // ambiguity class: lexicon 1-142, exceptions 1-158
  uint8_t score = 0;          // 0-255
};

struct TfeLexiconStats {
  uint32_t cellCount = 0;
  uint32_t nodeCount = 0;
  uint32_t tailCount = 0;
  // u16 words of the record area, and how many word-end records were shared.
  uint32_t recordAreaWords = 0;
  uint32_t sharedRecords = 0;
  uint64_t sectionBytes = 0;
};

// The 8 u16 of a record as the lexicon reads it (class field bits 6-9,
// phone count - 1 in bits 10-13), or as the exception list reads it (class
// field bits 6-10, phone count in bits 11-14) with `exceptionLayout`.
// False when the entry cannot be stored (too many phones, a class the
// layout cannot name, a phone outside 1-64).
bool TfeEncodeLexRecord(const TfeLexEntry& entry, bool exceptionLayout, uint16_t* outWords);

// The lexicon section of `entries` (spellings unique, any order). False,
// with `error` set, when an entry cannot be stored or the record area
// passes 2^20 u16.
bool TfeBuildLexiconSection(const std::vector<TfeLexEntry>& entries, std::vector<uint8_t>* outSection,
                            TfeLexiconStats* outStats, std::string* error);

// The exception-list section of `entries`, in the given order (the reader
// takes the first entry that matches). False, with `error` set, when a
// spelling passes 255 bytes or a record cannot be stored.
bool TfeBuildExceptionSection(const std::vector<TfeLexEntry>& entries, std::vector<uint8_t>* outSection,
                              std::string* error);

}  // namespace Corvane::Tools
