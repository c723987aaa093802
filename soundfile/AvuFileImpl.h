// The process-wide file-operation object behind the twelve file exports:
// convert, normalise, join channels, merge, measure, and the range
// operations on files and on sound data in memory (RangeOps.h). It holds no
// state; each call works only on the paths and buffers it is given, on the
// caller's thread, and releases everything before it returns. Results: 0
// success, 1 failure (the Do... workers: true for success).
//
// Paths: the wide forms convert to UTF-8 (the system code page); the 8-bit
// forms are UTF-8 already. Every path is made absolute against the host
// executable's folder, except the three paths of Channelfile, which are
// taken as given (relative to the process's current folder).
//
// Only regular files are read: a FIFO or a device is refused before it is
// opened, since opening a FIFO waits for a writer. A source that an
// operation refuses (no regular file, a layout or type it does not read, no
// audio behind its header) leaves one ERR line that names the file and the
// reason; a line about a destination names the destination, never the
// staged file beside it.
//
// Every operation that writes a file writes it beside the destination and
// renames it into place only when the whole operation succeeded
// (StagedFile.h): the destination may be one of the sources, and a failure
// leaves an existing destination as it was. A destination ending in ".mp3"
// goes through the process-wide MP3 encoding driver, so no two MP3 writers
// may run at the same moment anywhere in the process.
//
// Formats (the factories decide by extension and content):
//   Convertfile  from ".wav" (16 kHz 16-bit mono), ".spx", ".wov"; a 16 kHz
//                stereo WAV is refused; to ".wav", ".spx", ".wov", ".mp3"
//   MergeFile    as Convertfile, and any WAV or MP3 the outside encoder
//                turns into 16 kHz mono
//   GetFileDetail, GetBinaryDetail  ".wav" (mono or stereo), ".spx", ".wov"
//   Normalizefile  ".wav" or ".mp3" to ".wav" or ".mp3", not MP3 to MP3
//   Channelfile  two 16 kHz 16-bit mono ".wav" files to a stereo ".wav"
#pragma once

#include <memory>
#include <string>

#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

class AvuFileImpl {
 public:
  // The process-wide object, made on first use and destroyed when the
  // library unloads.
  static AvuFileImpl& Instance();

  AvuFileImpl() = default;
  virtual ~AvuFileImpl() = default;
  AvuFileImpl(const AvuFileImpl&) = delete;
  AvuFileImpl& operator=(const AvuFileImpl&) = delete;

  virtual int Convertfile(const std::u16string& src, const std::u16string& dst);
  virtual int Convertfile(const std::string& src, const std::string& dst);
  virtual int Normalizefile(const std::u16string& src, const std::u16string& dst);
  virtual int Normalizefile(const std::string& src, const std::string& dst);
  virtual int Channelfile(const std::u16string& left, const std::u16string& right, const std::u16string& dst);
  virtual int MergeFile(const std::string& first, const std::string& second, const std::string& dst);
  // *timeLength gets the duration in tenths of a second; it is left
  // untouched when the file cannot be found or opened.
  virtual int GetFileDetail(const std::u16string& path, int* timeLength);
  virtual int GetBinaryDetail(const std::u16string& type, const char* data, int size, int* timeLength);
  // Positions in tenths of a second; see RangeOps.h.
  virtual int SliceFile(const std::string& src, const std::string& dst, float begin, float end);
  virtual int DeleteFile(const std::string& src, const std::string& dst, float begin, float end);
  virtual int CopyFile(const std::u16string& type, const char* data, int size, char* out, int* outLength,
                       float begin, float end);
  virtual int CutFile(const std::u16string& type, const char* data, int size, char* restOut, int* restLength,
                      char* cutOut, int* cutLength, float begin, float end);
  virtual int AppendFile(const std::u16string& type, const char* dataA, int sizeA, char* out, int* outLength,
                         const char* dataB, const int* sizeB, float position);

  // The workers of the members above.
  bool DoConvertfile(const std::string& src, const std::string& dst);
  bool DoMergeFile(const std::string& first, const std::string& second, const std::string& dst);
  // Appends the audio of the file at `path` to `out` (opened), converting
  // the source through the outside encoder when it must; `out` gets neither
  // a header nor a close here.
  bool AppendFileTo(const std::string& path, const std::shared_ptr<SoundFileIO>& out);
  bool DoGetFileDetail(const std::u16string& path, int* timeLength);
  bool DoGetBinaryDetail(const std::u16string& type, const char* data, int size, int* timeLength);
};

}  // namespace Corvane::SoundUtility
