// SPDX-License-Identifier: MIT
// Any file gives the header reader a verdict, never a crash: accepted with
// a header whose code lies in the file, or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/chain/module_header.hpp"
#include "zempral/common_block.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zempral;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const module::Verdict verdict =
      module::judgeModule(module::readerOf(file), size, commonSignature, 1ULL << 32);
  if (verdict.accepted()) {
    if (!verdict.header || module::imageStart(verdict) + verdict.header->imageLength > size) {
      __builtin_trap();
    }
  } else if (verdict.reason.empty()) {
    __builtin_trap();
  }
  (void)module::moduleFileName(file);
  return 0;
}
