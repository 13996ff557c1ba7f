#include "terminal/windows_console.hpp"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "console/cp437.hpp"
#include "terminal/windows_keys.hpp"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zempral {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view modesTag = "console-modes";

// No more repeats of one held key than this are queued from one event.
constexpr WORD mostRepeats = 32;

// What the control handler and the exit hook need to give the console back:
// plain values, set while the session runs. The lock keeps a frame from
// being cut by a restore from the handler's thread; a handler that ends the
// process keeps it, so that nothing is written after the restore.
struct Emergency {
  SRWLOCK lock = SRWLOCK_INIT;
  bool active = false;    // a session is open and has not been restored
  bool released = false;  // a child program has the console
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  ConsoleModes found;
  std::string endBytes;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};  // as found
  // Drawn through the cell buffer: the buffer row below which the shell's
  // prompt goes, once a screen has been written.
  std::optional<SHORT> lastCellRow;
};
Emergency emergency;

void applyModes(HANDLE input, HANDLE output, const ConsoleModes& modes) noexcept {
  SetConsoleMode(input, modes.input);
  SetConsoleMode(output, modes.output);
  SetConsoleCP(modes.inputCodePage);
  SetConsoleOutputCP(modes.outputCodePage);
}

void writeRaw(HANDLE output, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (!WriteFile(output, bytes.data(), size, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// With the lock held: the end bytes and the modes as found, once.
void restoreLocked() noexcept {
  if (!emergency.active) return;
  emergency.active = false;
  writeRaw(emergency.output, emergency.endBytes);
  if (emergency.lastCellRow) {
    SetConsoleCursorPosition(emergency.output, {0, *emergency.lastCellRow});
    DWORD written = 0;
    WriteConsoleW(emergency.output, L"\r\n", 2, &written, nullptr);
  }
  SetConsoleCursorInfo(emergency.output, &emergency.cursor);
  applyModes(emergency.input, emergency.output, emergency.found);
}

BOOL WINAPI onControlEvent(DWORD event) {
  AcquireSRWLockExclusive(&emergency.lock);
  const bool close =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (emergency.released && !close) {
    // Ctrl+C and Ctrl+Break are the child's while it runs.
    ReleaseSRWLockExclusive(&emergency.lock);
    return TRUE;
  }
  restoreLocked();
  return FALSE;  // the next handler, Windows' own, ends the process; the lock stays held
}

// exit() with a session open, from anywhere: the console is given back. A
// handler that is restoring holds the lock, and has done it.
void restoreAtExit() {
  if (!TryAcquireSRWLockExclusive(&emergency.lock)) return;
  restoreLocked();
  ReleaseSRWLockExclusive(&emergency.lock);
}

[[noreturn]] void consoleGone(const char* what) {
  throw ConsoleGone(std::string("the console has gone away: ") + what);
}

[[noreturn]] void systemError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

ConsoleModes modesNow(HANDLE input, HANDLE output) {
  ConsoleModes modes;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  if (!GetConsoleMode(input, &inputMode)) systemError("standard input is not a console");
  if (!GetConsoleMode(output, &outputMode)) systemError("standard output is not a console");
  modes.input = inputMode;
  modes.output = outputMode;
  modes.inputCodePage = GetConsoleCP();
  modes.outputCodePage = GetConsoleOutputCP();
  return modes;
}

// Key events and window resizes only; Ctrl+C stays the console's signal. The
// found insert and quick-edit settings are kept.
DWORD sessionInputMode(DWORD found) {
  return ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
         (found & (ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS));
}

DWORD sessionOutputMode(DWORD found) {
  return found | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
}

render::Size windowSize(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) consoleGone("no screen buffer");
  return {info.srWindow.Bottom - info.srWindow.Top + 1,
          info.srWindow.Right - info.srWindow.Left + 1};
}

windows::ConsoleKeyEvent keyEventOf(const KEY_EVENT_RECORD& record) {
  return {record.bKeyDown != FALSE, record.wVirtualKeyCode, record.wVirtualScanCode,
          static_cast<char16_t>(record.uChar.UnicodeChar), record.dwControlKeyState};
}

std::optional<KeyCode> keyOfRecord(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return std::nullopt;
  return windows::keyOf(keyEventOf(record.Event.KeyEvent));
}

HANDLE makeTimer() {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer == nullptr) systemError("the session's timer");
  return timer;
}

bool parseNumber(std::string_view& text, std::uint32_t& value) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// Whether the console prints VT sequences instead of obeying them: an SGR
// reset moves the cursor of such a console by its length, and no other. The
// cursor is put back.
bool printsSequences(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  CONSOLE_SCREEN_BUFFER_INFO after{};
  if (!GetConsoleScreenBufferInfo(output, &before)) return false;
  writeRaw(output, "\x1b[0m");  // SGR reset
  if (!GetConsoleScreenBufferInfo(output, &after)) return false;
  const bool moved = after.dwCursorPosition.X != before.dwCursorPosition.X ||
                     after.dwCursorPosition.Y != before.dwCursorPosition.Y;
  if (moved) SetConsoleCursorPosition(output, before.dwCursorPosition);
  return moved;
}

// The top left of the console's window in its buffer.
COORD windowOrigin(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output, &info);
  return {info.srWindow.Left, info.srWindow.Top};
}

// The console's cell of a screen cell: the PC glyph, the colours; the blink
// bit would show as a bright background there.
CHAR_INFO cellOf(const Cell& cell) {
  CHAR_INFO out{};
  const char32_t glyph = cp437::glyphs[cell.character];
  out.Char.UnicodeChar = static_cast<WCHAR>(glyph == 0 ? U' ' : glyph);
  out.Attributes = static_cast<WORD>(cell.attribute & 0x7Fu);
  return out;
}

void fillWindow(HANDLE output, render::Size size) {
  const COORD origin = windowOrigin(output);
  const auto count = static_cast<DWORD>(size.rows * size.columns);
  DWORD done = 0;
  FillConsoleOutputCharacterW(output, L' ', count, origin, &done);
  FillConsoleOutputAttribute(output, 7, count, origin, &done);
}

bool sessionOpen = false;

}  // namespace

std::string encodeConsoleModes(const ConsoleModes& modes) {
  std::string text(modesTag);
  for (const std::uint32_t value :
       {modes.input, modes.output, modes.inputCodePage, modes.outputCodePage}) {
    text += ' ';
    text += std::to_string(value);
  }
  return text;
}

std::optional<ConsoleModes> decodeConsoleModes(std::string_view text) {
  if (!text.starts_with(modesTag)) return std::nullopt;
  text.remove_prefix(modesTag.size());
  ConsoleModes modes;
  for (std::uint32_t* field :
       {&modes.input, &modes.output, &modes.inputCodePage, &modes.outputCodePage}) {
    if (!text.starts_with(' ') || !parseNumber(text, *field)) return std::nullopt;
  }
  if (!text.empty()) return std::nullopt;
  return modes;
}

TerminalProfile windowsConsoleProfile() {
  TerminalProfile profile = xtermProfile();
  profile.vocabulary.backColourErase = true;
  return profile;
}

WindowsConsoleSession::WindowsConsoleSession()
    : WindowsConsoleSession(
          modesNow(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)), false) {}

WindowsConsoleSession::WindowsConsoleSession(const ConsoleModes& found, bool adopted)
    : input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      found_(found),
      profile_(windowsConsoleProfile()),
      renderer_({render::Charset::utf8, profile_.vocabulary}),
      where_(surroundingsFromEnvironment()) {
  if (sessionOpen) throw std::logic_error("a console session is already open");
  (void)modesNow(input_, output_);  // both are a console
  timer_ = makeTimer();
  // An adopted console is set up and shows the previous module's screen.
  if (!adopted) startBytes_ = profile_.startBytes();
  open();
}

std::unique_ptr<WindowsConsoleSession> WindowsConsoleSession::resume(std::string_view state) {
  const auto found = decodeConsoleModes(state);
  if (!found) return std::make_unique<WindowsConsoleSession>();
  return std::unique_ptr<WindowsConsoleSession>(new WindowsConsoleSession(*found, true));
}

WindowsConsoleSession::~WindowsConsoleSession() {
  restore(lastShown_ ? *lastShown_ : TextScreen());
  CloseHandle(timer_);
}

// Hands the control handler and the exit hook what they need, then takes
// the console over.
void WindowsConsoleSession::open() {
  static const bool exitHookSet = std::atexit(restoreAtExit) == 0;
  (void)exitHookSet;
  AcquireSRWLockExclusive(&emergency.lock);
  emergency.input = input_;
  emergency.output = output_;
  emergency.found = found_;
  emergency.endBytes = profile_.endBytes();
  emergency.released = false;
  emergency.lastCellRow.reset();
  emergency.active = true;
  ReleaseSRWLockExclusive(&emergency.lock);
  SetConsoleCtrlHandler(onControlEvent, TRUE);
  sessionOpen = true;
  active_ = true;
  try {
    enterSessionModes();
    CONSOLE_CURSOR_INFO cursor{25, TRUE};
    if (GetConsoleCursorInfo(output_, &cursor)) {
      cursorSize_ = cursor.dwSize;
      cursorShown_ = cursor.bVisible != FALSE;
    }
    cells_ = printsSequences(output_);
    AcquireSRWLockExclusive(&emergency.lock);
    emergency.cursor = {cursorSize_, cursorShown_ ? TRUE : FALSE};
    if (cells_) emergency.endBytes.clear();
    ReleaseSRWLockExclusive(&emergency.lock);
    if (cells_) {
      startBytes_.clear();
      showCursor(false);
    }
    refreshSize();
  } catch (...) {
    restore(TextScreen());
    CloseHandle(timer_);
    throw;
  }
}

void WindowsConsoleSession::enterSessionModes() {
  if (!SetConsoleMode(output_, sessionOutputMode(found_.output))) {
    systemError("the console takes no VT sequences");
  }
  SetConsoleMode(input_, sessionInputMode(found_.input));
  SetConsoleOutputCP(CP_UTF8);
}

void WindowsConsoleSession::writeAll(std::string_view bytes) {
  if (cells_) return;  // nothing of the VT way reaches a console that prints it
  std::string joined = std::exchange(startBytes_, {});
  joined += bytes;
  AcquireSRWLockExclusive(&emergency.lock);
  std::string_view rest = joined;
  bool failed = false;
  while (!rest.empty() && !failed) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 16));
    failed = !WriteFile(output_, rest.data(), size, &written, nullptr) || written == 0;
    rest.remove_prefix(failed ? 0 : written);
  }
  ReleaseSRWLockExclusive(&emergency.lock);
  if (failed) consoleGone("no output");
}

void WindowsConsoleSession::showFrame(const TextScreen& screen, bool full) {
  lastShown_ = screen;
  if (tooSmall_) return;
  if (cells_) {
    if (full) written_.reset();
    writeCells(screen);
    return;
  }
  renderer_.setWindow(*windowFor(size_, screen.state().cells));  // a new window repaints
  std::string frame;
  if (full) {
    renderer_.repaint(screen, frame);
  } else {
    renderer_.render(screen, frame);
  }
  if (!frame.empty() || !startBytes_.empty()) writeAll(frame);
}

void WindowsConsoleSession::refreshSize() {
  size_ = windowSize(output_);
  renderer_.setTerminalSize(size_);
  renderer_.forget();
  tooSmall_ = !showsView(size_);
  written_.reset();
  if (tooSmall_ && cells_) {
    writeTooSmallCells();
    return;
  }
  if (tooSmall_) {
    std::string message;
    appendTooSmallMessage(size_, where_, message);
    writeAll(message);
    return;
  }
  if (lastShown_) showFrame(*lastShown_, true);
}

void WindowsConsoleSession::checkSize() {
  if (windowSize(output_) != size_) refreshSize();
}

bool WindowsConsoleSession::takeEventsBeforeKey() {
  while (true) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!PeekConsoleInputW(input_, &record, 1, &count)) consoleGone("no input");
    if (count == 0) return false;
    if (!tooSmall_ && keyOfRecord(record)) return true;
    if (!ReadConsoleInputW(input_, &record, 1, &count)) consoleGone("no input");
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) checkSize();
  }
}

void WindowsConsoleSession::takeFrontKey() {
  INPUT_RECORD record{};
  DWORD count = 0;
  if (!ReadConsoleInputW(input_, &record, 1, &count)) consoleGone("no input");
  if (count == 0) return;
  const auto key = keyOfRecord(record);
  if (!key) return;
  const WORD repeats = std::clamp<WORD>(record.Event.KeyEvent.wRepeatCount, 1, mostRepeats);
  keys_.insert(keys_.end(), repeats, *key);
}

void WindowsConsoleSession::wait(std::optional<SteadyClock::time_point> until, bool watchInput) {
  HANDLE handles[2] = {input_, timer_};
  DWORD first = watchInput ? 0 : 1;
  DWORD count = watchInput ? 1 : 0;
  if (until) {
    const auto left = std::max(SteadyClock::duration::zero(), *until - SteadyClock::now());
    // Relative due times are negative, in units of 100 ns, rounded up.
    const auto units =
        (std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 99) / 100;
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<LONGLONG>(units, 1);
    if (!SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) systemError("the timer");
    ++count;
  }
  if (count == 0) return;  // nothing to wait for: never reached by the callers
  const DWORD result = WaitForMultipleObjects(count, handles + first, FALSE, INFINITE);
  if (result == WAIT_FAILED) consoleGone("the wait failed");
  if (until) CancelWaitableTimer(timer_);
}

void WindowsConsoleSession::present(const TextScreen& screen) {
  (void)takeEventsBeforeKey();
  checkSize();
  showFrame(screen, false);
}

void WindowsConsoleSession::release(const TextScreen& screen) {
  present(screen);
  std::string bytes = profile_.releaseBytes();
  const int column = screen.cursorColumn() == 0 ? TextScreen::columns : screen.cursorColumn();
  const int row = std::max(0, screen.cursorRow() - 1 - renderer_.window().top);
  renderer_.forgetPenAndCursor();
  renderer_.moveTo(row, column - 1, bytes);
  renderer_.forgetPenAndCursor();
  writeAll(bytes);
  if (cells_) {
    placeCursor(row, column - 1);
    showCursor(true);
  }
  AcquireSRWLockExclusive(&emergency.lock);
  emergency.released = true;
  applyModes(input_, output_, found_);
  ReleaseSRWLockExclusive(&emergency.lock);
  released_ = true;
}

void WindowsConsoleSession::reclaim(const TextScreen& screen) {
  AcquireSRWLockExclusive(&emergency.lock);
  emergency.released = false;
  ReleaseSRWLockExclusive(&emergency.lock);
  released_ = false;
  enterSessionModes();
  writeAll(profile_.reclaimBytes());
  if (cells_) showCursor(false);
  lastShown_ = screen;
  size_ = windowSize(output_);
  renderer_.setTerminalSize(size_);
  if (!showsView(size_)) {
    refreshSize();
    return;
  }
  tooSmall_ = false;
  const render::Window window = *windowFor(size_, screen.state().cells);
  renderer_.setWindow(window);
  renderer_.assume(screen);
  written_.emplace(window, screen.state().cells);
}

void WindowsConsoleSession::restore(const TextScreen& screen) noexcept {
  if (!active_) return;
  active_ = false;
  // The alternate screen, left, takes what was shown with it; the cell
  // buffer keeps it, with the cursor on a fresh line below.
  AcquireSRWLockExclusive(&emergency.lock);
  emergency.lastCellRow.reset();  // the end below places the cursor itself
  if (cells_ && !released_) {
    try {
      endCells(screen);
    } catch (...) {
      // The console has gone: the modes below are all there is to give back.
    }
  }
  if (!startBytes_.empty())
    writeRaw(output_, startBytes_);  // never shown: enter, so that the end leaves
  startBytes_.clear();
  restoreLocked();
  ReleaseSRWLockExclusive(&emergency.lock);
  SetConsoleCtrlHandler(onControlEvent, FALSE);
  sessionOpen = false;
}

void WindowsConsoleSession::writeCells(const TextScreen& screen) {
  const auto& cells = screen.state().cells;
  const render::Window window = *windowFor(size_, cells);
  if (written_ && written_->first == window && written_->second == cells) return;
  std::vector<CHAR_INFO> buffer;
  buffer.reserve(static_cast<std::size_t>(window.rows * TextScreen::columns));
  const auto first = cells.begin() + window.top * TextScreen::columns;
  std::transform(first, first + window.rows * TextScreen::columns, std::back_inserter(buffer),
                 cellOf);
  const COORD origin = windowOrigin(output_);
  SMALL_RECT region{origin.X, origin.Y, static_cast<SHORT>(origin.X + TextScreen::columns - 1),
                    static_cast<SHORT>(origin.Y + window.rows - 1)};
  if (!WriteConsoleOutputW(
          output_, buffer.data(),
          {static_cast<SHORT>(TextScreen::columns), static_cast<SHORT>(window.rows)}, {0, 0},
          &region)) {
    consoleGone("no output");
  }
  written_.emplace(window, cells);
  AcquireSRWLockExclusive(&emergency.lock);
  emergency.lastCellRow = region.Bottom;
  ReleaseSRWLockExclusive(&emergency.lock);
}

void WindowsConsoleSession::writeTooSmallCells() {
  fillWindow(output_, size_);
  const std::vector<std::string> lines = tooSmallLines(size_, where_);
  const COORD origin = windowOrigin(output_);
  const int top = std::max(0, (size_.rows - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size());
    const COORD at{static_cast<SHORT>(origin.X + std::max(0, (size_.columns - width) / 2)),
                   static_cast<SHORT>(origin.Y + top + static_cast<int>(i))};
    DWORD done = 0;
    WriteConsoleOutputCharacterA(output_, lines[i].data(), static_cast<DWORD>(width), at, &done);
  }
}

void WindowsConsoleSession::placeCursor(int row, int column) const {
  const COORD origin = windowOrigin(output_);
  SetConsoleCursorPosition(
      output_, {static_cast<SHORT>(origin.X + column), static_cast<SHORT>(origin.Y + row)});
}

void WindowsConsoleSession::showCursor(bool shown) const {
  const CONSOLE_CURSOR_INFO cursor{cursorSize_, shown && cursorShown_ ? TRUE : FALSE};
  SetConsoleCursorInfo(output_, &cursor);
}

// The end on the cell buffer: a blank screen cleared, the cursor at the top
// left; any other with the cursor on a fresh line below it.
void WindowsConsoleSession::endCells(const TextScreen& screen) const {
  const auto& cells = screen.state().cells;
  const bool blank = std::all_of(cells.begin(), cells.end(), [](const Cell& cell) {
    return cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  });
  if (blank || tooSmall_) {
    fillWindow(output_, size_);
    placeCursor(0, 0);
    return;
  }
  const int rows = windowFor(size_, cells)->rows;
  placeCursor(rows - 1, 0);
  DWORD written = 0;
  WriteConsoleW(output_, L"\r\n", 2, &written, nullptr);
}

std::optional<KeyCode> WindowsConsoleSession::takeKey() {
  if (keys_.empty() && takeEventsBeforeKey()) takeFrontKey();
  if (keys_.empty()) return std::nullopt;
  const KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

void WindowsConsoleSession::waitForKey() {
  while (keys_.empty() && !takeEventsBeforeKey()) wait(std::nullopt, true);
}

std::uint32_t WindowsConsoleSession::tickCount() {
  return clock_.tickCount();
}

// Resizes are taken while the ticks pass; a key typed meanwhile waits in the
// console's buffer, and then only the time is watched.
void WindowsConsoleSession::waitForTicks(std::uint32_t changes) {
  const auto deadline = clock_.deadlineAfter(SteadyClock::now(), changes);
  while (SteadyClock::now() < deadline) {
    const bool keyWaits = takeEventsBeforeKey();
    wait(deadline, !keyWaits);
  }
}

}  // namespace zempral
