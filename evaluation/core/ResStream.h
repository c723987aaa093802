// Streams over ranges of a resource package, the little-endian reads of a
// stream, and the lookup of sections by GUID.
//
// Package layout (little-endian; offsets from the package start):
//   0  4 bytes  version tag
//   4  4 bytes  not read
//   8  u32      package length in bytes (0: an empty package)
//  12  u32      section count N
//  16  N x 28   directory: GUID (u32, u16, u16, 8 bytes), u32 section offset
//               from the package start, u32 section size, 4 bytes not read
// A section may itself be laid out as a package.
//
// Every stream is bounded: a read that would pass its end fails. A section
// of size 0 is an empty stream, and a directory entry whose range passes
// the package (its stated length, or the stream it lies in, whichever is
// shorter) counts as missing. The directory is walked only as far as its
// entries lie inside the package.
//
// All stream records, package sets and arena copies live in the env's arena
// and are given back newest first at the same end: sets and streams from
// the top, blocks from the bottom.
#pragma once

#include <cstdint>

#include "evaluation/core/ResCache.h"
#include "evaluation/core/YatArena.h"
#include "evaluation/core/YatGuid.h"

namespace Corvane::Evaluation {

constexpr uint32_t kResPackageHeadBytes = 16;
constexpr uint32_t kResSectionCountOffset = 12;
constexpr uint32_t kResDirectoryEntryBytes = 28;

// What the last ResGetBlock of a stream handed out.
enum ResBlockKind : uint8_t {
  kResBlockNone = 0,
  // A bottom copy in the arena.
  kResBlockArena = 1,
  // A pointer into the page memory (the cache is locked) or into mapped
  // memory.
  kResBlockInPlace = 2,
};

struct ResStream {
  ResCache* cache;
  // Package offsets: [start, end), and the next byte to read.
  uint32_t start;
  uint32_t end;
  uint32_t position;
  // The last block of ResGetBlock / ResGetU16Block and its rounded size.
  void* lastBlock;
  uint32_t lastBlockBytes;
  uint8_t lastBlockKind;
};

struct ResPackageSet {
  ResStream* streams;
  uint32_t count;
};

// A stream over [start, start + length) pushed on the arena top; null when
// the arena is full or the range passes 2^32.
ResStream* ResNewStream(ResEnv* env, ResCache* cache, uint32_t start, uint32_t length);
// Gives back a stream of ResNewStream or ResFindSection (the newest top
// allocation).
void ResFreeStream(ResEnv* env, ResStream* stream);

// A set of one stream over the whole package (its stated length) on the
// arena top, or null.
ResPackageSet* ResOpenStream(ResEnv* env, ResCache* cache);
// Pops a set of ResOpenStream or ResIndexSections and its streams.
void ResCloseStream(ResEnv* env, ResPackageSet* set);

// A new stream over the first section with `guid` (packages in set order,
// entries in directory order), or null when there is none or a directory
// read fails.
ResStream* ResFindSection(ResPackageSet* set, ResEnv* env, const YatGuid& guid);
// A set of one stream per package that holds `guid` (the first such entry
// of each package), in package order; null when there is none, a directory
// read fails, or the arena is full.
ResPackageSet* ResIndexSections(ResPackageSet* set, ResEnv* env, const YatGuid& guid);

// Typed reads at the stream position. Each sets env->status; on failure it
// returns 0 (or false) and leaves the position and the output untouched.
uint8_t ResReadU8(ResEnv* env, ResStream* stream);
uint16_t ResReadU16(ResEnv* env, ResStream* stream);
uint32_t ResReadU32(ResEnv* env, ResStream* stream);
bool ResReadBytes(ResEnv* env, ResStream* stream, void* buffer, uint32_t n);
bool ResReadU16Array(ResEnv* env, ResStream* stream, uint16_t* out, uint32_t n);
bool ResReadU32Array(ResEnv* env, ResStream* stream, uint32_t* out, uint32_t n);

// A pointer to the next `n` bytes: into mapped or page memory when it can
// (the cache stays locked until ResReleaseBlock), else a bottom arena copy.
// Null on failure. One block per stream at a time.
const uint8_t* ResGetBlock(ResEnv* env, ResStream* stream, uint32_t n);
// A bottom arena block of the next `n` u16 values, converted; null on
// failure.
const uint16_t* ResGetU16Block(ResEnv* env, ResStream* stream, uint32_t n);
// Gives back the stream's last block (or unlocks the cache).
void ResReleaseBlock(ResEnv* env, ResStream* stream);

}  // namespace Corvane::Evaluation
