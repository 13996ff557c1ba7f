// SPDX-License-Identifier: MIT
// The Windows console session: the display, keyboard queue and timer of the
// console on the process's console (Windows 10 and later, conhost and
// Windows Terminal, and Wine's console).
//
// Output goes through the VT renderer with the console's virtual-terminal
// processing on and UTF-8 as the output code page, on the alternate screen
// with the cursor hidden and auto-wrap off (by the sequence and by the
// console's mode), with a fixed xterm-like profile whose erases take the
// background colour. Quick Edit and insert mode are off while the session
// runs. Input comes as the console's key events (ReadConsoleInputW), each
// turned into a PC key code at once from its scan code and character: no
// Escape delay. The session reads no
// further than the key the program asks for, so that keys typed ahead stay
// in the console's own buffer for whoever reads next. Every wait blocks on
// the console's input handle and a high-resolution timer; nothing polls.
//
// A console that refuses the VT mode (the legacy console, Windows before 10)
// or takes it but prints the sequences instead of obeying them (Wine's) is
// drawn through its cell buffer instead: the same screen, rows and too-small
// message, without the alternate screen, with blinking cells shown steady.
//
// The console's modes and code pages come back as they were found on every
// way out: restore(), the destructor, exit(), Ctrl+C, Ctrl+Break and the
// closing of the window (the console's control handler restores, then lets
// the process end as Windows ends it; nothing of the session reaches the
// console after that). While a child program runs, Ctrl+C is the child's.
// The keeper of the run, where there is one, is told "taken" once the
// session has set its modes and "given" once it has handed them back. Every
// console call goes through a ConsoleCalls, the process's console unless a
// test gives another. One session per process at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/host.hpp"
#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "terminal/screen_view.hpp"
#include "terminal/session_core.hpp"
#include "terminal/session_state.hpp"
#include "terminal/terminal_modes.hpp"
#include "terminal/terminal_start.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

class ConsoleCalls;

// The console's profile: xterm's sequences, sixteen colours, blink and
// back-colour erase.
[[nodiscard]] TerminalProfile windowsConsoleProfile();

class WindowsConsoleSession : public Display, public Keyboard, public Clock, private SessionPort {
 public:
  // Takes over the console of `console` with the facts of `start`, telling
  // the keeper through the pipe `keeper` (none when null). Throws
  // std::system_error when standard input and output are not a console, or
  // the console takes none of the session's output modes; std::logic_error
  // when a session is already open.
  explicit WindowsConsoleSession(const TerminalStart& start, void* keeper = nullptr);
  WindowsConsoleSession(const TerminalStart& start, ConsoleCalls& console, void* keeper);
  // Continues the session that the previous module of the run handed over
  // with handOverState(), as decoded into `start`: the console is set up
  // already, and the modes to give back are the ones first found. Without a
  // well-formed hand-over in `start`, a fresh session opens instead.
  [[nodiscard]] static std::unique_ptr<WindowsConsoleSession> resume(const TerminalStart& start,
                                                                     void* keeper = nullptr);
  [[nodiscard]] static std::unique_ptr<WindowsConsoleSession> resume(const TerminalStart& start,
                                                                     ConsoleCalls& console,
                                                                     void* keeper);
  ~WindowsConsoleSession() override;

  WindowsConsoleSession(const WindowsConsoleSession&) = delete;
  WindowsConsoleSession& operator=(const WindowsConsoleSession&) = delete;

  void present(const TextScreen& screen) override;
  // The console's modes as found and the cursor shown at the console's
  // cursor, on the alternate screen.
  void release(const TextScreen& screen) override;
  // The session's modes again, the cursor hidden; `screen` is taken as what
  // the console shows.
  void reclaim(const TextScreen& screen) override;
  // Default colours, auto-wrap on, the cursor shown, the alternate screen
  // left, the modes and code pages as found. Safe to call twice; never
  // throws.
  void restore(const TextScreen& screen) noexcept override;

  std::optional<KeyCode> takeKey() override;
  void waitForKey() override;

  std::uint32_t tickCount() override;
  void waitForTicks(std::uint32_t changes) override;

  // The session's state for the next module of the run: the modes found.
  [[nodiscard]] std::string handOverState() const;

  [[nodiscard]] const ConsoleModes& foundModes() const noexcept { return found_; }
  [[nodiscard]] render::Size terminalSize() const noexcept { return core_.size(); }
  [[nodiscard]] const TerminalProfile& profile() const noexcept { return core_.profile(); }
  [[nodiscard]] bool tooSmall() const noexcept { return core_.tooSmall(); }

 private:
  WindowsConsoleSession(const TerminalStart& start, ConsoleCalls& console, void* keeper,
                        std::optional<ConsoleModes> adopted);

  void open();
  void enterSessionModes();
  [[nodiscard]] bool takeOutputMode();
  // The port of the session's core.
  void write(std::string_view bytes) override;
  render::Size size() override;
  void noteSize(render::Size /*before*/, render::Size /*now*/) override {}
  void giveModes() override;
  void takeModes() override;
  [[nodiscard]] bool drawsCells() const noexcept override { return cells_; }
  void drawCells(const TextScreen& screen, bool full) override;
  void drawTooSmall(const std::vector<std::string>& lines) override;
  void assumeCells(render::Window window, const TextScreen::Cells& cells) override;
  void showCursorAt(std::optional<ViewPlace> place) override;

  [[nodiscard]] InputForm inputForm() const noexcept override { return InputForm::events; }
  void waitFor(std::optional<TimePoint> until, bool watchInput) override;
  InputPiece readInput(bool takeKey) override;
  [[nodiscard]] bool looksAtSizeEachFrame() const noexcept override { return true; }

  // The cell buffer's way of showing, for a console that prints sequences.
  void writeCells(const TextScreen& screen);
  void writeTooSmallCells(const std::vector<std::string>& lines);
  void placeCursor(int row, int column) const;
  void showCursor(bool shown) const;
  void endCells(const TextScreen& screen) const;

  ConsoleCalls& console_;
  void* keeper_ = nullptr;
  ConsoleModes found_;
  SessionCore core_;
  bool vt_ = true;      // the console has not refused the VT mode
  bool cells_ = false;  // drawn through the cell buffer
  std::optional<std::pair<render::Window, TextScreen::Cells>> written_;  // the cells written last
  std::uint32_t cursorSize_ = 25;                                        // the cursor as found
  bool cursorShown_ = true;
  bool active_ = false;
};

}  // namespace zempral
