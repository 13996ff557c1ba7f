// SPDX-License-Identifier: MIT
// The console calls of the Windows console session, one member per call of
// the console's interface, on the process's standard input and output: the
// real console's (processConsole) and, in tests, a fake that keeps the
// console's state in memory. Each member does what the call it is named
// after does and answers as it does; none throws, but for wait().
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "console/key_code.hpp"

namespace zempral {

class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;

  // GetConsoleMode, SetConsoleMode, GetConsoleCP, SetConsoleCP and the
  // output code page's pair.
  virtual bool inputMode(DWORD& mode) = 0;
  virtual bool outputMode(DWORD& mode) = 0;
  virtual bool setInputMode(DWORD mode) = 0;
  virtual bool setOutputMode(DWORD mode) = 0;
  virtual UINT inputCodePage() = 0;
  virtual UINT outputCodePage() = 0;
  virtual void setInputCodePage(UINT page) = 0;
  virtual void setOutputCodePage(UINT page) = 0;

  // WriteFile of `bytes` on the output.
  virtual bool write(std::string_view bytes, DWORD& written) = 0;
  // WriteConsoleW.
  virtual void writeText(std::wstring_view text) = 0;
  // WriteConsoleOutputW of `size` cells to `region`.
  virtual bool writeCells(const CHAR_INFO* cells, COORD size, SMALL_RECT& region) = 0;
  // FillConsoleOutputCharacterW with blanks and FillConsoleOutputAttribute.
  virtual void fill(COORD origin, DWORD count, WORD attribute) = 0;
  // WriteConsoleOutputCharacterA.
  virtual void writeCharacters(std::string_view text, COORD at) = 0;
  // GetConsoleScreenBufferInfo, SetConsoleCursorPosition,
  // GetConsoleCursorInfo, SetConsoleCursorInfo.
  virtual bool screenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) = 0;
  virtual void setCursorPosition(COORD at) = 0;
  virtual bool cursorInfo(CONSOLE_CURSOR_INFO& info) = 0;
  virtual void setCursorInfo(const CONSOLE_CURSOR_INFO& info) = 0;

  // PeekConsoleInputW and ReadConsoleInputW of one record.
  virtual bool peekInput(INPUT_RECORD& record, DWORD& count) = 0;
  virtual bool readInput(INPUT_RECORD& record, DWORD& count) = 0;
  // Blocks until input waits (with `watchInput`) or `until` passes. False
  // when the wait failed; throws std::system_error when the timer does.
  virtual bool wait(std::optional<std::chrono::steady_clock::time_point> until,
                    bool watchInput) = 0;

  // SetConsoleCtrlHandler.
  virtual void setControlHandler(PHANDLER_ROUTINE handler, bool add) = 0;

  // GetConsoleProcessList into the `room` ids at `ids`: how many processes
  // the console has (more than `room` when they did not fit), 0 on failure.
  virtual DWORD processList(DWORD* ids, DWORD room) = 0;
  // FlushConsoleInputBuffer.
  virtual void flushInput() = 0;
};

// The PC key code of the console input `record`: nullopt for an event other
// than a key press that gives one.
[[nodiscard]] std::optional<KeyCode> keyOfRecord(const INPUT_RECORD& record);

// The calls on the process's console. The first use makes the timer of the
// waits; it throws std::system_error when none can be made.
[[nodiscard]] ConsoleCalls& processConsole();

}  // namespace zempral
