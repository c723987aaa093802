/*
 * Builds fake chain modules that record each call and answer as a test has scripted, plus a host
 * allocator and byte builders for sample data and WAV heads. A registrar allocates a module on the
 * engine heap and fills its function table; the chain then calls through that table, and each
 * lifecycle call appends to one log before it answers. Behaviour, log, captured samples and the
 * serial counter are static, so they outlive a chain and carry over between tests until Reset
 * clears them. Scripts are read at call time, but registrarFails must be set before the chain is
 * built.
 */
#include "AqcFrameTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/runtime/EngineRuntime.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace Corvane::Engines::Testing {

namespace {

struct TestModule {
  AqcModule header;  // first: the header's address is the record's
  int32_t kind;
  int32_t serial;
  int32_t processCalls;
  void* held;
};

// Shared by all kinds, so serials give the build order across the whole chain, not per kind.
int32_t g_serial = 0;

TestModule* Of(AqcModule* header) { return reinterpret_cast<TestModule*>(header); }

// Only Process and End read the audio input; the other ops log zeros and do not depend on the
// audio state.
void Record(TestModule* module, char op) {
  uint32_t bytes = 0;
  int32_t status = 0;
  if (op == 'P' || op == 'E') {
    const AqcInput& input = module->header.context->audio->input;
    bytes = input.curBytes;
    status = input.curStatus;
  }
  TestModules::Log().push_back({module->kind, module->serial, op, bytes, status});
}

const TestModuleBehaviour& BehaviourOf(const TestModule* module) {
  return TestModules::Behaviour()[static_cast<size_t>(module->kind)];
}

// The block is taken before the scripted answer is returned, so an Init that is told to fail still
// leaves memory for Release to give back.
int32_t Init(AqcModule* header) {
  TestModule* module = Of(header);
  Record(module, 'I');
  const TestModuleBehaviour& behaviour = BehaviourOf(module);
  if (behaviour.initBytes > 0) {
    module->held = RtAlloc(header->context->runtime, behaviour.initBytes);
    if (module->held == nullptr) return kRtNoMemory;
  }
  return behaviour.initAnswer;
}

// With processFailsAtCall 3, calls 1 and 2 return 0, call 3 returns processAnswer and call 4
// returns 0 again. With 0, every call returns processAnswer.
int32_t Process(AqcModule* header) {
  TestModule* module = Of(header);
  Record(module, 'P');
  ++module->processCalls;
  const TestModuleBehaviour& behaviour = BehaviourOf(module);
  if (behaviour.capture) {
    // curBytes may be odd; the division drops the half sample, so 255 bytes capture 127 samples.
    const AqcInput& input = header->context->audio->input;
    TestModules::Captured().insert(TestModules::Captured().end(), input.writePtr, input.writePtr + input.curBytes / 2);
  }
  if (behaviour.consume) {
    AqcInput& input = header->context->audio->input;
    input.consumed = input.bufferedSamples;
  }
  if (behaviour.processFailsAtCall != 0 && module->processCalls == behaviour.processFailsAtCall) {
    return behaviour.processAnswer;
  }
  return behaviour.processFailsAtCall == 0 ? behaviour.processAnswer : 0;
}

// Items are stored in list order. The first refusal ends the call with the store's own answer, and
// endAnswer is then not used.
int32_t End(AqcModule* header) {
  Record(Of(header), 'E');
  for (const AqcResultItem& item : BehaviourOf(Of(header)).itemsAtEnd) {
    const int32_t stored = AqcSetResultItem(header->context->results, &item);
    if (stored != 0) return stored;
  }
  return BehaviourOf(Of(header)).endAnswer;
}

int32_t Release(AqcModule* header) {
  TestModule* module = Of(header);
  Record(module, 'L');
  RtFree(header->context->runtime, module->held);
  // Cleared so that a second Release does not free the same block twice.
  module->held = nullptr;
  return BehaviourOf(module).releaseAnswer;
}

int32_t Reset(AqcModule* header) {
  Record(Of(header), 'R');
  return BehaviourOf(Of(header)).resetAnswer;
}

// Frees only the record itself; the block from Init is given back by Release, which has to run
// earlier. The event is logged first because the record is gone afterwards.
int32_t Destroy(AqcModule* header) {
  TestModule* module = Of(header);
  Record(module, 'D');
  RtFree(header->context->runtime, module);
  return 0;
}

int32_t Spare(AqcModule*) { return 0; }

// A registrar receives only the context, so the kind is baked in as a template argument. A
// registrar that fails uses up no serial and logs nothing.
template <int32_t Kind>
AqcModule* Register(AqcContext* context) {
  if (TestModules::Behaviour()[Kind].registrarFails) return nullptr;
  auto* module = static_cast<TestModule*>(RtAlloc(context->runtime, sizeof(TestModule)));
  if (module == nullptr) return nullptr;
  // Zeroing makes held null and processCalls 0, which Release and Process rely on even if Init
  // never ran.
  std::memset(module, 0, sizeof *module);
  module->header.context = context;
  module->header.init = &Init;
  module->header.spare1 = &Spare;
  module->header.process = &Process;
  module->header.spare2 = &Spare;
  module->header.end = &End;
  module->header.release = &Release;
  module->header.reset = &Reset;
  module->header.destroy = &Destroy;
  module->kind = Kind;
  module->serial = ++g_serial;
  return &module->header;
}

// The position must equal the template argument, since kind also indexes the behaviours and the
// name letters.
const AqcRegistrar kRegistrars[kAqcModuleKinds] = {&Register<0>, &Register<1>, &Register<2>, &Register<3>,
                                                   &Register<4>, &Register<5>, &Register<6>};

}  // namespace

std::array<TestModuleBehaviour, kAqcModuleKinds>& TestModules::Behaviour() {
  static std::array<TestModuleBehaviour, kAqcModuleKinds> behaviour;
  return behaviour;
}

std::vector<ModuleEvent>& TestModules::Log() {
  static std::vector<ModuleEvent> log;
  return log;
}

std::vector<int16_t>& TestModules::Captured() {
  static std::vector<int16_t> captured;
  return captured;
}

void TestModules::Reset() {
  Behaviour().fill(TestModuleBehaviour{});
  Log().clear();
  Captured().clear();
  g_serial = 0;
}

const AqcRegistrar* TestModules::Registrars() { return kRegistrars; }

// Keeps only events whose op is in `ops`, in call order, separated by spaces: kind 0 with serial 1
// after Init and Process gives "V1I V1P", and with ops "P" just "V1P".
std::string TestModules::Summary(const std::string& ops) {
  std::string out;
  for (const ModuleEvent& event : Log()) {
    if (ops.find(event.op) == std::string::npos) continue;
    if (!out.empty()) out += ' ';
    out += kKindLetters[event.kind];
    out += std::to_string(event.serial);
    out += event.op;
  }
  return out;
}

QuarantineHost::~QuarantineHost() {
  for (void* memory : _all) std::free(memory);
}

// The block carries a pointer to this host, so the host must outlive every runtime created from
// it.
EngineInitParam QuarantineHost::Block() {
  EngineInitParam block;
  std::memset(&block, 0, sizeof block);
  block.nSize = sizeof(EngineInitParam);
  block.nReserved2 = -1;
  block.pfnAlloc = &Alloc;
  block.pfnFree = &Free;
  block.pfnOpen = &Open;
  block.pfnClose = &Close;
  block.pfnRead = &Read;
  block.pfnWrite = &Read;
  block.pUserData = this;
  return block;
}

void* QuarantineHost::Alloc(void* user, uint32_t, uint32_t size) {
  auto* host = static_cast<QuarantineHost*>(user);
  // malloc(0) may return null, which would look like exhaustion, so a size of 0 takes one byte.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return nullptr;
  host->_all.push_back(memory);
  ++host->_live;
  return memory;
}

// The block stays allocated and unchanged; only the count goes down.
void QuarantineHost::Free(void* user, void*) { --static_cast<QuarantineHost*>(user)->_live; }

std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through unsigned keeps the bit pattern of negative samples: -2 becomes 0xFFFE and is
    // written as FE FF.
    const auto u = static_cast<uint16_t>(samples[i]);
    out[2 * i] = static_cast<uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return out;
}

// A trailing odd byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> PcmSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return out;
}

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

}  // namespace

// headBytes must be at least 44, or the data tag would overwrite the fields before it.
std::vector<uint8_t> WavHead(uint32_t headBytes, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes) {
  std::vector<uint8_t> head(headBytes, 0);
  std::memcpy(head.data(), "RIFF", 4);
  Put32(head, 4, headBytes - 8 + dataBytes);
  std::memcpy(head.data() + 8, "WAVEfmt ", 8);
  // The fmt chunk is stretched to end where the data tag begins: a 44-byte head gives 16, a
  // 58-byte head gives 30.
  Put32(head, 16, headBytes - 28);
  Put16(head, 20, 1);
  Put16(head, 22, channels);
  Put32(head, 24, rate);
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * bits / 8;
  Put32(head, 28, rate * blockAlign);
  Put16(head, 32, blockAlign);
  Put16(head, 34, bits);
  std::memcpy(head.data() + headBytes - 8, "data", 4);
  Put32(head, headBytes - 4, dataBytes);
  return head;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The views are filled in the body, once the vectors hold their final storage; resizing a vector
// later would leave its view dangling. An unreadable path gives an empty first view, not an error.
TrainedModelImages::TrainedModelImages(const std::string& vadPath)
    : vad(ReadFileBytes(vadPath)),
      modelSet(Tools::WriteModelSet(Tools::AnalyticModelSet())),
      network(std::vector<uint8_t>(64, 0x5A)) {
  views[0] = {vad.data(), vad.size()};
  views[1] = {modelSet.data(), modelSet.size()};
  views[2] = {nullptr, 0};
  views[3] = {network.data(), network.size()};
}

}  // namespace Corvane::Engines::Testing
