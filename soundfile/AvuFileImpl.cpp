/*
 * Implements the sound file operations behind one shared, stateless instance. Each public
 * operation runs its body inside Guarded, so exceptions end as result 1, and the bodies that
 * answer with a bool are mapped to 0 or 1 by ResultOf. Converting and merging read sources through
 * SoundFileIO readers, write into a staged file and commit it to the destination only after both
 * head and close succeeded. The detail calls just read a head for the duration. Range operations
 * go to RangeOps with the time unit added, and normalising and channel joining go to their own
 * modules.
 */
#include "soundfile/AvuFileImpl.h"

#include <memory>
#include <new>
#include <string>

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "soundfile/DelFileOnDestroy.h"
#include "soundfile/EncoderRunner.h"
#include "soundfile/PcmCopy.h"
#include "soundfile/RangeOps.h"
#include "soundfile/RegularFile.h"
#include "soundfile/SoundChannelfile.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/StagedFile.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

// The unit of every public range member: tenths of a second.
constexpr char kTimeDs[] = "time_ds";

// Runs one operation; an exception (memory running out while a path or a
// buffer is made) becomes the result 1 with a line, since callers are the
// exports and the instance and nothing may be thrown across them.
template <typename Body>
int Guarded(const char* operation, Body body) {
  // The body runs before Guarded returns, so the callers' lambdas may capture their arguments by
  // reference.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // Building the log line can itself throw, above all when memory has just run out. The inner
    // try drops the line rather than let a second exception escape.
    try {
      LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << operation << " - out of memory\n";
    } catch (...) {
    }
  } catch (...) {
    try {
      LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << operation << " - internal error\n";
    } catch (...) {
    }
  }
  return 1;
}

// Turns success into 0 and failure into 1, the same failure value that Guarded gives for an
// exception.
int ResultOf(bool ok) { return ok ? 0 : 1; }

}  // namespace

AvuFileImpl& AvuFileImpl::Instance() {
  // Made on first use, destroyed when the library unloads; it has no state.
  static AvuFileImpl instance;
  // The language guarantees that concurrent first calls construct the static only once.
  return instance;
}

// The path conversion is done inside the lambda, so running out of memory there is caught too.
// Converting before the Guarded call would let that exception reach the caller.
int AvuFileImpl::Convertfile(const std::u16string& src, const std::u16string& dst) {
  return Guarded("Convertfile",
                 [&] { return ResultOf(DoConvertfile(Base::WStringToString(src), Base::WStringToString(dst))); });
}

int AvuFileImpl::Convertfile(const std::string& src, const std::string& dst) {
  return Guarded("Convertfile", [&] { return ResultOf(DoConvertfile(src, dst)); });
}

// Goes through the narrow overload, which has a guard of its own. The outer guard is still needed
// for the path conversions, which run before the inner one starts.
int AvuFileImpl::Normalizefile(const std::u16string& src, const std::u16string& dst) {
  return Guarded("Normalizefile",
                 [&] { return Normalizefile(Base::WStringToString(src), Base::WStringToString(dst)); });
}

int AvuFileImpl::Normalizefile(const std::string& src, const std::string& dst) {
  return Guarded("Normalizefile", [&] {
    // The normaliser checks, converts and logs on its own, and writes its
    // result beside the destination, renaming it into place only when the
    // conversion succeeded. It is handed the destination itself: a staged
    // file of ours would be what its lines name.
    return ResultOf(SoundNormalizer::Normalizefile(src, dst));
  });
}

// SoundChannelfile already answers with an int, which is passed on unchanged instead of going
// through ResultOf.
int AvuFileImpl::Channelfile(const std::u16string& left, const std::u16string& right, const std::u16string& dst) {
  return Guarded("Channelfile", [&] { return SoundChannelfile(left, right, dst); });
}

int AvuFileImpl::MergeFile(const std::string& first, const std::string& second, const std::string& dst) {
  return Guarded("MergeFile", [&] { return ResultOf(DoMergeFile(first, second, dst)); });
}

int AvuFileImpl::GetFileDetail(const std::u16string& path, int* timeLength) {
  return Guarded("GetFileDetail", [&] { return ResultOf(DoGetFileDetail(path, timeLength)); });
}

int AvuFileImpl::GetBinaryDetail(const std::u16string& type, const char* data, int size, int* timeLength) {
  return Guarded("GetBinaryDetail", [&] { return ResultOf(DoGetBinaryDetail(type, data, size, timeLength)); });
}

// `begin` and `end` are in tenths of a second, so 15 means 1.5 seconds. RangeOps learns the unit
// from kTimeDs; passing the numbers without it would lose their scale.
int AvuFileImpl::SliceFile(const std::string& src, const std::string& dst, float begin, float end) {
  return Guarded("SliceFile", [&] { return ResultOf(RangeOps::DoSliceFile(src, dst, kTimeDs, begin, end)); });
}

int AvuFileImpl::DeleteFile(const std::string& src, const std::string& dst, float begin, float end) {
  return Guarded("DeleteFile", [&] { return ResultOf(RangeOps::DoDeleteFile(src, dst, kTimeDs, begin, end)); });
}

// Works on data in memory instead of files. The int from DoCopyFile is returned as it is, so its
// result codes must not be squeezed through ResultOf.
int AvuFileImpl::CopyFile(const std::u16string& type, const char* data, int size, char* out, int* outLength,
                          float begin, float end) {
  return Guarded("CopyFile",
                 [&] { return RangeOps::DoCopyFile(type, data, size, out, outLength, kTimeDs, begin, end); });
}

// Has two outputs, each with its own length: one pair for the rest and one for the cut part. Their
// order must match DoCutFile's, since swapped pairs have the same types and would still compile.
int AvuFileImpl::CutFile(const std::u16string& type, const char* data, int size, char* restOut, int* restLength,
                         char* cutOut, int* cutLength, float begin, float end) {
  return Guarded("CutFile", [&] {
    return RangeOps::DoCutFile(type, data, size, restOut, restLength, cutOut, cutLength, kTimeDs, begin, end);
  });
}

// `sizeB` is a pointer, unlike `sizeA`, and is handed on as such. `position` is in tenths of a
// second, like the bounds of the other range members.
int AvuFileImpl::AppendFile(const std::u16string& type, const char* dataA, int sizeA, char* out, int* outLength,
                            const char* dataB, const int* sizeB, float position) {
  return Guarded("AppendFile", [&] {
    return RangeOps::DoAppendFile(type, dataA, sizeA, out, outLength, dataB, sizeB, kTimeDs, position);
  });
}

// Steps run in a fixed order: open both ends, read the source head, copy the samples, write the
// destination head, close both, commit. A return before the commit leaves the destination path to
// the stage's clean-up and not to a half-written result.
bool AvuFileImpl::DoConvertfile(const std::string& src, const std::string& dst) {
  const std::string srcAbs = Base::MakeAbsolutePath(src);
  const std::string dstAbs = Base::MakeAbsolutePath(dst);
  if (!Base::FileExists(srcAbs)) {
    LogRefusedFile("AvuFileImpl::Convertfile", srcAbs, kNoSuchFile);
    return false;
  }
  // The factory may replace the path it is given, as AppendFileTo relies on. A separate copy keeps
  // `srcAbs` intact for the log lines, which should name the caller's file.
  std::string readPath = srcAbs;
  std::string refusal;
  const std::shared_ptr<SoundFileIO> reader = CreateSoundFileIO(0, readPath, false, &refusal);
  if (!reader) {
    LogRefusedFile("AvuFileImpl::Convertfile", srcAbs, refusal);
    return false;
  }
  // The stage is declared before the writer, so the writer's file is closed
  // before the stage removes it on a failure.
  StagedFile stage(dstAbs);
  const std::shared_ptr<SoundFileIO> writer = CreateStagedWriter("AvuFileImpl::Convertfile", dstAbs, stage);
  if (!writer) return false;
  if (!reader->Open() || !writer->Open()) return false;
  int length = 0;
  if (!reader->ReadHead(&length)) {
    LogRefusedFile("AvuFileImpl::Convertfile", srcAbs, kNoAudio);
    return false;
  }
  // Only single-channel sources are converted; a stereo file is refused here, before any samples
  // are copied.
  if (reader->_channels != 1) {
    LogStream(LOG_LVL_ERR) << "The input file is not supported!\n";
    return false;
  }
  if (CopyPcm(*reader, *writer) != PcmCopyResult::kDone) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::Convertfile - writing the destination failed: " << dstAbs << "\n";
    return false;
  }
  // Comes after the copy and receives the length that ReadHead stored.
  if (!writer->WriteHead(&length)) return false;
  // Both results are stored before the test. Writing `!reader->Close() || !writer->Close()` would
  // skip closing the writer when the reader fails.
  const bool readerClosed = reader->Close();
  const bool writerClosed = writer->Close();
  if (!readerClosed || !writerClosed) return false;
  // The writer must be closed by now, so that the staged file is complete when it takes the
  // destination's name.
  return CommitStaged("AvuFileImpl::Convertfile", dstAbs, stage);
}

// Joins two sources in argument order under one head. Both are checked before the stage is made,
// so a bad second source is found before any copying starts.
bool AvuFileImpl::DoMergeFile(const std::string& first, const std::string& second, const std::string& dst) {
  const std::string firstAbs = Base::MakeAbsolutePath(first);
  const std::string secondAbs = Base::MakeAbsolutePath(second);
  // Existence is checked for both sources before the next loop looks at their kind, so a missing
  // second file is reported ahead of a fault in the first.
  for (const std::string* source : {&firstAbs, &secondAbs}) {
    if (!Base::FileExists(*source)) {
      LogStream(LOG_LVL_ERR) << "The src file is not exist! " << *source << "\n";
      return false;
    }
  }
  // Refused before the destination is staged: reading a FIFO would wait
  // for ever, and a merge killed while it waited left its staged file.
  for (const std::string* source : {&firstAbs, &secondAbs}) {
    const std::string fault = RegularFileFault(*source);
    if (!fault.empty()) {
      LogRefusedFile("AvuFileImpl::MergeFile", *source, fault);
      return false;
    }
  }
  const std::string dstAbs = Base::MakeAbsolutePath(dst);
  StagedFile stage(dstAbs);
  // Declared after the stage so that it is destroyed first, for the same reason as in
  // DoConvertfile.
  std::shared_ptr<SoundFileIO> writer;
  // A stage that is not ready leaves the writer null, so both failures end in the single refusal
  // below.
  if (stage.IsReady()) {
    std::string path = stage.TempPath();
    writer = CreateSoundFileIO(1, path, false);
  }
  if (!writer) {
    LogStream(LOG_LVL_ERR) << "The dest file is not exist!\n";
    return false;
  }
  if (!writer->Open()) return false;
  // The second source is not touched when the first fails. Both calls write to the same open
  // writer, so the second one's samples follow the first one's.
  if (!AppendFileTo(first, writer) || !AppendFileTo(second, writer)) return false;
  int length = 0;
  // The head is written once, after both sources. Close runs even if that failed, and either
  // failure prevents the commit.
  const bool headed = writer->WriteHead(&length);
  const bool closed = writer->Close();
  if (!headed || !closed) return false;
  return CommitStaged("AvuFileImpl::MergeFile", dstAbs, stage);
}

// Copies one source's samples to the end of what `out` already holds. The writer must be open on
// entry and stays open: its head, closing and commit are left to DoMergeFile.
bool AvuFileImpl::AppendFileTo(const std::string& path, const std::shared_ptr<SoundFileIO>& out) {
  const std::string abs = Base::MakeAbsolutePath(path);
  if (!Base::FileExists(abs)) {
    LogStream(LOG_LVL_ERR) << Base::StringToWString(abs) << u" is not exist!\n";
    return false;
  }
  // A converted source lives in a temporary WAV file until this call ends.
  // Its owner is declared before the reader, so the reader is released
  // first and the file is closed when the owner deletes it.
  std::shared_ptr<Base::DelFileOnDestroy> converted;
  std::string readPath = abs;
  std::string refusal;
  // The factory may convert the source and then changes `readPath` to the temporary WAV file it
  // made.
  const std::unique_ptr<SoundFileIO> reader = CreateSoundFileIO(0, readPath, true, &refusal);
  if (!reader) {
    LogStream(LOG_LVL_ERR) << "open file faild!" << abs << ": " << refusal << "\n";
    return false;
  }
  // The comparison protects the caller's own file: only a path that the factory changed is given
  // to the deleting owner. Being set before the checks below, the owner also cleans up when one of
  // them returns early.
  if (readPath != abs) converted = std::make_shared<Base::DelFileOnDestroy>(readPath);
  if (reader->_channels != 1) {
    LogStream(LOG_LVL_ERR) << "The input file Src is not supported!\n";
    return false;
  }
  if (!out) return false;
  if (!reader->Open()) return false;
  int length = 0;
  if (!reader->ReadHead(&length)) {
    LogRefusedFile("AvuFileImpl::MergeFile", abs, kNoAudio);
    return false;
  }
  // The reader's head has been consumed by now, so only samples are appended and no second head
  // lands in the middle of the merged file.
  if (CopyPcm(*reader, *out) != PcmCopyResult::kDone) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::MergeFile - writing the destination failed while appending " << abs
                           << "\n";
    return false;
  }
  // A failed close makes the whole append fail, and with it the merge.
  return reader->Close();
}

// Reads only the head, not the samples. `*timeLength` keeps its old value on refusals up to and
// including a failed open; after that it is zeroed, then filled by ReadHead.
bool AvuFileImpl::DoGetFileDetail(const std::u16string& path, int* timeLength) {
  if (timeLength == nullptr) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::GetFileDetail - refused: no place for the duration\n";
    return false;
  }
  const std::string abs = Base::MakeAbsolutePath(Base::WStringToString(path));
  if (!Base::FileExists(abs)) {
    LogRefusedFile("AvuFileImpl::GetFileDetail", abs, kNoSuchFile);
    return false;
  }
  std::string readPath = abs;
  std::string refusal;
  const std::unique_ptr<SoundFileIO> reader = CreateSoundFileIO(0, readPath, false, &refusal);
  if (!reader) {
    LogRefusedFile("AvuFileImpl::GetFileDetail", abs, refusal);
    return false;
  }
  if (!reader->Open()) return false;
  *timeLength = 0;
  if (reader->ReadHead(timeLength)) return true;
  LogRefusedFile("AvuFileImpl::GetFileDetail", abs, kNoAudio);
  return false;
}

// The in-memory counterpart of DoGetFileDetail: `type` tells the factory the format, as there is
// no file to inspect. Here too the output is zeroed only once the reader is open, so callers
// should use it only on success.
bool AvuFileImpl::DoGetBinaryDetail(const std::u16string& type, const char* data, int size, int* timeLength) {
  if (timeLength == nullptr) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::GetBinaryDetail - refused: no place for the duration\n";
    return false;
  }
  const std::unique_ptr<SoundFileIO> reader =
      CreateBinarySoundFileIO(0, Base::WStringToString(type), reinterpret_cast<const uint8_t*>(data), size);
  if (!reader || !reader->Open()) return false;
  *timeLength = 0;
  return reader->ReadHead(timeLength);
}

}  // namespace Corvane::SoundUtility
