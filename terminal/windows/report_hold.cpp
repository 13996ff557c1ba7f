// SPDX-License-Identifier: MIT
#include "terminal/windows/report_hold.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "terminal/host_words.hpp"
#include "terminal/windows/console_calls.hpp"
#include "terminal/windows/wide_text.hpp"

namespace zempral {

namespace {

// More processes than this on the console are never the run's alone.
constexpr std::size_t mostListed = 8;

void waitForAKeyPress(ConsoleCalls& console) {
  INPUT_RECORD record{};
  DWORD count = 0;
  do {
    if (!console.wait(std::nullopt, true) || !console.readInput(record, count)) return;
  } while (count == 0 || !keyOfRecord(record));
}

}  // namespace

bool consoleIsTheRuns(ConsoleCalls& console, std::span<const DWORD> run) {
  std::array<DWORD, mostListed> ids{};
  const DWORD count = console.processList(ids.data(), static_cast<DWORD>(ids.size()));
  if (count == 0 || count > ids.size()) return false;
  return std::all_of(ids.begin(), ids.begin() + count, [run](DWORD id) {
    return std::find(run.begin(), run.end(), id) != run.end();
  });
}

void holdReportForReading(ConsoleCalls& console, std::span<const DWORD> run) {
  DWORD mode = 0;
  if (!console.inputMode(mode) || !consoleIsTheRuns(console, run)) return;
  console.flushInput();
  console.writeText(windows::wide(hostWords("Press any key to end.")));
  waitForAKeyPress(console);
  console.writeText(L"\r\n");
}

void holdReportForReading(DWORD keeper) noexcept {
  try {
    const std::array<DWORD, 2> run{GetCurrentProcessId(), keeper};
    holdReportForReading(processConsole(), run);
  } catch (...) {
    // No timer for the console's waits: the run ends as it would elsewhere.
  }
}

}  // namespace zempral
