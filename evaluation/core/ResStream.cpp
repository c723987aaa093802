/*
 * Walks the section directories of resource packages and reads their contents through bounded
 * streams. ResOpenStream wraps a whole package in a set; ResFindSection and ResIndexSections
 * search such sets by GUID and yield streams over the sections, and the typed and block reads then
 * advance a stream's position. Bytes come through ResRead or the cache's own pages and mapping,
 * and the outcome goes to env->status. Records and blocks sit in the env's arena, so a section
 * stream has to be freed before the set opened ahead of it is closed.
 */
#include "evaluation/core/ResStream.h"

#include <cstring>
#include <new>

#include "engines/runtime/ByteReader.h"
#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

using Engines::ByteReader;

// The answers of a directory walk.
enum class Lookup : int32_t { kFound, kMissing, kReadFailed };

void SetStatus(ResEnv* env, bool ok) {
  if (env != nullptr) env->status = ok ? 1 : 0;
}

uint32_t SetBytes(uint32_t count) {
  return static_cast<uint32_t>(sizeof(ResPackageSet) + count * sizeof(ResStream));
}

// A set header with room for `count` streams behind it, in one top block.
ResPackageSet* NewSet(ResEnv* env, uint32_t count) {
  // Header and streams share one block, so ResCloseStream can give both back with a single release
  // of the same SetBytes size.
  void* memory = YatArenaAllocTop(SetBytes(count), env->arena);
  if (memory == nullptr) return nullptr;
  auto* set = new (memory) ResPackageSet{};
  set->streams = reinterpret_cast<ResStream*>(static_cast<uint8_t*>(memory) + sizeof(ResPackageSet));
  set->count = count;
  for (uint32_t i = 0; i < count; ++i) new (&set->streams[i]) ResStream{};
  return set;
}

// The sum must fit in 32 bits. ResNewStream tests that, and FindInPackage only returns sections
// that lie inside an existing stream.
void InitStream(ResStream* stream, ResCache* cache, uint32_t start, uint32_t length) {
  *stream = ResStream{};
  stream->cache = cache;
  stream->start = start;
  stream->end = start + length;
  stream->position = start;
}

// Takes `n` bytes at the position into `buffer` and moves past them; a
// range beyond the stream's end fails without moving.
bool Take(ResEnv* env, ResStream* stream, void* buffer, uint32_t n) {
  // The sum is 64-bit because a 32-bit one could wrap for a large n and pass the test.
  if (stream == nullptr || uint64_t{stream->position} + n > stream->end) {
    SetStatus(env, false);
    return false;
  }
  if (!ResRead(env, stream->cache, stream->position, buffer, n)) return false;
  stream->position += n;
  return true;
}

// The first entry with `guid` in the package that `package` spans, whose
// section lies inside that package.
Lookup FindInPackage(ResEnv* env, const ResStream& package, const YatGuid& guid, uint32_t* outStart,
                     uint32_t* outSize) {
  const uint32_t streamBytes = package.end - package.start;
  if (streamBytes < kResPackageHeadBytes) return Lookup::kMissing;
  uint8_t head[8] = {};
  if (!ResRead(env, package.cache, package.start + kResPackageLengthOffset, head, sizeof head)) {
    return Lookup::kReadFailed;
  }
  ByteReader headFields(head, sizeof head);
  const uint32_t statedLength = headFields.U32();
  const uint32_t sectionCount = headFields.U32();
  const uint64_t bound = statedLength < streamBytes ? statedLength : streamBytes;
  if (bound < kResPackageHeadBytes) return Lookup::kMissing;
  // The division drops a partial entry: with a bound of 100, (100 - 16) / 28 = 3, so a stated
  // count of 10 is walked as 3.
  const uint64_t room = (bound - kResPackageHeadBytes) / kResDirectoryEntryBytes;
  const uint64_t entries = sectionCount < room ? sectionCount : room;

  for (uint64_t i = 0; i < entries; ++i) {
    uint8_t entry[kResDirectoryEntryBytes] = {};
    const auto at = static_cast<uint32_t>(package.start + kResPackageHeadBytes + i * kResDirectoryEntryBytes);
    if (!ResRead(env, package.cache, at, entry, sizeof entry)) return Lookup::kReadFailed;
    ByteReader fields(entry, sizeof entry);
    YatGuid key{};
    key.Data1 = fields.U32();
    key.Data2 = fields.U16();
    key.Data3 = fields.U16();
    fields.Bytes(key.Data4, sizeof key.Data4);
    const uint32_t offset = fields.U32();
    const uint32_t size = fields.U32();
    // A GUID match does not end the walk by itself: when the range below fails its test, a later
    // entry with the same GUID can still be the answer.
    if (!YatGuidEqual(key, guid)) continue;
    // An entry that points outside its package is taken as absent.
    if (uint64_t{offset} + size > bound) continue;
    *outStart = package.start + offset;
    *outSize = size;
    return Lookup::kFound;
  }
  return Lookup::kMissing;
}

}  // namespace

ResStream* ResNewStream(ResEnv* env, ResCache* cache, uint32_t start, uint32_t length) {
  if (env == nullptr || uint64_t{start} + length > UINT32_MAX) return nullptr;
  void* memory = YatArenaAllocTop(sizeof(ResStream), env->arena);
  if (memory == nullptr) return nullptr;
  auto* stream = new (memory) ResStream{};
  InitStream(stream, cache, start, length);
  return stream;
}

// The release is given a size and no pointer, so the stream must still be the newest allocation at
// the top.
void ResFreeStream(ResEnv* env, ResStream* stream) {
  if (env == nullptr || stream == nullptr) return;
  YatArenaReleaseTop(sizeof(ResStream), env->arena);
}

ResPackageSet* ResOpenStream(ResEnv* env, ResCache* cache) {
  if (env == nullptr || cache == nullptr) return nullptr;
  ResPackageSet* set = NewSet(env, 1);
  if (set == nullptr) return nullptr;
  // A package length of 0 gives an empty stream; lookups in it report a missing section without
  // reading.
  InitStream(&set->streams[0], cache, 0, cache->packageLength);
  return set;
}

void ResCloseStream(ResEnv* env, ResPackageSet* set) {
  if (env == nullptr || set == nullptr) return;
  YatArenaReleaseTop(SetBytes(set->count), env->arena);
}

// Null alone does not tell an absent GUID from a failed read. A failed directory read ends the
// search at once, so later packages in the set are not tried, while a package that merely lacks
// the GUID passes the search on to the next.
ResStream* ResFindSection(ResPackageSet* set, ResEnv* env, const YatGuid& guid) {
  if (set == nullptr || env == nullptr) return nullptr;
  for (uint32_t p = 0; p < set->count; ++p) {
    uint32_t start = 0;
    uint32_t size = 0;
    switch (FindInPackage(env, set->streams[p], guid, &start, &size)) {
      case Lookup::kFound:
        return ResNewStream(env, set->streams[p].cache, start, size);
      case Lookup::kReadFailed:
        return nullptr;
      case Lookup::kMissing:
        break;
    }
  }
  return nullptr;
}

ResPackageSet* ResIndexSections(ResPackageSet* set, ResEnv* env, const YatGuid& guid) {
  if (set == nullptr || env == nullptr || set->count == 0) return nullptr;
  // One match per package: the temporary record at the arena bottom has
  // exactly that much room.
  struct Match {
    ResCache* cache;
    uint32_t start;
    uint32_t size;
  };
  const uint64_t tempBytes = uint64_t{set->count} * sizeof(Match);
  if (tempBytes > UINT32_MAX) return nullptr;
  // The matches are collected first because NewSet needs their number. They sit at the arena's
  // bottom and the result at its top, so the temporary block can be released while the result
  // stays.
  void* tempMemory = YatArenaAlloc(static_cast<uint32_t>(tempBytes), env->arena);
  if (tempMemory == nullptr) return nullptr;
  auto* matches = static_cast<Match*>(tempMemory);
  uint32_t found = 0;
  bool failed = false;
  for (uint32_t p = 0; p < set->count && !failed; ++p) {
    Match m{set->streams[p].cache, 0, 0};
    switch (FindInPackage(env, set->streams[p], guid, &m.start, &m.size)) {
      case Lookup::kFound:
        new (&matches[found++]) Match(m);
        break;
      case Lookup::kReadFailed:
        // One unreadable directory discards the matches found so far, so a caller never gets a
        // partial set.
        failed = true;
        break;
      case Lookup::kMissing:
        break;
    }
  }
  ResPackageSet* result = nullptr;
  if (!failed && found != 0) {
    result = NewSet(env, found);
    if (result != nullptr) {
      for (uint32_t i = 0; i < found; ++i) {
        InitStream(&result->streams[i], matches[i].cache, matches[i].start, matches[i].size);
      }
    }
  }
  YatArenaRelease(static_cast<uint32_t>(tempBytes), env->arena);
  return result;
}

// A returned 0 can be a real value or a failure, here and in the U16 and U32 reads; env->status
// tells them apart.
uint8_t ResReadU8(ResEnv* env, ResStream* stream) {
  uint8_t bytes[1] = {};
  if (!Take(env, stream, bytes, sizeof bytes)) return 0;
  return bytes[0];
}

uint16_t ResReadU16(ResEnv* env, ResStream* stream) {
  uint8_t bytes[2] = {};
  if (!Take(env, stream, bytes, sizeof bytes)) return 0;
  return ByteReader(bytes, sizeof bytes).U16();
}

uint32_t ResReadU32(ResEnv* env, ResStream* stream) {
  uint8_t bytes[4] = {};
  if (!Take(env, stream, bytes, sizeof bytes)) return 0;
  return ByteReader(bytes, sizeof bytes).U32();
}

bool ResReadBytes(ResEnv* env, ResStream* stream, void* buffer, uint32_t n) {
  if (buffer == nullptr && n != 0) {
    SetStatus(env, false);
    return false;
  }
  return Take(env, stream, buffer, n);
}

namespace {

// n values of `width` bytes, read and converted a chunk at a time; the
// output is written only when the whole range is in the stream.
template <typename T>
bool ReadArray(ResEnv* env, ResStream* stream, T* out, uint32_t n) {
  constexpr uint32_t kWidth = sizeof(T);
  const uint64_t total = uint64_t{n} * kWidth;
  if (stream == nullptr || (out == nullptr && n != 0) || uint64_t{stream->position} + total > stream->end) {
    SetStatus(env, false);
    return false;
  }
  constexpr uint32_t kChunkValues = 64;
  uint8_t chunk[kChunkValues * kWidth];
  // Take moves the position chunk by chunk, so a failure in a later chunk has to go back to where
  // the call began.
  const uint32_t before = stream->position;
  for (uint32_t done = 0; done < n;) {
    // 150 values are read as 64, 64 and 22.
    const uint32_t values = n - done < kChunkValues ? n - done : kChunkValues;
    if (!Take(env, stream, chunk, values * kWidth)) {
      stream->position = before;
      return false;
    }
    ByteReader fields(chunk, values * kWidth);
    for (uint32_t i = 0; i < values; ++i) {
      out[done + i] = kWidth == 2 ? static_cast<T>(fields.U16()) : static_cast<T>(fields.U32());
    }
    done += values;
  }
  // Needed for n = 0, where the loop makes no read that would set the status.
  SetStatus(env, true);
  return true;
}

}  // namespace

bool ResReadU16Array(ResEnv* env, ResStream* stream, uint16_t* out, uint32_t n) {
  return ReadArray(env, stream, out, n);
}

bool ResReadU32Array(ResEnv* env, ResStream* stream, uint32_t* out, uint32_t n) {
  return ReadArray(env, stream, out, n);
}

// Tries three sources in turn: the host's mapping, the page cache, then a copy at the arena's
// bottom. A mapping that returns null falls through to the pages, but a failed page fill ends the
// call. With n = 0 the first two are skipped and the arena path is taken.
const uint8_t* ResGetBlock(ResEnv* env, ResStream* stream, uint32_t n) {
  // The stream remembers a single block, so a second one is refused until ResReleaseBlock has run;
  // otherwise the first could not be given back.
  if (env == nullptr || stream == nullptr || stream->lastBlockKind != kResBlockNone ||
      uint64_t{stream->position} + n > stream->end) {
    SetStatus(env, false);
    return nullptr;
  }
  ResCache* cache = stream->cache;
  if (cache->pfnMap != nullptr && n != 0 && stream->position <= INT32_MAX) {
    const auto* mapped =
        static_cast<const uint8_t*>(cache->pfnMap(cache->hFile, static_cast<int32_t>(stream->position), n));
    if (mapped != nullptr) {
      stream->position += n;
      stream->lastBlock = const_cast<uint8_t*>(mapped);
      stream->lastBlockKind = kResBlockInPlace;
      cache->locked = 1;
      SetStatus(env, true);
      return mapped;
    }
  }
  const uint8_t* inPages = nullptr;
  switch (ResCachePages(cache, stream->position, n, &inPages)) {
    case ResPagesResult::kFilled:
      stream->position += n;
      stream->lastBlock = const_cast<uint8_t*>(inPages);
      stream->lastBlockKind = kResBlockInPlace;
      // While this is set ResCachePages refuses to work, so no other read can refill the slots
      // that the returned pointer looks into.
      cache->locked = 1;
      SetStatus(env, true);
      return inPages;
    case ResPagesResult::kReadFailed:
      SetStatus(env, false);
      return nullptr;
    case ResPagesResult::kNotCached:
      break;
  }
  auto* copy = static_cast<uint8_t*>(YatArenaAlloc(n, env->arena));
  if (copy == nullptr) {
    SetStatus(env, false);
    return nullptr;
  }
  if (!Take(env, stream, copy, n)) {
    YatArenaRelease(n, env->arena);
    return nullptr;
  }
  stream->lastBlock = copy;
  stream->lastBlockBytes = n;
  stream->lastBlockKind = kResBlockArena;
  return copy;
}

// Copies in every case, even from mapped memory, since the values are converted from little-endian
// bytes. The range is tested only inside ResReadU16Array, after the allocation, hence the release
// when it fails.
const uint16_t* ResGetU16Block(ResEnv* env, ResStream* stream, uint32_t n) {
  const uint64_t bytes = uint64_t{n} * 2;
  if (env == nullptr || stream == nullptr || stream->lastBlockKind != kResBlockNone || bytes > UINT32_MAX) {
    SetStatus(env, false);
    return nullptr;
  }
  auto* values = static_cast<uint16_t*>(YatArenaAlloc(static_cast<uint32_t>(bytes), env->arena));
  if (values == nullptr) {
    SetStatus(env, false);
    return nullptr;
  }
  if (!ResReadU16Array(env, stream, values, n)) {
    YatArenaRelease(static_cast<uint32_t>(bytes), env->arena);
    return nullptr;
  }
  stream->lastBlock = values;
  stream->lastBlockBytes = static_cast<uint32_t>(bytes);
  stream->lastBlockKind = kResBlockArena;
  return values;
}

// Has to run before the stream is freed, because the kind and size of the block are kept in its
// record. With no block outstanding it changes nothing.
void ResReleaseBlock(ResEnv* env, ResStream* stream) {
  if (env == nullptr || stream == nullptr) return;
  if (stream->lastBlockKind == kResBlockArena) {
    YatArenaRelease(stream->lastBlockBytes, env->arena);
  } else if (stream->lastBlockKind == kResBlockInPlace) {
    stream->cache->locked = 0;
  }
  stream->lastBlock = nullptr;
  stream->lastBlockBytes = 0;
  stream->lastBlockKind = kResBlockNone;
}

}  // namespace Corvane::Evaluation
