// SPDX-License-Identifier: MIT
#include "terminal/windows/console_calls.hpp"

#include <algorithm>
#include <system_error>

#include "terminal/windows/keys.hpp"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Headers that lack the flag still compile with this value; whether the running system accepts it
// is found out in makeTimer().
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zempral {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Call it straight after the call that failed: any API call in between may replace the error code
// that GetLastError() reads here.
[[noreturn]] void systemError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// A system that does not know the high-resolution flag fails the first call, and an ordinary
// timer, with coarser wake-ups, takes its place. Neither call asks for manual reset, so a wait
// that ends on the timer also resets it.
HANDLE makeTimer() {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer == nullptr) systemError("the session's timer");
  return timer;
}

// The two standard handles belong to the process and are looked up once, so a later change of them
// goes unnoticed. The timer is the object's own; copying is deleted because two copies would close
// it twice.
class ProcessConsole final : public ConsoleCalls {
 public:
  ProcessConsole()
      : input_(GetStdHandle(STD_INPUT_HANDLE)),
        output_(GetStdHandle(STD_OUTPUT_HANDLE)),
        timer_(makeTimer()) {}
  ~ProcessConsole() override { CloseHandle(timer_); }
  ProcessConsole(const ProcessConsole&) = delete;
  ProcessConsole& operator=(const ProcessConsole&) = delete;

  // GetConsoleMode fails on a file or a pipe, so false also tells that the input is not a console.
  bool inputMode(DWORD& mode) override { return GetConsoleMode(input_, &mode) != FALSE; }
  bool outputMode(DWORD& mode) override { return GetConsoleMode(output_, &mode) != FALSE; }
  bool setInputMode(DWORD mode) override { return SetConsoleMode(input_, mode) != FALSE; }
  bool setOutputMode(DWORD mode) override { return SetConsoleMode(output_, mode) != FALSE; }
  UINT inputCodePage() override { return GetConsoleCP(); }
  UINT outputCodePage() override { return GetConsoleOutputCP(); }
  void setInputCodePage(UINT page) override { SetConsoleCP(page); }
  void setOutputCodePage(UINT page) override { SetConsoleOutputCP(page); }

  bool write(std::string_view bytes, DWORD& written) override {
    return WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
           FALSE;
  }
  void writeText(std::wstring_view text) override {
    DWORD written = 0;
    WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  // The console changes `region` to the rectangle it really wrote, clipped to the screen buffer.
  bool writeCells(const CHAR_INFO* cells, COORD size, SMALL_RECT& region) override {
    return WriteConsoleOutputW(output_, cells, size, {0, 0}, &region) != FALSE;
  }
  // Characters and attributes are set by separate calls; both run on from row to row and leave the
  // cursor where it is.
  void fill(COORD origin, DWORD count, WORD attribute) override {
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', count, origin, &done);
    FillConsoleOutputAttribute(output_, attribute, count, origin, &done);
  }
  void writeCharacters(std::string_view text, COORD at) override {
    DWORD done = 0;
    WriteConsoleOutputCharacterA(output_, text.data(), static_cast<DWORD>(text.size()), at, &done);
  }
  bool screenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) override {
    return GetConsoleScreenBufferInfo(output_, &info) != FALSE;
  }
  void setCursorPosition(COORD at) override { SetConsoleCursorPosition(output_, at); }
  bool cursorInfo(CONSOLE_CURSOR_INFO& info) override {
    return GetConsoleCursorInfo(output_, &info) != FALSE;
  }
  void setCursorInfo(const CONSOLE_CURSOR_INFO& info) override {
    SetConsoleCursorInfo(output_, &info);
  }

  bool peekInput(INPUT_RECORD& record, DWORD& count) override {
    return PeekConsoleInputW(input_, &record, 1, &count) != FALSE;
  }
  // Unlike peekInput(), this blocks while the buffer is empty.
  bool readInput(INPUT_RECORD& record, DWORD& count) override {
    return ReadConsoleInputW(input_, &record, 1, &count) != FALSE;
  }
  bool wait(std::optional<SteadyClock::time_point> until, bool watchInput) override;

  void setControlHandler(PHANDLER_ROUTINE handler, bool add) override {
    SetConsoleCtrlHandler(handler, add ? TRUE : FALSE);
  }

  DWORD processList(DWORD* ids, DWORD room) override { return GetConsoleProcessList(ids, room); }
  void flushInput() override { FlushConsoleInputBuffer(input_); }

 private:
  HANDLE input_;
  HANDLE output_;
  HANDLE timer_;
};

bool ProcessConsole::wait(std::optional<SteadyClock::time_point> until, bool watchInput) {
  // The order lets one start index and a count choose the handles: input alone is 0 and 1, the
  // timer alone 1 and 1, both 0 and 2.
  HANDLE handles[2] = {input_, timer_};
  const DWORD first = watchInput ? 0 : 1;
  DWORD count = watchInput ? 1 : 0;
  if (until) {
    // A time already past counts as zero, so the wait ends almost at once.
    const auto left = std::max(SteadyClock::duration::zero(), *until - SteadyClock::now());
    // Relative due times are negative, in units of 100 ns, rounded up.
    const auto units =
        (std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 99) / 100;
    LARGE_INTEGER due{};
    // 250 ns gives (250 + 99) / 100 = 3 units, so -3. The minimum of 1 keeps the value negative,
    // as zero would not be a relative time.
    due.QuadPart = -std::max<LONGLONG>(units, 1);
    if (!SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) systemError("the timer");
    ++count;
  }
  if (count == 0) return true;  // nothing to wait for: never reached by the session
  // Either handle ends the wait, and the result does not tell the caller which one did.
  const DWORD result = WaitForMultipleObjects(count, handles + first, FALSE, INFINITE);
  // Input may have ended the wait first, with the timer still running.
  if (until) CancelWaitableTimer(timer_);
  return result != WAIT_FAILED;
}

// The repeat count is not carried over: a record standing for several repeats gives one key code
// here.
windows::ConsoleKeyEvent keyEventOf(const KEY_EVENT_RECORD& record) {
  return {record.bKeyDown != FALSE, record.wVirtualKeyCode, record.wVirtualScanCode,
          static_cast<char16_t>(record.uChar.UnicodeChar), record.dwControlKeyState};
}

}  // namespace

// The event type says which member of the record's union is valid, so it is checked before
// KeyEvent is read.
std::optional<KeyCode> keyOfRecord(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return std::nullopt;
  return windows::keyOf(keyEventOf(record.Event.KeyEvent));
}

// Built on the first call; if the constructor throws, the next call tries again.
ConsoleCalls& processConsole() {
  static ProcessConsole console;
  return console;
}

}  // namespace zempral
