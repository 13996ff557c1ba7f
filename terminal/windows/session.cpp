// SPDX-License-Identifier: MIT
#include "terminal/windows/session.hpp"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "terminal/host_words.hpp"
#include "terminal/windows/console_calls.hpp"
#include "terminal/windows/write_all.hpp"
#include "zempral/cp437.hpp"

namespace zempral {

namespace {

constexpr std::string_view takenLine = "taken\n";
constexpr std::string_view givenLine = "given\n";

// No more repeats of one held key than this are queued from one event.
constexpr WORD mostRepeats = 32;

// What the control handler and the exit hook need to give the console back:
// plain values, set while the session runs. The lock keeps a frame from
// being cut by a restore from the handler's thread. Once a control event
// has given the console back for the process's end, `ended` keeps every
// later change of the session off the console.
struct Emergency {
  SRWLOCK lock = SRWLOCK_INIT;
  bool active = false;    // a session is open and has not been restored
  bool released = false;  // a child program has the console
  bool ended = false;     // a control event has given the console back
  ConsoleCalls* console = nullptr;
  HANDLE keeper = nullptr;
  ConsoleModes found;
  std::string endBytes;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};  // as found
  // Drawn through the cell buffer: the buffer row below which the shell's
  // prompt goes, once a screen has been written.
  std::optional<SHORT> lastCellRow;
};
Emergency emergency;

// One line to the keeper's pipe in one write: a pipe takes a line this short
// whole, and the keeper reads all the time.
void tellKeeper(HANDLE keeper, std::string_view line) noexcept {
  if (keeper == nullptr) return;
  DWORD written = 0;
  WriteFile(keeper, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void applyModes(ConsoleCalls& console, const ConsoleModes& modes) noexcept {
  console.setInputMode(modes.input);
  console.setOutputMode(modes.output);
  console.setInputCodePage(modes.inputCodePage);
  console.setOutputCodePage(modes.outputCodePage);
}

// False when the console took not all of it.
bool writeRaw(ConsoleCalls& console, std::string_view bytes) noexcept {
  return windows::writeAll(bytes, [&console](std::string_view piece, DWORD& written) {
    return console.write(piece, written);
  });
}

// With the lock held: the end bytes and the modes as found, once.
void restoreLocked() noexcept {
  if (!emergency.active) return;
  emergency.active = false;
  ConsoleCalls& console = *emergency.console;
  const bool out = writeRaw(console, emergency.endBytes);
  if (emergency.lastCellRow) {
    console.setCursorPosition({0, *emergency.lastCellRow});
    console.writeText(L"\r\n");
  }
  console.setCursorInfo(emergency.cursor);
  applyModes(console, emergency.found);
  if (out) tellKeeper(emergency.keeper, givenLine);
}

// Runs `change` with the lock held, unless a control event has given the
// console back; false then. `change` does not throw.
template <typename Change>
bool guarded(Change&& change) {
  AcquireSRWLockExclusive(&emergency.lock);
  const bool open = !emergency.ended;
  if (open) change();
  ReleaseSRWLockExclusive(&emergency.lock);
  return open;
}

BOOL WINAPI onControlEvent(DWORD event) {
  const bool close =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  AcquireSRWLockExclusive(&emergency.lock);
  // Ctrl+C and Ctrl+Break are the child's while it runs.
  const bool childs = emergency.released && !close;
  if (!childs) {
    restoreLocked();
    emergency.ended = true;
  }
  ReleaseSRWLockExclusive(&emergency.lock);
  return childs ? TRUE : FALSE;  // FALSE: the next handler, Windows' own, ends the process
}

// exit() with a session open, from anywhere: the console is given back. A
// handler that is restoring holds the lock, and does it.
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

ConsoleModes modesNow(ConsoleCalls& console) {
  ConsoleModes modes;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  if (!console.inputMode(inputMode)) systemError("standard input is not a console");
  if (!console.outputMode(outputMode)) systemError("standard output is not a console");
  modes.input = inputMode;
  modes.output = outputMode;
  modes.inputCodePage = console.inputCodePage();
  modes.outputCodePage = console.outputCodePage();
  return modes;
}

// Key events and window resizes only; Ctrl+C stays the console's signal.
// Quick Edit (where a stray click freezes the output until the next key)
// and insert mode are off where the console reports them in its mode, as
// they can then be given back; elsewhere they are left as found.
DWORD sessionInputMode(DWORD found) {
  constexpr DWORD extended = ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
  const bool reported = (found & ENABLE_EXTENDED_FLAGS) != 0;
  return ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
         (reported ? DWORD{ENABLE_EXTENDED_FLAGS} : found & extended);
}

// The console never wraps at its margin: the screen's own rules place every
// character. With `vt` it obeys VT sequences; without, it takes the cell
// buffer's calls alone.
DWORD sessionOutputMode(DWORD found, bool vt) {
  const DWORD mode = (found | ENABLE_PROCESSED_OUTPUT) & ~DWORD{ENABLE_WRAP_AT_EOL_OUTPUT};
  return vt ? mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING
            : mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING};
}

render::Size windowSize(ConsoleCalls& console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!console.screenInfo(info)) consoleGone("no screen buffer");
  return {info.srWindow.Bottom - info.srWindow.Top + 1,
          info.srWindow.Right - info.srWindow.Left + 1};
}

// Whether the console prints VT sequences instead of obeying them: an SGR
// reset moves the cursor of such a console by its length, and no other. The
// cursor is put back.
bool printsSequences(ConsoleCalls& console) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  CONSOLE_SCREEN_BUFFER_INFO after{};
  if (!console.screenInfo(before)) return false;
  writeRaw(console, "\x1b[0m");  // SGR reset
  if (!console.screenInfo(after)) return false;
  const bool moved = after.dwCursorPosition.X != before.dwCursorPosition.X ||
                     after.dwCursorPosition.Y != before.dwCursorPosition.Y;
  if (moved) console.setCursorPosition(before.dwCursorPosition);
  return moved;
}

// The top left of the console's window in its buffer.
COORD windowOrigin(ConsoleCalls& console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  console.screenInfo(info);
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

void fillWindow(ConsoleCalls& console, render::Size size) {
  console.fill(windowOrigin(console), static_cast<DWORD>(size.rows * size.columns), 7);
}

bool sessionOpen = false;

}  // namespace

TerminalProfile windowsConsoleProfile() {
  TerminalProfile profile = xtermProfile();
  profile.vocabulary.backColourErase = true;
  return profile;
}

WindowsConsoleSession::WindowsConsoleSession(const TerminalStart& start, void* keeper)
    : WindowsConsoleSession(start, processConsole(), keeper) {}

WindowsConsoleSession::WindowsConsoleSession(const TerminalStart& start, ConsoleCalls& console,
                                             void* keeper)
    : WindowsConsoleSession(start, console, keeper, std::nullopt) {}

WindowsConsoleSession::WindowsConsoleSession(const TerminalStart& start, ConsoleCalls& console,
                                             void* keeper, std::optional<ConsoleModes> adopted)
    : console_(console),
      keeper_(keeper),
      found_(adopted ? *adopted : modesNow(console)),
      core_(*this, {start.profile, start.renderOptions, start.where}) {
  if (sessionOpen) throw std::logic_error("a console session is already open");
  (void)modesNow(console_);  // both are a console
  // An adopted console is set up and shows the previous module's screen.
  if (!adopted) core_.startWith(core_.profile().startBytes());
  open();
}

std::unique_ptr<WindowsConsoleSession> WindowsConsoleSession::resume(const TerminalStart& start,
                                                                     void* keeper) {
  return resume(start, processConsole(), keeper);
}

std::unique_ptr<WindowsConsoleSession> WindowsConsoleSession::resume(const TerminalStart& start,
                                                                     ConsoleCalls& console,
                                                                     void* keeper) {
  std::optional<ConsoleModes> adopted;
  if (start.handOver) adopted = start.handOver->original;
  return std::unique_ptr<WindowsConsoleSession>(
      new WindowsConsoleSession(start, console, keeper, adopted));
}

std::string WindowsConsoleSession::handOverState() const {
  TerminalHandOver handOver;
  handOver.original = found_;
  return encodeHandOver(handOver);
}

WindowsConsoleSession::~WindowsConsoleSession() {
  restore(core_.lastShown() ? *core_.lastShown() : TextScreen());
}

// Hands the control handler and the exit hook what they need, then takes
// the console over.
void WindowsConsoleSession::open() {
  static const bool exitHookSet = std::atexit(restoreAtExit) == 0;
  (void)exitHookSet;
  AcquireSRWLockExclusive(&emergency.lock);
  emergency.console = &console_;
  emergency.keeper = keeper_;
  emergency.found = found_;
  emergency.endBytes = core_.profile().endBytes();
  emergency.released = false;
  emergency.ended = false;
  emergency.lastCellRow.reset();
  emergency.active = true;
  ReleaseSRWLockExclusive(&emergency.lock);
  console_.setControlHandler(onControlEvent, true);
  sessionOpen = true;
  active_ = true;
  try {
    enterSessionModes();
    CONSOLE_CURSOR_INFO cursor{25, TRUE};
    if (console_.cursorInfo(cursor)) {
      cursorSize_ = cursor.dwSize;
      cursorShown_ = cursor.bVisible != FALSE;
    }
    guarded([this] {
      cells_ = !vt_ || printsSequences(console_);
      emergency.cursor = {cursorSize_, cursorShown_ ? TRUE : FALSE};
      if (cells_) emergency.endBytes.clear();
    });
    if (cells_) {
      (void)core_.takeStart();
      guarded([this] { showCursor(false); });
    }
    core_.refreshSize();
  } catch (...) {
    restore(TextScreen());
    throw;
  }
}

void WindowsConsoleSession::enterSessionModes() {
  bool taken = false;
  const bool open = guarded([this, &taken] {
    taken = takeOutputMode();
    if (!taken) return;
    console_.setInputMode(sessionInputMode(found_.input));
    console_.setOutputCodePage(CP_UTF8);
    tellKeeper(keeper_, takenLine);
  });
  if (open && !taken) systemError("the console takes no output mode of the session");
}

// The VT mode where the console takes it; where it refuses it (a legacy
// console), the mode without, for the cell buffer, from then on.
bool WindowsConsoleSession::takeOutputMode() {
  if (vt_ && console_.setOutputMode(sessionOutputMode(found_.output, true))) return true;
  vt_ = false;
  return console_.setOutputMode(sessionOutputMode(found_.output, false));
}

void WindowsConsoleSession::write(std::string_view bytes) {
  if (cells_) return;  // nothing of the VT way reaches a console that prints it
  bool out = true;
  guarded([this, bytes, &out] { out = writeRaw(console_, bytes); });
  if (!out) consoleGone("no output");
}

render::Size WindowsConsoleSession::size() {
  return windowSize(console_);
}

void WindowsConsoleSession::giveModes() {
  guarded([this] {
    emergency.released = true;
    applyModes(console_, found_);
    tellKeeper(keeper_, givenLine);
  });
}

void WindowsConsoleSession::takeModes() {
  guarded([] { emergency.released = false; });
  enterSessionModes();
}

void WindowsConsoleSession::drawCells(const TextScreen& screen, bool full) {
  if (full) written_.reset();
  writeCells(screen);
}

void WindowsConsoleSession::drawTooSmall(const std::vector<std::string>& lines) {
  written_.reset();
  guarded([this, &lines] { writeTooSmallCells(lines); });
}

void WindowsConsoleSession::assumeCells(render::Window window, const TextScreen::Cells& cells) {
  written_.emplace(window, cells);
}

void WindowsConsoleSession::showCursorAt(std::optional<ViewPlace> place) {
  guarded([this, place] {
    if (place) placeCursor(place->row, place->column);
    showCursor(place.has_value());
  });
}

void WindowsConsoleSession::waitFor(std::optional<TimePoint> until, bool watchInput) {
  if (!console_.wait(until, watchInput)) consoleGone("the wait failed");
}

// The event at the front of the console's buffer: a key is taken only with
// `takeKey`, so that keys typed ahead stay in the console's own buffer for
// whoever reads next; resizes, releases, focus and mouse events are taken.
InputPiece WindowsConsoleSession::readInput(bool takeKey) {
  INPUT_RECORD record{};
  DWORD count = 0;
  if (!console_.peekInput(record, count)) consoleGone("no input");
  if (count == 0) return {};
  const auto key = keyOfRecord(record);
  if (key && !takeKey) return InputPiece::of(InputPiece::Kind::keyWaits);
  if (!console_.readInput(record, count)) consoleGone("no input");
  if (count == 0) return {};
  if (key) {
    const WORD repeats = std::clamp<WORD>(record.Event.KeyEvent.wRepeatCount, 1, mostRepeats);
    return InputPiece::ofKey(*key, repeats);
  }
  return InputPiece::of(record.EventType == WINDOW_BUFFER_SIZE_EVENT ? InputPiece::Kind::sizeEvent
                                                                     : InputPiece::Kind::other);
}

void WindowsConsoleSession::present(const TextScreen& screen) {
  core_.present(screen);
}

void WindowsConsoleSession::release(const TextScreen& screen) {
  core_.release(screen);
}

void WindowsConsoleSession::reclaim(const TextScreen& screen) {
  core_.reclaim(screen);
}

void WindowsConsoleSession::restore(const TextScreen& screen) noexcept {
  if (!active_) return;
  active_ = false;
  // The alternate screen, left, takes what was shown with it; the cell
  // buffer keeps it, with the cursor on a fresh line below.
  guarded([this, &screen] {
    if (!emergency.active) return;  // given back already, at exit
    emergency.lastCellRow.reset();  // the end below places the cursor itself
    if (cells_ && !core_.released()) endCells(screen);
    // Never shown: entered, so that the end leaves.
    const std::string start = core_.takeStart();
    if (!start.empty()) writeRaw(console_, start);
    restoreLocked();
  });
  console_.setControlHandler(onControlEvent, false);
  sessionOpen = false;
}

void WindowsConsoleSession::writeCells(const TextScreen& screen) {
  const auto& cells = screen.state().cells;
  const render::Window window = *windowFor(core_.size(), cells);
  if (written_ && written_->first == window && written_->second == cells) return;
  std::vector<CHAR_INFO> buffer;
  buffer.reserve(static_cast<std::size_t>(window.rows * TextScreen::columns));
  const auto first = cells.begin() + window.top * TextScreen::columns;
  std::transform(first, first + window.rows * TextScreen::columns, std::back_inserter(buffer),
                 cellOf);
  bool out = true;
  guarded([this, &buffer, &window, &out] {
    const COORD origin = windowOrigin(console_);
    SMALL_RECT region{origin.X, origin.Y, static_cast<SHORT>(origin.X + TextScreen::columns - 1),
                      static_cast<SHORT>(origin.Y + window.rows - 1)};
    out = console_.writeCells(
        buffer.data(), {static_cast<SHORT>(TextScreen::columns), static_cast<SHORT>(window.rows)},
        region);
    if (out) emergency.lastCellRow = region.Bottom;
  });
  if (!out) consoleGone("no output");
  written_.emplace(window, cells);
  // The hidden cursor where a screen reader should look, as on a terminal.
  const ViewPlace reader = readerInView(screen, window);
  guarded([this, reader] { placeCursor(reader.row, reader.column); });
}

// These four change the console without the lock: the caller holds it.
void WindowsConsoleSession::writeTooSmallCells(const std::vector<std::string>& lines) {
  const render::Size size = core_.size();
  fillWindow(console_, size);
  const COORD origin = windowOrigin(console_);
  const int top = std::max(0, (size.rows - static_cast<int>(lines.size())) / 2);
  const MessageCharset charset = messageCharsetOfCodePage(console_.outputCodePage());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(columnsOf(lines[i]));
    const COORD at{static_cast<SHORT>(origin.X + std::max(0, (size.columns - width) / 2)),
                   static_cast<SHORT>(origin.Y + top + static_cast<int>(i))};
    console_.writeCharacters(inCharset(lines[i], charset), at);
  }
}

void WindowsConsoleSession::placeCursor(int row, int column) const {
  const COORD origin = windowOrigin(console_);
  console_.setCursorPosition(
      {static_cast<SHORT>(origin.X + column), static_cast<SHORT>(origin.Y + row)});
}

void WindowsConsoleSession::showCursor(bool shown) const {
  const CONSOLE_CURSOR_INFO cursor{cursorSize_, shown && cursorShown_ ? TRUE : FALSE};
  console_.setCursorInfo(cursor);
}

// The end on the cell buffer: a blank screen cleared, the cursor at the top
// left; any other with the cursor on a fresh line below it.
void WindowsConsoleSession::endCells(const TextScreen& screen) const {
  const auto& cells = screen.state().cells;
  const bool blank = std::all_of(cells.begin(), cells.end(), [](const Cell& cell) {
    return cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  });
  if (blank || core_.tooSmall()) {
    fillWindow(console_, core_.size());
    placeCursor(0, 0);
    return;
  }
  const int rows = windowFor(core_.size(), cells)->rows;
  placeCursor(rows - 1, 0);
  console_.writeText(L"\r\n");
}

std::optional<KeyCode> WindowsConsoleSession::takeKey() {
  return core_.takeKey();
}

void WindowsConsoleSession::waitForKey() {
  core_.waitForKey();
}

std::uint32_t WindowsConsoleSession::tickCount() {
  return core_.tickCount();
}

void WindowsConsoleSession::waitForTicks(std::uint32_t changes) {
  core_.waitForTicks(changes);
}

}  // namespace zempral
