// The 29 exports as a host calls them: handles, buffers and lengths, null
// pointers, and what each export hands on and back.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FakeComponents.h"
#include "TestExportComponents.h"
#include "api/InstanceRegistry.h"
#include "avuKit.h"

using namespace avutest;

namespace {

// Calls the C exports the way a host does and checks results, handles, buffers and lengths. The
// fixture installs fakes as the components for new instances, creates a handle through the export
// itself, and on teardown destroys the handle before taking the fakes out again. Handle checks run
// over one shared table of calls, so every listed export gets the same bad handles. Failures are
// expected to come back as 1, apart from create and destroy, which answer 0 even then.
class ExportsTest : public ::testing::Test {
 protected:
  ExportsTest() : fakes(std::make_shared<FakeComponents>()) {
    SetExportComponents(fakes);
    EXPECT_EQ(avuCreateInstance(&handle), 0);
    EXPECT_NE(handle, nullptr);
  }
  ~ExportsTest() override {
    // Harmless in tests that have already destroyed the instance, because destroying a stale
    // handle does nothing.
    avuDestoryInstance(&handle);
    SetExportComponents(nullptr);
  }

  std::shared_ptr<FakeComponents> fakes;
  void* handle = nullptr;
};

// The 16 exports that take a handle, each with arguments that are otherwise valid.
std::vector<std::pair<const char*, std::function<int(void*)>>> HandleExports() {
  // Static because the lambdas are called after this function has returned; a local buffer would
  // be gone by then.
  static char data[64] = {};
  static int length = 0;
  return {
      {"avuSetParam", [](void* h) { return avuSetParam(h, u"wave_num", u"100"); }},
      {"avuGetParam",
       [](void* h) {
         char16_t buffer[16] = {};
         int n = 16;
         return avuGetParam(h, u"wave_num", buffer, &n);
       }},
      {"avuStop", [](void* h) { return avuStop(h); }},
      {"avuPause", [](void* h) { return avuPause(h); }},
      {"avuContinue", [](void* h) { return avuContinue(h); }},
      {"avuPlay", [](void* h) { return avuPlay(h, u"a.wav", 0, 0, nullptr); }},
      {"avuPlayA", [](void* h) { return avuPlayA(h, u"l.wav", u"r.wav", 0, 0, nullptr); }},
      {"avuPlayBinary", [](void* h) { return avuPlayBinary(h, u".wav", data, 64, 0, 0, nullptr); }},
      {"avuPlayData", [](void* h) { return avuPlayData(h, data, 64, nullptr); }},
      {"avuRecord", [](void* h) { return avuRecord(h, u"r.wav", 30, nullptr); }},
      {"avuScanfile", [](void* h) { return avuScanfile(h, u"a.wav", &length, nullptr); }},
      {"avuScanfileA", [](void* h) { return avuScanfileA(h, u"l.wav", u"r.wav", &length, nullptr); }},
      {"avuScanfileBinary", [](void* h) { return avuScanfileBinary(h, u".wav", data, 64, nullptr); }},
      {"avuAudiocheck", [](void* h) { return avuAudiocheck(h, u"a.wav", &length, nullptr); }},
  };
}

// Linux lists one directory entry for each thread of the process in /proc/self/task. Names
// starting with a dot are "." and "..", which are not threads. The result is 0 when the directory
// cannot be opened.
size_t ThreadCount() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(ExportsCreate, ReturnsZeroEvenWhenTheHandleIsNull) {
  auto fakes = std::make_shared<FakeComponents>();
  fakes->speexFails = true;
  SetExportComponents(fakes);
  // A non-null start value proves that a failed creation writes null into the handle instead of
  // leaving it alone. The caller has to look at the handle, as the result is 0 either way.
  void* handle = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(avuCreateInstance(&handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(avuCreateInstance(nullptr), 0);
  EXPECT_EQ(avuDestoryInstance(nullptr), 0);
  EXPECT_EQ(avuDestoryInstance(&handle), 0);
  SetExportComponents(nullptr);
}

TEST_F(ExportsTest, DestroyLeavesTheCallersHandleAndMakesItStale) {
  // Destroying through a copy shows that the export does not null the pointer it is given, so a
  // host can still hold and pass the old value.
  void* copy = handle;
  EXPECT_EQ(avuDestoryInstance(&copy), 0);
  EXPECT_EQ(copy, handle);
  EXPECT_EQ(avuDestoryInstance(&copy), 0);  // a second time: nothing happens
  for (const auto& [name, call] : HandleExports()) EXPECT_EQ(call(handle), 1) << name << " on a stale handle";
}

TEST_F(ExportsTest, NullAndUnknownHandlesAnswerOne) {
  // The three values are null, an arbitrary number and the address of a real object that is not an
  // instance. A handle has to be looked up before it is used: dereferencing 0x1234 would crash the
  // test.
  for (void* bad : {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234), static_cast<void*>(&handle)}) {
    for (const auto& [name, call] : HandleExports()) EXPECT_EQ(call(bad), 1) << name;
  }
  void* unknown = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(avuDestoryInstance(&unknown), 0);
}

TEST_F(ExportsTest, IdleInstanceStopPauseContinue) {
  EXPECT_EQ(avuStop(handle), 1);
  EXPECT_EQ(avuPause(handle), 1);
  EXPECT_EQ(avuContinue(handle), 1);
}

TEST_F(ExportsTest, GetParamCapacityRules) {
  char16_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The length carries the capacity in and the size of the answer out, both without a NUL. The
  // fourth unit, still "#", shows where writing stopped.
  int length = 10;
  EXPECT_EQ(avuGetParam(handle, u"wave_num", buffer, &length), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::u16string(buffer, 4), u"100#");  // no NUL written

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The answer "100" needs 3 units and there is room for 2. The call returns 1 and reports 3, and
  // the buffer stays untouched instead of receiving a cut-off text.
  length = 2;
  EXPECT_EQ(avuGetParam(handle, u"wave_num", buffer, &length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::u16string(buffer, 3), u"###");

  length = 3;  // exactly enough
  EXPECT_EQ(avuGetParam(handle, u"wave_num", buffer, &length), 0);
  EXPECT_EQ(length, 3);

  // A size query: no buffer, no room.
  length = 0;
  EXPECT_EQ(avuGetParam(handle, u"wave_num", nullptr, &length), 1);
  EXPECT_EQ(length, 3);

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  length = 10;
  // An unknown key has no size to report, so the length is left as it was, unlike the case of a
  // buffer that is too small.
  EXPECT_EQ(avuGetParam(handle, u"no_such_key", buffer, &length), 1);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(buffer[0], u'#');

  const struct {
    const char16_t* key;
    char16_t* buffer;
    int* length;
    int capacity;
  } refused[] = {
      {nullptr, buffer, &length, 10}, {u"wave_num", buffer, nullptr, 10},
      {u"wave_num", nullptr, &length, 5}, {u"wave_num", buffer, &length, -1},
  };
  for (const auto& r : refused) {
    // The rows share one length variable, so it is set again for each. After a refused call it
    // must still hold the capacity passed in, not a needed size; the null buffer with capacity 5
    // differs in this from the size query with 0.
    if (r.length) *r.length = r.capacity;
    EXPECT_EQ(avuGetParam(handle, r.key, r.buffer, r.length), 1);
    if (r.length) {
      EXPECT_EQ(*r.length, r.capacity);
    }
  }
}

TEST_F(ExportsTest, GetParamReadsTheRequestUpToNulOrCapacity) {
  std::u16string request = u"{\"zoom\":20}XYZ";
  std::vector<char16_t> buffer(request.begin(), request.end());
  // {"zoom":20} is 11 units long, so reading stops before "XYZ" although no NUL marks the end.
  // Reading on would leave text after the JSON object. The answer {"zoom":1} takes 10 units and
  // fits into the same buffer.
  int length = 11;  // the request without the tail, and no NUL
  EXPECT_EQ(avuGetParam(handle, u"play_param", buffer.data(), &length), 0);
  EXPECT_EQ(std::u16string(buffer.data(), static_cast<size_t>(length)), u"{\"zoom\":1}");
  EXPECT_EQ(fakes->player->GetZoom(), 120);

  std::u16string withNul = u"{\"zoom\":5}";
  // The NUL is pushed as a single character, because a NUL inside an appended literal would end
  // the text there.
  withNul.push_back(u'\0');
  withNul += u"{\"zoom\":70}";
  buffer.assign(withNul.begin(), withNul.end());
  length = static_cast<int>(buffer.size());
  EXPECT_EQ(avuGetParam(handle, u"play_param", buffer.data(), &length), 0);
  // 5 + 100 = 105 shows that the request ended at the NUL; using the second object would have
  // given 170.
  EXPECT_EQ(fakes->player->GetZoom(), 105);
}

TEST_F(ExportsTest, LengthsCountUtf16Units) {
  fakes->recorder->getParamAnswer = u"/tmp/\U0001F600.xml";  // one character, two units
  char16_t buffer[32];
  int length = 32;
  EXPECT_EQ(avuGetParam(handle, u"paper_file", buffer, &length), 0);
  // 5 units for "/tmp/", 2 for the surrogate pair and 4 for ".xml" make 11.
  EXPECT_EQ(length, 11);
  EXPECT_EQ(std::u16string(buffer, 11), u"/tmp/\U0001F600.xml");
}

TEST_F(ExportsTest, SetParamTextsArriveAsUtf16) {
  EXPECT_EQ(avuSetParam(handle, u"paper_file", u"/tmp/试卷.xml"), 0);
  // The Chinese characters must reach the worker unchanged, so the conversion on the way may not
  // narrow them.
  EXPECT_TRUE(fakes->journal->Has("recorder:setparam {\"paper_file\":\"/tmp/试卷.xml\"}"));
  EXPECT_EQ(avuSetParam(handle, nullptr, u"1"), 1);
  EXPECT_EQ(avuSetParam(handle, u"wave_num", nullptr), 1);
}

TEST_F(ExportsTest, AnExceptionInsideBecomesOne) {
  // "mix_play" is handed on to the player, which makes it a way to raise an exception deep inside
  // a call. The exception must not cross the C interface into the host.
  fakes->player->throwOnSetParam = true;
  EXPECT_EQ(avuSetParam(handle, u"mix_play", u"1"), 1);
}

TEST_F(ExportsTest, ActionsOnMissingFilesOrBadArgumentsFailAndLeaveTheInstanceIdle) {
  // The 77 makes a write visible: on failure the exports set the time length to 0 instead of
  // leaving the caller's old number. It is put back before each call, as the previous one has
  // zeroed it.
  int timeLength = 77;
  EXPECT_EQ(avuScanfile(handle, u"/no/such/file.wav", &timeLength, nullptr), 1);
  EXPECT_EQ(timeLength, 0);
  timeLength = 77;
  EXPECT_EQ(avuScanfileA(handle, u"/no/l.wav", u"/no/r.wav", &timeLength, nullptr), 1);
  EXPECT_EQ(timeLength, 0);
  timeLength = 77;
  EXPECT_EQ(avuAudiocheck(handle, u"/no/such/file.wav", &timeLength, nullptr), 1);
  EXPECT_EQ(timeLength, 0);
  EXPECT_EQ(avuScanfile(handle, u"a.wav", nullptr, nullptr), 1);
  EXPECT_EQ(avuPlay(handle, nullptr, 0, 0, nullptr), 1);
  EXPECT_EQ(avuPlayData(handle, nullptr, 10, nullptr), 1);
  EXPECT_EQ(avuPlayData(handle, "x", -1, nullptr), 1);
  EXPECT_EQ(avuPlayBinary(handle, u".wav", "x", -5, 0, 0, nullptr), 1);
  for (const auto& [name, call] : HandleExports()) {
    // Playing data and recording need a sound device; the actions that
    // need a file refuse the missing ones.
    if (std::string(name).rfind("avuPlay", 0) == 0 && std::string(name) != "avuPlayData") {
      EXPECT_EQ(call(handle), 1) << name;
    }
  }
  // Stop answers 1 only when idle, so this shows that no failed call above left a state behind.
  EXPECT_EQ(avuStop(handle), 1);
}

TEST_F(ExportsTest, GetVadIsBoundedByTheAgreedCapacity) {
  // Eight extra units behind the agreed capacity act as a guard area that shows a write past the
  // end.
  std::vector<char16_t> result(AVU_GETVAD_CAPACITY + 8, u'#');
  fakes->vadText = std::u16string(AVU_GETVAD_CAPACITY, u'a');
  EXPECT_EQ(avuGetVAD(nullptr, u"/tmp/a.wav", result.data()), 0);  // the handle is not used
  // A text of exactly the capacity is accepted in full. The unit after it is still "#", so no NUL
  // is added when there is no room for one.
  EXPECT_EQ(result[AVU_GETVAD_CAPACITY - 1], u'a');
  EXPECT_EQ(result[AVU_GETVAD_CAPACITY], u'#');

  std::fill(result.begin(), result.end(), u'#');
  // One unit more than the capacity is refused as a whole, and the first unit stays "#", so no
  // part of the text is copied.
  fakes->vadText.push_back(u'b');
  EXPECT_EQ(avuGetVAD(handle, u"/tmp/a.wav", result.data()), 1);
  EXPECT_EQ(result[0], u'#');

  fakes->vadResult = 1;
  EXPECT_EQ(avuGetVAD(handle, u"/tmp/a.wav", result.data()), 1);
  EXPECT_EQ(result[0], u'#');
  EXPECT_EQ(avuGetVAD(handle, u"/tmp/a.wav", nullptr), 1);
  EXPECT_EQ(avuGetVAD(handle, nullptr, result.data()), 1);
}

TEST(ExportsFiles, WideAndEightBitPathsGiveTheSameResult) {
  // Compares the two forms with each other instead of with a fixed result, so the check holds
  // whether or not the input files exist.
  EXPECT_EQ(avuConvertfileA("/tmp/in.wav", "/tmp/out.wav"), avuConvertfile(u"/tmp/in.wav", u"/tmp/out.wav"));
  EXPECT_EQ(avuNormalizefileA("/tmp/in.mp3", "/tmp/out.wav"), avuNormalizefile(u"/tmp/in.mp3", u"/tmp/out.wav"));
}

TEST(ExportsFiles, RefuseNullPointersAndNegativeSizes) {
  char data[16] = {};
  char out[16];
  int outLength = 16;
  int restLength = 16;
  int cutLength = 16;
  int timeLength = 0;
  const std::function<int()> calls[] = {
      [&] { return avuConvertfile(nullptr, u"b"); },
      [&] { return avuConvertfileA("a", nullptr); },
      [&] { return avuNormalizefile(u"a", nullptr); },
      [&] { return avuNormalizefileA(nullptr, "b"); },
      [&] { return avuChannelfile(u"l", nullptr, u"d"); },
      [&] { return avuSliceFile(nullptr, u"d", 0.f, 1.f); },
      [&] { return avuDeleteFile(u"s", nullptr, 0.f, 1.f); },
      [&] { return avuMergeFile(u"a", u"b", nullptr); },
      [&] { return avuGetFileDetail(u"a.wav", nullptr); },
      [&] { return avuGetFileDetail(nullptr, &timeLength); },
      [&] { return avuCopyFile(nullptr, u".wav", data, -1, out, &outLength, 0.f, 1.f); },
      [&] { return avuCopyFile(nullptr, u".wav", nullptr, 16, out, &outLength, 0.f, 1.f); },
      [&] { return avuCopyFile(nullptr, u".wav", data, 16, nullptr, &outLength, 0.f, 1.f); },
      [&] { return avuCopyFile(nullptr, u".wav", data, 16, out, nullptr, 0.f, 1.f); },
      [&] { return avuCutFile(nullptr, nullptr, data, 16, out, &restLength, out, &cutLength, 0.f, 1.f); },
      [&] { return avuCutFile(nullptr, u".wav", data, 16, out, nullptr, out, &cutLength, 0.f, 1.f); },
      [&] { return avuAppendFile(nullptr, u".wav", data, 16, out, &outLength, data, nullptr, 0.f); },
      [&] {
        // The length is passed by pointer, so the negative value needs a variable that lives
        // through the call.
        int negative = -3;
        return avuAppendFile(nullptr, u".wav", data, 16, out, &outLength, data, &negative, 0.f);
      },
  };
  // The calls have no names, so the index is printed to tell which one failed.
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), 1) << i;
}

// Every instance made is released again, with every thread it had: checked
// by LeakSanitizer in the sanitizer build and by the thread count here.
TEST(ExportsCycles, ThousandCreateDestroyCyclesLeaveNothingBehind) {
  // The real components are installed here, since fakes would not show whether real threads and
  // objects are released.
  SetExportComponents(std::make_shared<AvuKitComponents>());
  // Both counts are taken before the loop and compared afterwards, so threads or instances that
  // already exist do not disturb the check.
  const size_t threadsBefore = ThreadCount();
  const size_t liveBefore = Corvane::SoundUtility::InstanceRegistry::Instance().Count();
  for (int i = 0; i < 1000; ++i) {
    void* h = nullptr;
    ASSERT_EQ(avuCreateInstance(&h), 0);
    // Needed in addition to the result, because creation answers 0 even when it yields no
    // instance.
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(avuSetParam(h, u"wave_num", u"200"), 0);
    ASSERT_EQ(avuDestoryInstance(&h), 0);
  }
  EXPECT_EQ(Corvane::SoundUtility::InstanceRegistry::Instance().Count(), liveBefore);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  SetExportComponents(nullptr);
}
