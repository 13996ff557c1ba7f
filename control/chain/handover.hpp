// SPDX-License-Identifier: MIT
// The process state that a chain hand-over carries from one module to the
// next across exec: the common block, the chained-start flag, the text
// screen and the terminal session's own hand-over bytes. The leaving module
// writes it into a sealed memory file that the next module inherits; the
// environment variable ZEMPRAL_HANDOVER names its descriptor. The next
// module reads it before its console opens, then closes the descriptor and
// removes the variable, so that neither reaches a later child program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zempral/common_block.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

inline constexpr const char* handOverVariable = "ZEMPRAL_HANDOVER";

struct ProcessState {
  CommonBlock common;
  bool chainedStart = false;
  // The hand-over keeps the session's signals blocked across the exec; the
  // next module unblocks them once its own handlers are in place.
  bool signalsHeld = false;
  TextScreen::State screen;
  std::string terminal;   // the terminal session's hand-over, opaque here
  int keeper = -1;        // the keeper's channel, inherited; -1 for none
  std::string imageFile;  // the private file the next module runs from, if any
  // The run the state belongs to: the terminal's device and inode (0 and 0
  // for no terminal) and the keeper's process id (0 for none).
  std::uint64_t terminalDevice = 0;
  std::uint64_t terminalInode = 0;
  std::uint32_t keeperProcess = 0;

  friend bool operator==(const ProcessState&, const ProcessState&) = default;
};

// The bytes of `state`, little-endian, with a mark and a version in front.
[[nodiscard]] std::string encodeProcessState(const ProcessState& state);

// The state in `bytes`; nullopt when they are short, of another version, or
// malformed in any way (lengths that do not add up, a cursor off the screen,
// an unknown display mode, a text longer than a text value can be).
[[nodiscard]] std::optional<ProcessState> decodeProcessState(std::string_view bytes);

// Whether the state encoded in `bytes` says that the session's signals are
// held across the exec: what the exec then keeps blocked.
[[nodiscard]] bool holdsSignals(std::string_view bytes) noexcept;

// Before the hand-over: binds `state` to this run (this process's terminal
// and keeper).
void bindToThisRun(ProcessState& state);

// Program start: takes the state that the previous module handed over, if
// this module was chained to, and removes the private file this module was
// started from, if any. Removes the variable in every case; reads and closes
// the descriptor only when it is a sealed memory file or an unlinked private
// file of this user, so that a stray variable can never close a descriptor
// the process needs. A state bound to another run (another terminal, a
// keeper that is not this process's parent, a channel the parent does not
// read) is refused. nullopt means a fresh start.
[[nodiscard]] std::optional<ProcessState> takeInheritedState();

// For the hand-over: a sealed memory file holding `bytes` (or, where memory
// files cannot serve, a private file already removed), positioned at its
// start and closed on exec (the hand-over clears that just before the exec).
// Returns the descriptor, or -errno.
[[nodiscard]] int stateDescriptor(std::string_view bytes);

// Makes the memory file for the next stateDescriptor ahead, with room for
// the usual state, so that a hand-over spends nothing on it then; where
// memory files cannot serve, nothing. forgetPreparedStateDescriptor closes
// it if it has not been used.
void prepareStateDescriptor() noexcept;
void forgetPreparedStateDescriptor() noexcept;

}  // namespace zempral
