#include "soundfile/Mp3FileIO.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

// The whole configuration of the encoder: entry 0 is the program-name slot,
// which the option parser skips; "-h" asks for quality 2.
constexpr int kOptionCount = 2;
const char* const kOptionVector[kOptionCount] = {"", "-h"};

}  // namespace

Mp3FileIO::Mp3FileIO(const std::string& fileName, int mode) : SoundFileIO(fileName, mode) {
  _lame = lame_init();
  if (_lame == nullptr) {
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO fatal error during initialization!";
    return;
  }
  _encoder.reset(new (std::nothrow) Mp3Encoder(_lame));
  if (!_encoder) {
    lame_close(_lame);
    _lame = nullptr;
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO fatal error during initialization!";
    return;
  }
  if (lame_encoder_initial(_encoder.get(), kOptionCount, kOptionVector) != 0) {
    // The object is made all the same; the library refuses to encode with
    // parameters it did not accept, so WriteData and Close answer false.
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO fatal error during lame_encoder_initial!";
  }
}

Mp3FileIO::~Mp3FileIO() {
  // No flush here: only Close completes a file.
  if (_lame != nullptr) lame_close(_lame);
  _lame = nullptr;
  if (_pFile != nullptr) std::fclose(_pFile);
  _pFile = nullptr;
}

void Mp3FileIO::ReleaseEncoder() {
  if (_encoder) lame_encoder_end(_encoder.get());
  _encoder.reset();
  if (_lame != nullptr) lame_close(_lame);
  _lame = nullptr;
}

bool Mp3FileIO::Open() {
  _opened = false;
  // Opening for writing truncates the file, so an object that was made for
  // anything but writing must not do it.
  if (_mode != 1) return false;
  _pFile = OpenWriteFile();
  if (_pFile == nullptr) {
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO Open output file failure(fp==NULL)!";
    return false;
  }
  _opened = true;
  return true;
}

bool Mp3FileIO::Close() {
  _opened = false;
  if (_lame == nullptr) {
    if (_pFile == nullptr) return false;
    std::fclose(_pFile);
    _pFile = nullptr;
    return false;
  }
  if (_pFile == nullptr) {
    // Open failed or never ran: there is nothing to flush into.
    ReleaseEncoder();
    return false;
  }

  bool ok = true;
  if (lame_encoder_runing_last(_encoder.get(), _pFile) != 0) {
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO lame_encoder_runing_last failure!";
    ok = false;
  }
  lame_encoder_end(_encoder.get());
  _encoder.reset();
  const int closeCode = lame_close(_lame);
  _lame = nullptr;
  if (closeCode != 0) {
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO lame_encoder_end failure!";
    ok = false;
  }
  // The stream's buffer reaches the disk only here; a failure means the
  // file lacks its last frames.
  const int fileCode = std::fclose(_pFile);
  _pFile = nullptr;
  if (fileCode != 0) {
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Close - closing the output file failed: " << _fileName;
    ok = false;
  }
  return ok;
}

bool Mp3FileIO::ReadHead(int* /*timeLen*/) { return true; }

bool Mp3FileIO::WriteHead(int* timeLen) {
  if (!_opened || _mode != 1 || timeLen == nullptr) return false;
  const uint64_t tenths = (_samplesWritten + kSamplesPerTenth - 1) / kSamplesPerTenth;
  *timeLen = tenths > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(tenths);
  return true;
}

bool Mp3FileIO::ReadData(uint8_t* /*buffer*/, int* /*len*/) { return true; }

bool Mp3FileIO::ReadDataEx(uint8_t* /*buffer*/, int* /*len*/, float* /*progress*/) { return true; }

bool Mp3FileIO::WriteData(const uint8_t* data, int len) {
  if (!_opened || _mode != 1 || _lame == nullptr || !_encoder) return false;
  if (len < 0 || (data == nullptr && len > 0)) return false;

  const uint8_t* pcm = data;
  size_t bytes = static_cast<size_t>(len);
  if (_hasCarry && len > 0) {
    try {
      _joined.resize(bytes + 1);
    } catch (const std::bad_alloc&) {
      LogStream(LOG_LVL_ERR) << "Mp3FileIO::WriteData - out of memory";
      return false;
    }
    _joined[0] = _carryByte;
    std::memcpy(_joined.data() + 1, data, bytes);
    pcm = _joined.data();
    bytes += 1;
  }
  const size_t samples = bytes / 2;

  lame_encoder_set_samples_read(_encoder.get(), 0);
  lame_set_num_samples(_lame, static_cast<unsigned long>(samples));
  const int r = lame_encoder_runing(_encoder.get(), pcm, _pFile);
  if (r != 0) {
    LogStream(LOG_LVL_ERR) << "Mp3FileIO::Mp3FileIO lame_encoder_runing failure! nRet=" << r;
    return false;
  }
  _samplesWritten += samples;
  if (bytes % 2 != 0) {
    _carryByte = pcm[bytes - 1];
    _hasCarry = true;
  } else if (len > 0) {
    _hasCarry = false;
  }
  return true;
}

bool Mp3FileIO::SetRange(float /*begin*/, float /*end*/) { return true; }

bool Mp3FileIO::BuildBinary(const uint8_t* /*data*/, int /*len*/, uint8_t* /*out*/, int* /*outLen*/) {
  return true;
}

}  // namespace Corvane::SoundUtility
