// SPDX-License-Identifier: MIT
// The process state's way to the next module on Windows: an inherited,
// unnamed file mapping that the hand-over variable names.
#include "control/chain/handover.hpp"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "control/host/windows/handles.hpp"

namespace zempral {

namespace {

constexpr std::size_t prefixBytes = 10 + 2 + 4;  // mark, version, length
constexpr std::size_t maxStateBytes = 2U << 20;

std::uint32_t lengthAfterPrefix(const unsigned char* bytes) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(bytes[prefixBytes - 4 + i]) << (8 * i);
  }
  return length;
}

// The bytes in the view at `view`, by the length the state gives itself.
std::optional<std::string> bytesInView(const void* view) {
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(view, &region, sizeof region) == 0 || region.RegionSize < prefixBytes) {
    return std::nullopt;
  }
  const auto* bytes = static_cast<const unsigned char*>(view);
  const std::size_t total = prefixBytes + lengthAfterPrefix(bytes);
  if (total > region.RegionSize || total > maxStateBytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), total);
}

}  // namespace

// A console's run is told by its keeper's handle alone.
void bindToThisRun(ProcessState& /*state*/) {}

std::optional<ProcessState> takeInheritedState() {
  const char* value = std::getenv(handOverVariable);
  if (value == nullptr) return std::nullopt;
  const auto handle = windows::handleNamed(value);
  windows::setVariable(handOverVariable, std::nullopt);
  if (!handle) return std::nullopt;
  // Only a file mapping can be mapped: a stray variable naming any other
  // handle leaves that handle alone.
  const void* view = ::MapViewOfFile(*handle, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return std::nullopt;
  const auto bytes = bytesInView(view);
  ::UnmapViewOfFile(view);
  ::CloseHandle(*handle);
  if (!bytes) return std::nullopt;
  // The private file this module runs from cannot go while it runs; the
  // keeper removes it once this module has ended.
  return decodeProcessState(*bytes);
}

int stateDescriptor(std::string_view bytes) {
  const auto size = static_cast<DWORD>(bytes.size());
  HANDLE mapping =
      ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (mapping == nullptr) return -static_cast<int>(::GetLastError());
  void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes.size());
  if (view == nullptr) {
    const auto error = static_cast<int>(::GetLastError());
    ::CloseHandle(mapping);
    return -error;
  }
  std::memcpy(view, bytes.data(), bytes.size());
  ::UnmapViewOfFile(view);
  return windows::numberOfHandle(mapping);
}

}  // namespace zempral
