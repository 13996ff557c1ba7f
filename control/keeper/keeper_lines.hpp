// SPDX-License-Identifier: MIT
// The lines on the keeper's channel, the same on every system: one message
// a line, "WHAT TEXT". The modules' processes write them; the keeper reads
// them in whatever pieces the channel gives and keeps what it was told.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zempral::keeper {

// "WHAT TEXT\n", with TEXT cut to 3000 bytes and each line end in it made
// '?'. Throws std::bad_alloc.
[[nodiscard]] std::string lineOf(std::string_view what, std::string_view text);

// What the keeper has been told.
struct Told {
  std::string module;  // the module file that runs
  bool held = false;   // a session holds the terminal
  std::vector<std::string> files;
  std::string partial;  // a line not yet complete
};

// Takes "taken", "given" and "module NAME"; false for any other line.
bool takeCommonLine(Told& told, std::string_view line);

// Takes `bytes` from the channel: each line completed by them through
// `take` (without its end), the rest kept for the next piece.
template <typename Take>
void takeBytes(Told& told, std::string_view bytes, Take&& take) {
  told.partial.append(bytes);
  for (auto end = told.partial.find('\n'); end != std::string::npos;
       end = told.partial.find('\n')) {
    take(told, std::string_view(told.partial).substr(0, end));
    told.partial.erase(0, end + 1);
  }
}

}  // namespace zempral::keeper
