#include "soundfile/AvuFileImpl.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

AvuFileImpl& AvuFileImpl::Instance() {
  // Made on first use, destroyed when the library unloads; it has no state.
  static AvuFileImpl instance;
  return instance;
}

int AvuFileImpl::Refuse(const char* operation) {
  Base::LogStream(Base::LOG_LVL_ERR) << "AvuFileImpl::" << operation
                                     << " - no sound-file operations in this build";
  return 1;
}

int AvuFileImpl::Convertfile(const std::u16string&, const std::u16string&) { return Refuse("Convertfile"); }
int AvuFileImpl::Convertfile(const std::string&, const std::string&) { return Refuse("Convertfile"); }
int AvuFileImpl::Normalizefile(const std::u16string&, const std::u16string&) { return Refuse("Normalizefile"); }
int AvuFileImpl::Normalizefile(const std::string&, const std::string&) { return Refuse("Normalizefile"); }

int AvuFileImpl::Channelfile(const std::u16string&, const std::u16string&, const std::u16string&) {
  return Refuse("Channelfile");
}

int AvuFileImpl::MergeFile(const std::string&, const std::string&, const std::string&) {
  return Refuse("MergeFile");
}

int AvuFileImpl::GetFileDetail(const std::u16string&, int*) { return Refuse("GetFileDetail"); }

int AvuFileImpl::GetBinaryDetail(const std::u16string&, const char*, int, int*) {
  return Refuse("GetBinaryDetail");
}

int AvuFileImpl::SliceFile(const std::string&, const std::string&, float, float) { return Refuse("SliceFile"); }
int AvuFileImpl::DeleteFile(const std::string&, const std::string&, float, float) { return Refuse("DeleteFile"); }

int AvuFileImpl::CopyFile(const std::u16string&, const char*, int, char*, int*, float, float) {
  return Refuse("CopyFile");
}

int AvuFileImpl::CutFile(const std::u16string&, const char*, int, char*, int*, char*, int*, float, float) {
  return Refuse("CutFile");
}

int AvuFileImpl::AppendFile(const std::u16string&, const char*, int, char*, int*, const char*, const int*, float) {
  return Refuse("AppendFile");
}

}  // namespace Corvane::SoundUtility
