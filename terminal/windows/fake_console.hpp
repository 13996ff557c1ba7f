// SPDX-License-Identifier: MIT
// The console calls of a console kept in memory, for the tests of what runs
// on the Windows console.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "terminal/render.hpp"
#include "terminal/terminal_modes.hpp"
#include "terminal/windows/console_calls.hpp"

namespace zempral {

// Input that reaches the console while the session waits: the window's new
// size, if it changes, and the events in the console's buffer.
struct Arrival {
  std::optional<render::Size> window;
  std::vector<INPUT_RECORD> records;
};

inline constexpr DWORD quickEditAndInsert = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;

// A console in memory: its modes, code pages, cursor and window, every write
// and text kept, its input buffer and the input still to come, one arrival
// per wait, and the processes on it. Its modes as found report Quick Edit and
// insert mode on, as a console's do by default. `takesVt` false refuses the
// VT mode (a legacy console), `takesModes` false every output mode;
// `printsVt` moves the cursor by the bytes written, as a console does that
// prints sequences as text.
class FakeConsole final : public ConsoleCalls {
 public:
  static constexpr ConsoleModes found{
      ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | quickEditAndInsert |
          ENABLE_EXTENDED_FLAGS,
      ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT, 850, 1252};
  static constexpr CONSOLE_CURSOR_INFO foundCursor{25, TRUE};

  ConsoleModes modes = found;
  CONSOLE_CURSOR_INFO cursor = foundCursor;
  bool takesVt = true;
  bool takesModes = true;
  bool printsVt = false;
  COORD cursorAt{3, 40};
  render::Size window{25, 80};
  std::vector<std::string> writes;
  int cellWrites = 0;
  std::deque<INPUT_RECORD> input;
  std::deque<Arrival> arrivals;
  int waits = 0;
  PHANDLER_ROUTINE handler = nullptr;
  std::vector<std::wstring> texts;                      // written as text, in order
  std::optional<std::vector<DWORD>> processes{{1234}};  // none: the list fails

  bool inputMode(DWORD& mode) override { return mode = modes.input, true; }
  bool outputMode(DWORD& mode) override { return mode = modes.output, true; }
  bool setInputMode(DWORD mode) override { return modes.input = mode, true; }
  bool setOutputMode(DWORD mode) override {
    if (!takesModes || ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 && !takesVt)) {
      return false;
    }
    modes.output = mode;
    return true;
  }
  UINT inputCodePage() override { return modes.inputCodePage; }
  UINT outputCodePage() override { return modes.outputCodePage; }
  void setInputCodePage(UINT page) override { modes.inputCodePage = page; }
  void setOutputCodePage(UINT page) override { modes.outputCodePage = page; }

  bool write(std::string_view bytes, DWORD& written) override {
    writes.emplace_back(bytes);
    if (printsVt)
      cursorAt.X = static_cast<SHORT>(static_cast<std::size_t>(cursorAt.X) + bytes.size());
    written = static_cast<DWORD>(bytes.size());
    return true;
  }
  void writeText(std::wstring_view text) override {
    texts.emplace_back(text);
    if (text.ends_with(L"\n")) cursorAt = {0, SHORT(cursorAt.Y + 1)};
  }
  bool writeCells(const CHAR_INFO* /*cells*/, COORD /*size*/, SMALL_RECT& /*region*/) override {
    ++cellWrites;
    return true;
  }
  void fill(COORD /*origin*/, DWORD /*count*/, WORD /*attribute*/) override {}
  void writeCharacters(std::string_view /*text*/, COORD /*at*/) override {}
  bool screenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) override {
    info = {};
    info.dwSize = {80, 300};
    info.dwCursorPosition = cursorAt;
    info.wAttributes = 7;
    info.srWindow = {0, 0, static_cast<SHORT>(window.columns - 1),
                     static_cast<SHORT>(window.rows - 1)};
    return true;
  }
  void setCursorPosition(COORD at) override { cursorAt = at; }
  bool cursorInfo(CONSOLE_CURSOR_INFO& info) override { return info = cursor, true; }
  void setCursorInfo(const CONSOLE_CURSOR_INFO& info) override { cursor = info; }

  bool peekInput(INPUT_RECORD& record, DWORD& count) override {
    count = input.empty() ? 0 : 1;
    if (count != 0) record = input.front();
    return true;
  }
  bool readInput(INPUT_RECORD& record, DWORD& count) override {
    if (!peekInput(record, count)) return false;
    if (count != 0) input.pop_front();
    return true;
  }
  // A timed wait sleeps until its time, as the console's timer does (a
  // single sleep may end a little early); a wait for input takes the next
  // arrival, and fails when none is left (a test that waits for more input
  // than it gave).
  bool wait(std::optional<std::chrono::steady_clock::time_point> until, bool watchInput) override {
    ++waits;
    if (watchInput && !input.empty()) return true;
    if (watchInput && !arrivals.empty()) {
      if (arrivals.front().window) window = *arrivals.front().window;
      input.insert(input.end(), arrivals.front().records.begin(), arrivals.front().records.end());
      arrivals.pop_front();
      return true;
    }
    if (!until) return false;
    while (std::chrono::steady_clock::now() < *until) std::this_thread::sleep_until(*until);
    return true;
  }

  void setControlHandler(PHANDLER_ROUTINE routine, bool add) override {
    handler = add ? routine : nullptr;
  }

  DWORD processList(DWORD* ids, DWORD room) override {
    if (!processes) return 0;
    std::copy_n(processes->begin(), std::min<std::size_t>(processes->size(), room), ids);
    return static_cast<DWORD>(processes->size());
  }
  void flushInput() override { input.clear(); }

  [[nodiscard]] bool cursorAsFound() const {
    return cursor.dwSize == foundCursor.dwSize && cursor.bVisible == foundCursor.bVisible;
  }
};

// Console input records of a key event, a press and a focus change.
inline INPUT_RECORD keyEvent(bool down, WORD virtualKey, WORD scan, wchar_t character,
                             WORD repeats = 1, DWORD controlKeys = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = repeats;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.wVirtualScanCode = scan;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = controlKeys;
  return record;
}

inline INPUT_RECORD press(WORD virtualKey, WORD scan, wchar_t character, WORD repeats = 1,
                          DWORD controlKeys = 0) {
  return keyEvent(true, virtualKey, scan, character, repeats, controlKeys);
}

inline INPUT_RECORD focusEvent() {
  INPUT_RECORD record{};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = TRUE;
  return record;
}

}  // namespace zempral
