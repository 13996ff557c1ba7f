/*
 * Starts child processes that inherit just the handles listed for them, with helpers for handle
 * numbers given as text, environment variables and quoted paths. A bad handle number or a failed
 * start comes back as a value, an empty optional or the error in Started. A child started
 * suspended waits until the thread returned in Started is resumed.
 */
#include "control/windows_handles.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace zempral::windows {

// The whole text must be a decimal number from 1 to 0x7FFFFFFF, so that the cast to int keeps its
// value; "", "0" and "12x" give nullopt.
std::optional<HANDLE> handleNamed(std::string_view text) {
  unsigned int number = 0;
  const char* end = text.data() + text.size();
  const auto [rest, failure] = std::from_chars(text.data(), end, number);
  if (failure != std::errc{} || rest != end || number == 0 || number > 0x7FFFFFFFU) {
    return std::nullopt;
  }
  return handleOfNumber(static_cast<int>(number));
}

// Sets both the system's environment and the C runtime's own copy, which getenv reads. For
// nullopt, the null pointer and the empty text remove the variable from each.
void setVariable(const char* name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
  ::_putenv_s(name, value ? value->c_str() : "");
}

std::string quoted(const std::string& path) {
  return '"' + path + '"';
}

Started startProcess(const std::string& program, std::string commandLine,
                     std::initializer_list<HANDLE> inherited, bool suspended) {
  Started started;
  // The attribute list keeps a pointer to these handles, not a copy, so they must live until the
  // process is created.
  std::vector<HANDLE> handles(inherited);
  // This first call only reports the size the list needs.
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
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = inherits ? attributes : nullptr;
  PROCESS_INFORMATION info{};
  const DWORD flags =
      (suspended ? CREATE_SUSPENDED : 0U) | (inherits ? EXTENDED_STARTUPINFO_PRESENT : 0U);
  const BOOL made = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                                     inherits ? TRUE : FALSE, flags, nullptr, nullptr,
                                     &startup.StartupInfo, &info);
  // Read before the list is deleted, as a later call may change the last error.
  if (made == FALSE) started.error = ::GetLastError();
  if (inherits) ::DeleteProcThreadAttributeList(attributes);
  if (made == FALSE) return started;
  started.process = OwnedHandle(info.hProcess);
  started.thread = OwnedHandle(info.hThread);
  started.id = info.dwProcessId;
  return started;
}

}  // namespace zempral::windows
