// SPDX-License-Identifier: MIT
#include "terminal/windows/wide_text.hpp"

#include <windows.h>

namespace zempral::windows {

std::wstring wide(std::string_view text) {
  // The conversion call fails on a zero length, which would look like malformed UTF-8 below.
  if (text.empty()) return {};
  const auto size = static_cast<int>(text.size());
  UINT page = CP_UTF8;
  // Strict flag: a malformed byte yields 0 instead of a replacement character. The bytes C3 A9
  // measure 1, a lone E9 measures 0 and goes to the ANSI page.
  int length = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length == 0) {
    page = CP_ACP;
    length = ::MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
  }
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(page, 0, text.data(), size, converted.data(), length);
  return converted;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const auto size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  // Counted in bytes without a terminator, since the size was passed explicitly: L"é" is one unit
  // but needs 2.
  std::string converted(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, converted.data(), length, nullptr, nullptr);
  return converted;
}

}  // namespace zempral::windows
