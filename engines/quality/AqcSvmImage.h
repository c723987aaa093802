// The SVM model of the signal-to-noise estimate: its image loader, which
// fills one libsvm model, and the feature bounds that travel with it.
//
// Image layout (little-endian; i32 signed, f64 IEEE doubles; offsets in
// bytes):
//    0  i32 SVM type (libsvm's C_SVC .. NU_SVR)
//    4  i32 kernel type (LINEAR, POLY, RBF or SIGMOID)
//    8  i32 polynomial degree;  12 f64 gamma;  20 f64 constant term
//   28  i32 F, the feature count (>= 10: the estimate reads features 1-10)
//   32  i32 and 36 six f64, stored
//   84  F f64 upper bounds, then F f64 lower bounds, of features 1 to F
//  +16F i32 k classes (2 for the regression and one-class types), i32 T
//       nodes, i32 l support vectors, k i32 labels, k i32 support-vector
//       counts per class (their sum is l), k(k-1)/2 f64 decision constants,
//       k - 1 rows of l f64 coefficients, l i32 node counts (each >= 1 and
//       including the terminator; their sum is T), then T nodes of 16
//       bytes: i32 index, 4 bytes of padding, f64 value. Each vector's
//       indices ascend strictly from 0 or above, and its last node has the
//       index -1.
// The precomputed kernel is refused: it indexes the predicted vector by
// the support vectors' values.
//
// Memory: the record and every array come from the general-purpose heap
// (malloc), as libsvm's svm_free_model_content expects of a model that
// carries free_sv 1: the nodes are one block at SV[0], each coefficient row
// a block of its own; probA, probB and sv_indices stay null.
#pragma once

#include <cstdint>

#include <libsvm/svm.h>

namespace Corvane::Engines {

constexpr int32_t kAqcSvmMinFeatures = 10;
constexpr uint64_t kAqcSvmFixedHeadBytes = 84;
constexpr uint64_t kAqcSvmNodeBytes = 16;

struct AqcSvmModel {
  // Filled as libsvm lays it out; svm_predict takes &model.
  svm_model model;
  int32_t featureCount;       // F
  int32_t storedWord;         // image bytes 32-35, read by nothing
  double storedValues[6];     // image bytes 36-83, read by nothing
  // 1-based: [1] to [F]; [0] is 0 and unused.
  double* featureMax;
  double* featureMin;
};

// The allocator of the SVM memory: `bytes` bytes that free() can release,
// or null. Null in AqcSvmLoad means malloc; tests pass a counting one that
// can fail its k-th call.
using AqcSvmAllocFn = void* (*)(void* user, uint64_t bytes);

// Builds the model from `bytes` bytes at `image` and stores it in *out (null
// first). Results: 0; -1 for a null argument, an image that the checks
// refuse, or memory that cannot be had. Nothing stays allocated after a
// failure.
int32_t AqcSvmLoad(AqcSvmModel** out, const void* image, uint64_t bytes, AqcSvmAllocFn alloc = nullptr,
                   void* user = nullptr);

// svm_free_model_content, then the bounds and the record. Null does nothing.
void AqcSvmFree(AqcSvmModel* model);

}  // namespace Corvane::Engines
