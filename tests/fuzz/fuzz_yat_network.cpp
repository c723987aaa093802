// Arbitrary bytes as a search network handed back by the host: the
// validator must refuse or accept without reading past the bytes, and an
// accepted network must keep every promise the validator makes (checked
// here record by record) and stay valid after the token and silence
// passes. The passes also run over refused bytes, which they must survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "evaluation/network/YatNetMarks.h"
#include "evaluation/network/YatNetwork.h"

using namespace Corvane::Evaluation;

namespace {

constexpr YatNetLimits kLimits{60, 200};

void Require(bool ok) {
  if (!ok) std::abort();
}

void CheckAccepted(const uint8_t* net, uint32_t length, const YatNetHeader& h) {
  Require(h.nodeCount >= 2 && h.nodeCount <= kYatNetMaxNodes && h.size <= length);
  Require(h.entryNode < h.nodeCount && h.exitNode < h.nodeCount && h.entryNode != h.exitNode);
  uint64_t next = 0;
  for (uint32_t i = 0; i < h.nodeCount; ++i) {
    YatNetNode n;
    Require(YatNetReadNode(net, h.size, i, &n));
    Require(n.number == i && n.firstArc == next);
    Require(n.model >= -1 && n.model < static_cast<int32_t>(kLimits.modelCount));
    next += n.arcCount;
    for (uint32_t j = 0; j < n.arcCount; ++j) {
      YatNetArc a;
      Require(YatNetReadArc(net, h.size, h.nodeCount, n.firstArc + j, &a));
      Require(a.source == i && a.target < h.nodeCount);
    }
  }
  Require(next == h.arcCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the bytes is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const uint32_t length = static_cast<uint32_t>(size);
  YatNetHeader h;
  if (YatNetValidate(bytes.data(), length, kLimits, &h) == qvORVU_OK) {
    CheckAccepted(bytes.data(), length, h);
    // The passes keep a valid network valid: marks name pause and silence
    // nodes of the node's own group.
    std::vector<uint8_t> marked = bytes;
    YatNetClearTokens(marked.data(), length);
    YatNetMarkSilence(marked.data(), length, nullptr);
    YatNetHeader again;
    Require(YatNetValidate(marked.data(), length, kLimits, &again) == qvORVU_OK);
    Require(again.size == h.size && again.arcCount == h.arcCount);
  } else {
    YatNetClearTokens(bytes.data(), length);
    YatNetMarkSilence(bytes.data(), length, nullptr);
  }
  return 0;
}
