#include "control/windows_process_host.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "control/posix_chain.hpp"
#include "control/windows_errors.hpp"
#include "control/windows_handles.hpp"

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

}  // namespace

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
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    if (::WriteFile(output, bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &n,
                    nullptr) == FALSE ||
        n == 0) {
      return;  // nothing more reaches the console
    }
    written += n;
  }
}

int WindowsProcessHost::openForReading(const std::string& path) {
  return openModuleFile(path);
}

std::uint64_t WindowsProcessHost::availableMemory() const {
  return hostAvailableMemory();
}

void WindowsProcessHost::exitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace zempral
