/*
 * Builds the input readers over one shared text source and sends position, seek, read and
 * conversion calls to the current one. Creation makes the class context first and then the readers
 * in slot order; release runs the other way round. Changing the code page carries the position
 * from the old reader to the new one, so reading goes on at the first byte not handed out. Without
 * a current reader, position calls act directly on the source.
 */
#include "textfrontend/TfeReaderSwitch.h"

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeReaderBig5.h"
#include "textfrontend/TfeReaderCp437.h"
#include "textfrontend/TfeReaderGbk.h"
#include "textfrontend/TfeReaderPhonetic.h"
#include "textfrontend/TfeReaderUtf16.h"
#include "textfrontend/TfeReaderUtf8.h"

namespace Corvane::TextFrontEnd {

namespace {

// The slot order has to match kTfeReaderCodePages, because TfeReadersCreate pairs the two by
// index.
TfeReader* MakeReader(uint32_t slot, TfeInstance* instance, TfeClassContext* classes) {
  ResEnv* env = instance->pEnv;
  switch (slot) {
    case 0:
      return TfeGbkReaderCreate(env, instance, classes, instance->pPackages);
    case 1:
      return TfeBig5ReaderCreate(env, instance, classes, instance->pPackages);
    case 2:
      return TfeCp437ReaderCreate(env, instance, classes);
    case 3:
      return TfePhoneticReaderCreate(env, instance);
    case 4:
      return TfeUtf8ReaderCreate(env, instance, classes);
    case 5:
      return TfeUtf16ReaderCreate(env, instance, classes, kTfeUtf16LittleEndian);
    default:
      return TfeUtf16ReaderCreate(env, instance, classes, kTfeUtf16BigEndian);
  }
}

TfeReader* CurrentReader(const TfeInstance* instance) { return instance->readerSwitch.current; }

}  // namespace

bool TfeReadersCreate(TfeInstance* instance) {
  ResEnv* env = instance->pEnv;
  TfeReaderSwitch* readerSwitch = &instance->readerSwitch;
  // All slots are nulled before any reader is made, so a release after a partial failure can tell
  // which exist.
  for (uint32_t i = 0; i < kTfeReaderCount; ++i) {
    instance->aReaders[i].codePage = kTfeReaderCodePages[i];
    instance->aReaders[i].reader = nullptr;
  }
  readerSwitch->codePage = kTfeReaderCodePages[0];
  readerSwitch->slotCount = kTfeReaderCount;
  readerSwitch->slots = instance->aReaders;
  readerSwitch->current = nullptr;
  readerSwitch->env = env;
  auto* classes = TfeClassContextCreate(env, instance->pPackages, &instance->pListeners);
  if (classes == nullptr) {
    return false;
  }
  instance->pCharClasses = classes;
  for (uint32_t i = 0; i < kTfeReaderCount; ++i) {
    TfeReader* reader = MakeReader(i, instance, classes);
    if (reader == nullptr) {
      // Gives back the readers made so far and the class context.
      TfeReadersRelease(instance);
      return false;
    }
    instance->aReaders[i].reader = reader;
  }
  // Slot 0 belongs to the code page stored above, so code page and reader agree from the start.
  readerSwitch->current = static_cast<TfeReader*>(instance->aReaders[0].reader);
  return true;
}

void TfeReadersRelease(TfeInstance* instance) {
  ResEnv* env = instance->pEnv;
  // Newest first, since each reader frees its record from the arena top. The decrement inside the
  // test lets the unsigned counter reach slot 0 without wrapping.
  for (uint32_t i = kTfeReaderCount; i-- > 0;) {
    auto* reader = static_cast<TfeReader*>(instance->aReaders[i].reader);
    if (reader != nullptr) {
      reader->ops->release(env, reader);
      instance->aReaders[i].reader = nullptr;
    }
  }
  instance->readerSwitch.current = nullptr;
  // The context goes after the readers, because the GBK reader still writes to it in its release.
  if (instance->pCharClasses != nullptr) {
    TfeClassContextRelease(env, static_cast<TfeClassContext*>(instance->pCharClasses));
    instance->pCharClasses = nullptr;
  }
}

uint16_t TfeReaderSwitchGetCodePage(const TfeReaderSwitch* readerSwitch) { return readerSwitch->codePage; }

bool TfeReaderSwitchSetCodePage(TfeReaderSwitch* readerSwitch, uint16_t codePage) {
  for (uint32_t i = 0; i < readerSwitch->slotCount; ++i) {
    if (readerSwitch->slots[i].codePage != codePage) {
      continue;
    }
    auto* found = static_cast<TfeReader*>(readerSwitch->slots[i].reader);
    // Selecting the page already in use skips the seek, which would throw away the reader's
    // pending character.
    if (codePage == readerSwitch->codePage && found == readerSwitch->current) {
      return true;
    }
    if (found != nullptr && readerSwitch->current != nullptr) {
      ResEnv* env = readerSwitch->env;
      // Asked before the seek, as both readers move the same source offset. If the old reader has
      // the source at 10 and holds a two-byte character, the new one starts at 8. What the old
      // reader holds is cleared by the seek when it is selected again.
      const uint32_t position = readerSwitch->current->ops->getPos(env, readerSwitch->current);
      found->ops->seek(env, found, position);
    }
    readerSwitch->codePage = codePage;
    readerSwitch->current = found;
    return true;
  }
  // An unknown code page leaves the current reader and page as they were.
  return false;
}

uint32_t TfeReaderSwitchGetPos(const TfeInstance* instance) {
  TfeReader* reader = CurrentReader(instance);
  // A reader's own position allows for bytes it holds, which the raw source offset does not.
  return reader != nullptr ? reader->ops->getPos(instance->pEnv, reader) : TfeSourceGetPos(instance);
}

void TfeReaderSwitchSeek(TfeInstance* instance, uint32_t offset) {
  TfeReader* reader = CurrentReader(instance);
  if (reader != nullptr) {
    reader->ops->seek(instance->pEnv, reader, offset);
  } else {
    TfeSourceSeek(instance, offset);
  }
}

void TfeReaderSwitchReset(TfeInstance* instance) { TfeReaderSwitchSeek(instance, 0); }

uint8_t TfeReaderSwitchReadRun(TfeInstance* instance, uint8_t* out, uint32_t* count) {
  TfeReader* reader = CurrentReader(instance);
  if (reader == nullptr) {
    *count = 0;
    return kTfeClassNone;
  }
  return reader->ops->readRun(instance->pEnv, reader, out, count);
}

void TfeReaderSwitchToInputText(TfeReaderSwitch* readerSwitch, uint8_t* text, uint16_t* inoutBytes,
                                uint32_t capacity) {
  TfeReader* reader = readerSwitch->current;
  // Without a reader the text and its length stay unchanged.
  if (reader != nullptr) {
    reader->ops->toInputText(readerSwitch->env, reader, text, inoutBytes, capacity);
  }
}

}  // namespace Corvane::TextFrontEnd
