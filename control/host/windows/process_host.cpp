// SPDX-License-Identifier: MIT
#include "control/host/windows/process_host.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "control/chain/handover.hpp"
#include "control/chain/module_file.hpp"
#include "control/host/windows/handles.hpp"
#include "control/host/windows_errors.hpp"
#include "control/keeper/keeper.hpp"
#include "control/keeper/windows/keeper.hpp"
#include "terminal/windows/report_hold.hpp"
#include "terminal/windows/wide_text.hpp"
#include "terminal/windows/write_all.hpp"

namespace zempral {

namespace {

BOOL WINAPI outliveBreaks(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// While it lives, Ctrl+C and Ctrl+Break do not end this process: the child
// on the same console gets them and decides. A handler, not the ignore
// flag, so that the child does not inherit the ignoring.
class OutlivedBreaks {
 public:
  OutlivedBreaks() { ::SetConsoleCtrlHandler(outliveBreaks, TRUE); }
  ~OutlivedBreaks() { ::SetConsoleCtrlHandler(outliveBreaks, FALSE); }
  OutlivedBreaks(const OutlivedBreaks&) = delete;
  OutlivedBreaks& operator=(const OutlivedBreaks&) = delete;
};

void makeInheritable(HANDLE handle) {
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

}  // namespace

// A hand-over here starts a new process: there is nothing to learn ahead.
void prepareExec() noexcept {}

void forgetPreparedExec() noexcept {}

std::vector<std::string> WindowsProcessHost::environment() const {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(windows::narrow(entry));
    // Windows knows its variables without case ("ComSpec" is COMSPEC): the
    // names come in capitals. The first "=" of "=C:=C:\" is part of its name.
    std::string& added = entries.back();
    const auto equals = added.find('=', 1);
    std::transform(
        added.begin(),
        equals == std::string::npos ? added.end()
                                    : added.begin() + static_cast<std::ptrdiff_t>(equals),
        added.begin(),
        [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

int WindowsProcessHost::runChild(const std::string& program,
                                 const std::vector<std::string>& arguments) {
  std::string commandLine = windows::quoted(program);
  for (const std::string& argument : arguments) commandLine += ' ' + argument;
  const OutlivedBreaks outlived;
  const windows::Started child = windows::startProcess(program, commandLine, {}, false);
  if (child.error != 0) return -static_cast<int>(child.error);
  ::WaitForSingleObject(child.process.get(), INFINITE);
  return 0;
}

std::uint16_t WindowsProcessHost::errorNumberOf(int failure, const std::string& /*path*/) const {
  return windows_error::errorNumberFor(static_cast<std::uint32_t>(-failure));
}

void WindowsProcessHost::writeConsoleText(const std::string& bytes) {
  // What does not go out cannot reach the console.
  (void)windows::writeAllTo(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
  holdReportForReading(keeper::keeperProcessId());
}

int WindowsProcessHost::openForReading(const std::string& path) {
  return openModuleFile(path);
}

std::uint64_t WindowsProcessHost::availableMemory() const {
  return hostAvailableMemory();
}

int WindowsProcessHost::execModule(int /*code*/, const std::string& codeFile,
                                   const std::string& name, const std::string& state) {
  const int stateNumber = stateDescriptor(state);
  if (stateNumber < 0) return stateNumber;
  windows::OwnedHandle stateHandle(windows::handleOfNumber(stateNumber));
  makeInheritable(stateHandle.get());
  windows::setVariable(handOverVariable, std::to_string(stateNumber));
  keeper::tellModule(name);
  HANDLE channel = keeper::channel() >= 0 ? windows::handleOfNumber(keeper::channel()) : nullptr;
  windows::Started next =
      channel != nullptr
          ? windows::startProcess(codeFile, windows::quoted(name), {stateHandle.get(), channel},
                                  true)
          : windows::startProcess(codeFile, windows::quoted(name), {stateHandle.get()}, true);
  windows::setVariable(handOverVariable, std::nullopt);
  if (next.error != 0) return -static_cast<int>(next.error);
  keeper::tellProcess(next.process.get(), next.id);
  ::ResumeThread(next.thread.get());
  // As an exec would: nothing of this process runs on. Without a keeper it
  // waits, so that whoever started the run sees its end and exit code.
  DWORD exitCode = 0;
  if (channel == nullptr) {
    ::WaitForSingleObject(next.process.get(), INFINITE);
    ::GetExitCodeProcess(next.process.get(), &exitCode);
  }
  ::TerminateProcess(::GetCurrentProcess(), exitCode);
  return -static_cast<int>(::GetLastError());
}

std::string WindowsProcessHost::failureText(int failure) const {
  const auto code = static_cast<DWORD>(-failure);
  const std::string number = "Windows error " + std::to_string(code);
  const std::string words = windows::errorText(code);
  return words.empty() ? number : words + " (" + number + ")";
}

void WindowsProcessHost::exitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace zempral
