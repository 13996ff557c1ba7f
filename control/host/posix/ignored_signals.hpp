// SPDX-License-Identifier: MIT
// Signals ignored for as long as an object lives, then given back the
// actions they had: the terminal's interrupt and quit while a child program
// runs, the file size limit's signal while a file is written (the write
// then fails with EFBIG, which is raised as a run-time error).
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace zempral {

class IgnoredSignals {
 public:
  static constexpr std::size_t most = 4;

  IgnoredSignals(std::initializer_list<int> signals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : signals) {
      if (count_ == most) break;
      signals_.at(count_) = signal;
      sigaction(signal, &ignore, &previous_.at(count_));
      ++count_;
    }
  }
  ~IgnoredSignals() {
    for (std::size_t i = 0; i < count_; ++i) sigaction(signals_.at(i), &previous_.at(i), nullptr);
  }
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  std::array<int, most> signals_{};
  std::array<struct sigaction, most> previous_{};
  std::size_t count_ = 0;
};

}  // namespace zempral
