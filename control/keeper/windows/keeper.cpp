// SPDX-License-Identifier: MIT
#include "control/keeper/windows/keeper.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "control/chain/private_files.hpp"
#include "control/chain/windows/private_folders.hpp"
#include "control/host/windows/handles.hpp"
#include "control/keeper/keeper.hpp"
#include "control/keeper/keeper_lines.hpp"
#include "control/run/error_report.hpp"
#include "terminal/host_words.hpp"
#include "terminal/profile.hpp"
#include "terminal/windows/report_hold.hpp"
#include "terminal/windows/wide_text.hpp"

namespace zempral::keeper {

namespace {

// Names the keeper's channel to the first process of the run it starts.
constexpr const char* channelVariable = "ZEMPRAL_KEEPER";
// Names the run's job, by the keeper's handle of it, to the modules.
constexpr const char* jobVariable = "ZEMPRAL_KEEPER_JOB";
constexpr DWORD channelBuffer = 1U << 16;
// What a module that crashed may have left on the console: the end of any
// escape sequence, the colours, the cursor, auto-wrap, the main screen; then
// the keypad and every report a program may have switched on.
constexpr std::string_view consoleEndBytes =
    "\x18"          // cancel a sequence cut off
    "\x1b[0m"       // normal colours
    "\x1b[?25h"     // show the cursor
    "\x1b[?7h"      // auto-wrap on
    "\x1b[?1049l";  // leave the alternate screen
constexpr int lastFileTries = 50;
constexpr DWORD lastFilePause = 20;          // milliseconds
constexpr DWORD controlCExit = 0xC000013AU;  // STATUS_CONTROL_C_EXIT
constexpr DWORD firstErrorStatus = 0xC0000000U;

// The rights the keeper holds on the processes it waits for.
constexpr DWORD waitedRights = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;

int ownChannel = -1;
HANDLE keeperProcess = nullptr;
// The job of the chain's modules, and whether the console is going away
// (closed, logoff, shutdown): the run then ends at once, with its files.
HANDLE runJob = nullptr;
std::atomic<bool> closing{false};

struct Found {
  bool console = false;  // there is a console to give back
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  WORD attributes = 0x07;
};

// What the modules have told, and the processes to wait for, in order.
struct Heard : Told {
  std::vector<HANDLE> next;
};

struct CodeName {
  DWORD code;
  const char* name;
};
constexpr std::array exceptionNames{
    CodeName{0xC0000005U, "access violation"},
    CodeName{0xC000001DU, "illegal instruction"},
    CodeName{0xC0000094U, "integer division by zero"},
    CodeName{0xC00000FDU, "stack overflow"},
    CodeName{0xC0000135U, "a DLL was not found"},
    CodeName{0xC0000142U, "a DLL could not start"},
    CodeName{0xC0000409U, "stack buffer overrun"},
    CodeName{0xC0000417U, "invalid parameter"},
};

void apply(Heard& told, std::string_view line) {
  if (takeCommonLine(told, line)) return;
  if (line.starts_with("file ")) told.files.emplace_back(line.substr(5));
  if (line.starts_with("process ")) {
    if (const auto handle = windows::handleNamed(line.substr(8))) told.next.push_back(*handle);
  }
  if (line.starts_with("id ")) {
    const auto id = std::strtoul(std::string(line.substr(3)).c_str(), nullptr, 10);
    HANDLE process = ::OpenProcess(waitedRights, FALSE, static_cast<DWORD>(id));
    if (process != nullptr) told.next.push_back(process);
  }
}

// Reads what the channel holds now, without waiting.
void drainChannel(HANDLE channel, Heard& told) {
  std::array<char, 4096> buffer{};
  for (;;) {
    DWORD waiting = 0;
    if (::PeekNamedPipe(channel, nullptr, 0, nullptr, &waiting, nullptr) == FALSE || waiting == 0) {
      return;
    }
    DWORD got = 0;
    const DWORD wanted = waiting < buffer.size() ? waiting : static_cast<DWORD>(buffer.size());
    if (::ReadFile(channel, buffer.data(), wanted, &got, nullptr) == FALSE || got == 0) return;
    takeBytes(told, {buffer.data(), got},
              [&told](Told&, std::string_view line) { apply(told, line); });
  }
}

// Files whose module has ended can go now; the one still running stays.
void removeEndedFiles(Heard& told) {
  std::erase_if(told.files, [](const std::string& path) {
    private_files::remove(path);
    return ::GetFileAttributesW(windows::wide(path).c_str()) == INVALID_FILE_ATTRIBUTES;
  });
}

// At the end: a module that has just crashed may hold its file a moment
// longer while the system takes the process down, so a few tries are made.
void removeLastFiles(Heard& told) {
  for (int tries = 0; tries < lastFileTries && !told.files.empty(); ++tries) {
    if (tries > 0) ::Sleep(lastFilePause);
    removeEndedFiles(told);
  }
}

void writeTo(HANDLE output, std::string_view bytes) {
  DWORD written = 0;
  ::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Below whatever the module left on the screen (a console drawn through its
// cells has no alternate screen to leave): the last row of the window, and
// one line further.
void toFreshLineBelow(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(output, &info) == FALSE) return;
  ::SetConsoleCursorPosition(output, {0, info.srWindow.Bottom});
  writeTo(output, "\r\n");
}

void restoreConsole(const Found& found, bool ended) {
  if (!found.console) return;
  if (ended) {
    // A legacy console refuses the VT mode: drawn through its cells, it would
    // print the sequences.
    if (::SetConsoleMode(found.output, found.outputMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
        FALSE) {
      writeTo(found.output, consoleEndBytes);
      writeTo(found.output, xtermKeypadOff);
      writeTo(found.output, reportsOff);
    }
    ::SetConsoleTextAttribute(found.output, found.attributes);
    toFreshLineBelow(found.output);
  }
  ::SetConsoleMode(found.output, found.outputMode);
  ::SetConsoleMode(found.input, found.inputMode);
  ::SetConsoleCursorInfo(found.output, &found.cursor);
  ::SetConsoleCP(found.inputCodePage);
  ::SetConsoleOutputCP(found.outputCodePage);
}

// Whether the last module left the console in modes other than found: it
// ended without giving the console back, though it never said so.
bool leftInOtherModes(const Found& found) {
  DWORD input = 0;
  DWORD output = 0;
  return found.console && ::GetConsoleMode(found.input, &input) != FALSE &&
         ::GetConsoleMode(found.output, &output) != FALSE &&
         (input != found.inputMode || output != found.outputMode);
}

// Ctrl+C and Ctrl+Break are the module's to decide. When the console goes
// away, the keeper ends the run's modules, so that their files can go, and
// holds the system off (it waits for this handler a few seconds) until the
// main loop has removed them and ended the keeper.
BOOL WINAPI keeperEvents(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  closing = true;
  if (runJob != nullptr) ::TerminateJobObject(runJob, controlCExit);
  ::Sleep(INFINITE);
  return TRUE;
}

// A module told to run next that is not yet in the job (its leaving module
// ended before it could join) ends too when the console goes away.
void endToldModulesIfClosing(const Heard& told) {
  if (!closing) return;
  for (HANDLE next : told.next) ::TerminateProcess(next, controlCExit);
}

[[noreturn]] void keep(HANDLE first, HANDLE channel, const Found& found, std::string program) {
  ::SetConsoleCtrlHandler(keeperEvents, TRUE);
  Heard told;
  told.module = std::move(program);
  HANDLE current = first;
  DWORD code = 0;
  for (;;) {
    ::WaitForSingleObject(current, INFINITE);
    if (::GetExitCodeProcess(current, &code) == FALSE) code = 0;
    ::CloseHandle(current);
    drainChannel(channel, told);
    endToldModulesIfClosing(told);
    removeEndedFiles(told);
    if (told.next.empty()) break;
    current = told.next.front();
    told.next.erase(told.next.begin());
  }
  if (closing) {
    removeLastFiles(told);
    ::ExitProcess(code);
  }
  const bool held = told.held || leftInOtherModes(found);
  const std::string line = reportLine(told.module, code, held);
  restoreConsole(found, held || !line.empty());
  removeLastFiles(told);
  if (!line.empty()) {
    writeTo(::GetStdHandle(STD_ERROR_HANDLE), line);
    holdReportForReading(0);
  }
  ::ExitProcess(code);
}

void tell(std::string_view what, std::string_view text) noexcept {
  if (ownChannel < 0) return;
  try {
    const std::string line = lineOf(what, text);
    DWORD written = 0;
    ::WriteFile(windows::handleOfNumber(ownChannel), line.data(), static_cast<DWORD>(line.size()),
                &written, nullptr);
  } catch (...) {
    // No memory for the line: the keeper goes on with what it knew.
  }
}

// Puts the next module, not yet running, into the run's job, through the
// keeper's handle of it; the module holds that handle only meanwhile, so
// that the job still closes with the keeper.
void joinRunJob(HANDLE process) {
  const char* value = std::getenv(jobVariable);
  const auto named = value != nullptr ? windows::handleNamed(value) : std::nullopt;
  HANDLE job = nullptr;
  if (!named || keeperProcess == nullptr ||
      ::DuplicateHandle(keeperProcess, *named, ::GetCurrentProcess(), &job,
                        JOB_OBJECT_ASSIGN_PROCESS, FALSE, 0) == FALSE) {
    return;
  }
  ::AssignProcessToJobObject(job, process);
  ::CloseHandle(job);
}

void findConsole(Found& found) {
  found.input = ::GetStdHandle(STD_INPUT_HANDLE);
  found.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  found.inputCodePage = ::GetConsoleCP();
  found.outputCodePage = ::GetConsoleOutputCP();
  found.console = ::GetConsoleMode(found.input, &found.inputMode) != FALSE &&
                  ::GetConsoleMode(found.output, &found.outputMode) != FALSE &&
                  ::GetConsoleCursorInfo(found.output, &found.cursor) != FALSE;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(found.output, &info) != FALSE) {
    found.attributes = info.wAttributes;
  }
}

// The job that holds the chain's modules: when the keeper goes, so do they.
// The programs they start (the command interpreter of the shell entry and
// whatever it starts in the background) are the user's and live on: a new
// process leaves the job silently, and each module joins it at its
// hand-over.
HANDLE newJob() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// The first process of the run: this program again, suspended, with the
// channel; nothing when it could not be started.
windows::Started startRun(HANDLE channelEnd) {
  std::array<wchar_t, 32768> path{};
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  windows::setVariable(channelVariable, std::to_string(windows::numberOfHandle(channelEnd)));
  windows::setVariable(processVariable, std::to_string(::GetCurrentProcessId()));
  windows::setVariable(jobVariable,
                       runJob != nullptr
                           ? std::optional(std::to_string(windows::numberOfHandle(runJob)))
                           : std::nullopt);
  windows::Started run =
      windows::startProcess(windows::narrow({path.data(), length}),
                            windows::narrow(::GetCommandLineW()), {channelEnd}, true);
  windows::setVariable(channelVariable, std::nullopt);
  return run;
}

}  // namespace

std::string reportLine(const std::string& module, std::uint32_t code, bool held) {
  if (code == controlCExit) return {};
  if (code >= firstErrorStatus) {
    const char* name = "exception";
    for (const CodeName& known : exceptionNames) {
      if (known.code == code) name = known.name;
    }
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08lX", static_cast<unsigned long>(code));
    return complaintLine(module,
                         filledIn(hostWords("ended by exception %s (%s)"), {hex.data(), name}));
  }
  if (held) {
    return complaintLine(module,
                         filledIn(hostWords("ended without giving the console back (exit code %s)"),
                                  {std::to_string(code)}));
  }
  return {};
}

int start(std::string_view program) {
  if (const char* value = std::getenv(channelVariable)) {
    // The first process of a run that a keeper started.
    const auto channel = windows::handleNamed(value);
    windows::setVariable(channelVariable, std::nullopt);
    return channel ? adopt(windows::numberOfHandle(*channel)) : -1;
  }
  // Without a console the keeper still holds the run together, passes on
  // its exit code and removes its files.
  Found found;
  findConsole(found);
  // Neither a device error nor a crash is put to the user as a question: a
  // device error fails the call that met it, a crash ends the module with
  // its exception code. Every process of the run inherits this.
  ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (::CreatePipe(&reading, &writing, nullptr, channelBuffer) == FALSE) return -1;
  ::SetHandleInformation(writing, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  windows::OwnedHandle job(newJob());
  runJob = job.get();
  windows::Started run = startRun(writing);
  ::CloseHandle(writing);
  if (!run.process) {
    runJob = nullptr;
    ::CloseHandle(reading);
    return -1;  // the run goes on in this process, without a keeper
  }
  if (job) ::AssignProcessToJobObject(job.get(), run.process.get());
  ::ResumeThread(run.thread.get());
  // What ended runs left behind goes while this one starts.
  private_files::removeFoldersOfEndedRuns();
  keep(run.process.release(), reading, found, std::string(program));
}

int adopt(int channel) noexcept {
  HANDLE handle = windows::handleOfNumber(channel);
  if (channel <= 0 || ::GetFileType(handle) != FILE_TYPE_PIPE) return -1;
  ownChannel = channel;
  return ownChannel;
}

int channel() noexcept {
  return ownChannel;
}

void tellModule(std::string_view name) noexcept {
  tell("module", name);
}

void tellPrivateFile(std::string_view path) noexcept {
  tell("file", path);
}

void tellChildGroup(long /*group*/) noexcept {
  // The run's job object ends every process of the run with it.
}

DWORD keeperProcessId() noexcept {
  const char* value = std::getenv(processVariable);
  return static_cast<DWORD>(value != nullptr ? std::strtoul(value, nullptr, 10) : 0UL);
}

void tellProcess(HANDLE process, DWORD id) noexcept {
  if (ownChannel < 0) return;
  if (keeperProcess == nullptr) {
    keeperProcess = ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, keeperProcessId());
  }
  joinRunJob(process);
  HANDLE theirs = nullptr;
  if (keeperProcess != nullptr && ::DuplicateHandle(::GetCurrentProcess(), process, keeperProcess,
                                                    &theirs, waitedRights, FALSE, 0) != FALSE) {
    tell("process", std::to_string(windows::numberOfHandle(theirs)));
  } else {
    tell("id", std::to_string(id));
  }
}

}  // namespace zempral::keeper
