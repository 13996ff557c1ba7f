// SPDX-License-Identifier: MIT
// The ELF note that a program built on these libraries carries: it says that
// the program's start takes the session's signals blocked across the exec of
// a hand-over and unblocks them once its own handlers are in place. A
// hand-over keeps the signals blocked only for a code image that carries it,
// so that a program not built on these libraries never starts with Ctrl+C
// blocked.
#pragma once

#include <array>
#include <cstdint>

namespace zempral {

// One note in the layout of an ELF note: the sizes of its name (with its
// terminating zero) and of its description, its type, the name padded to
// four bytes, the description.
struct HeldSignalsNote {
  std::uint32_t nameSize = 8;
  std::uint32_t descriptionSize = 4;
  std::uint32_t type = 1;
  std::array<char, 8> name{'Z', 'E', 'M', 'P', 'R', 'A', 'L', '\0'};
  std::uint32_t version = 1;

  friend bool operator==(const HeldSignalsNote&, const HeldSignalsNote&) = default;
};

inline constexpr HeldSignalsNote heldSignalsNote{};

}  // namespace zempral
