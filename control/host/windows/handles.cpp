// SPDX-License-Identifier: MIT
#include "control/host/windows/handles.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "terminal/windows/wide_text.hpp"

namespace zempral::windows {

std::optional<HANDLE> handleNamed(std::string_view text) {
  unsigned int number = 0;
  const char* end = text.data() + text.size();
  const auto [rest, failure] = std::from_chars(text.data(), end, number);
  if (failure != std::errc{} || rest != end || number == 0 || number > 0x7FFFFFFFU) {
    return std::nullopt;
  }
  return handleOfNumber(static_cast<int>(number));
}

void setVariable(const char* name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
  ::_putenv_s(name, value ? value->c_str() : "");
}

std::string errorText(DWORD code) {
  constexpr DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t* text = nullptr;
  DWORD length = 0;
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    length = ::FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0,
                              nullptr);
    if (length != 0) break;
  }
  if (length == 0) return {};
  std::wstring_view message(text, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.remove_suffix(1);
  }
  std::string converted = narrow(message);
  ::LocalFree(text);
  return converted;
}

std::string quoted(const std::string& path) {
  return '"' + path + '"';
}

Started startProcess(const std::string& program, const std::string& commandLine,
                     std::initializer_list<HANDLE> inherited, bool suspended) {
  Started started;
  std::vector<HANDLE> handles(inherited);
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool inherits = !handles.empty();
  if (inherits &&
      (::InitializeProcThreadAttributeList(attributes, 1, 0, &size) == FALSE ||
       ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr) == FALSE)) {
    started.error = ::GetLastError();
    return started;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = inherits ? attributes : nullptr;
  PROCESS_INFORMATION info{};
  const DWORD flags =
      (suspended ? CREATE_SUSPENDED : 0U) | (inherits ? EXTENDED_STARTUPINFO_PRESENT : 0U);
  std::wstring line = wide(commandLine);
  const BOOL made = ::CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr,
                                     inherits ? TRUE : FALSE, flags, nullptr, nullptr,
                                     &startup.StartupInfo, &info);
  if (made == FALSE) started.error = ::GetLastError();
  if (inherits) ::DeleteProcThreadAttributeList(attributes);
  if (made == FALSE) return started;
  started.process = OwnedHandle(info.hProcess);
  started.thread = OwnedHandle(info.hThread);
  started.id = info.dwProcessId;
  return started;
}

}  // namespace zempral::windows
