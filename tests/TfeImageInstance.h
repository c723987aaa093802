// A text front-end created with TfeCreate in its own block over a package
// image held in memory, read through the fuzz targets' in-memory reader
// (tests/fuzz/FuzzPackageImage.h); for the fuzz targets and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tests/fuzz/FuzzPackageImage.h"
#include "textfrontend/TfeInstance.h"

namespace tfeimage {

// The creation is done by the constructor: `code` is what TfeCreate gave
// (0 on success) and `instance` what it wrote. The bytes must outlive this;
// the caller destroys a created instance.
struct Created {
  Created(const uint8_t* bytes, size_t size)
      : image{bytes, size}, block(new uint8_t[Corvane::TextFrontEnd::kTfeBlockBytes]) {
    resource.hFile = &image;
    resource.pfnRead = fuzzimage::ReadImage;
    code = Corvane::TextFrontEnd::TfeCreate(&instance, block.get(), &resource);
  }
  Created(const Created&) = delete;
  Created& operator=(const Created&) = delete;

  fuzzimage::Image image;
  Corvane::SoundUtility::OrvuResource resource{};
  std::unique_ptr<uint8_t[]> block;
  Corvane::TextFrontEnd::TfeInstance* instance = nullptr;
  uint16_t code = 0;
};

}  // namespace tfeimage
