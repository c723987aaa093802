// The process-wide file-operation object behind the twelve file exports:
// convert, normalise, join channels, merge, measure, and the range
// operations on files and on sound data in memory. It holds no state; each
// call works only on the paths and buffers it is given, on the caller's
// thread. Results: 0 success, 1 failure.
//
// Paths: the wide forms convert to UTF-8 themselves; the 8-bit forms are
// UTF-8 already. Capacities (*outLength, *restLength, *cutLength) are in
// bytes, in and out.
//
// This build has no sound-file operations: every call fails with an ERR
// line and writes nothing.
#pragma once

#include <string>

namespace Corvane::SoundUtility {

class AvuFileImpl {
 public:
  // The process-wide object, made on first use.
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
  virtual int GetFileDetail(const std::u16string& path, int* timeLength);
  virtual int GetBinaryDetail(const std::u16string& type, const char* data, int size, int* timeLength);
  virtual int SliceFile(const std::string& src, const std::string& dst, float begin, float end);
  virtual int DeleteFile(const std::string& src, const std::string& dst, float begin, float end);
  virtual int CopyFile(const std::u16string& type, const char* data, int size, char* out, int* outLength,
                       float begin, float end);
  virtual int CutFile(const std::u16string& type, const char* data, int size, char* restOut, int* restLength,
                      char* cutOut, int* cutLength, float begin, float end);
  virtual int AppendFile(const std::u16string& type, const char* dataA, int sizeA, char* out, int* outLength,
                         const char* dataB, const int* sizeB, float position);

 private:
  static int Refuse(const char* operation);
};

}  // namespace Corvane::SoundUtility
