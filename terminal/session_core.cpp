// SPDX-License-Identifier: MIT
#include "terminal/session_core.hpp"

#include <algorithm>
#include <utility>

#include "console/host.hpp"

namespace zempral {

namespace {

bool sameRows(const TextScreen::Cells& a, const TextScreen::Cells& b, render::Window window) {
  const auto begin = static_cast<std::ptrdiff_t>(window.top * TextScreen::columns);
  const auto end = begin + static_cast<std::ptrdiff_t>(window.rows * TextScreen::columns);
  return std::equal(a.begin() + begin, a.begin() + end, b.begin() + begin);
}

bool isBlank(const TextScreen& screen) {
  const auto& cells = screen.state().cells;
  return std::all_of(cells.begin(), cells.end(), [](const Cell& cell) {
    return cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  });
}

}  // namespace

SessionCore::SessionCore(SessionPort& port, CoreSetting setting)
    : port_(port),
      setting_(std::move(setting)),
      renderer_(setting_.renderOptions),
      decoder_(setting_.escapeDelay) {}

void SessionCore::present(const TextScreen& screen) {
  (void)takeInput(false);
  if (port_.looksAtSizeEachFrame()) checkSize();
  showFrame(screen, false);
}

std::optional<KeyCode> SessionCore::takeKey() {
  if (!keyAvailable()) return std::nullopt;
  if (!keyReady()) (void)takeInput(true);  // the key that waits in front of the events
  if (keys_.empty()) return decoder_.takeKey(std::chrono::steady_clock::now());
  const KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

void SessionCore::waitForKey() {
  while (!keyAvailable()) port_.waitFor(decoder_.deadline(), true);
}

// Input is watched during the wait only where it holds no key to leave
// alone: while the window is too small (keys are dropped then), and on a
// console whose events before a key include its resizes.
void SessionCore::waitForTicks(std::uint32_t changes) {
  const auto deadline = clock_.deadlineAfter(std::chrono::steady_clock::now(), changes);
  const bool events = port_.inputForm() == InputForm::events;
  bool keyWaits = takeInput(false);
  while (std::chrono::steady_clock::now() < deadline) {
    port_.waitFor(deadline, tooSmall_ || (events && !keyWaits));
    keyWaits = takeInput(false);
  }
}

bool SessionCore::takeInput(bool takeKey) {
  while (true) {
    const InputPiece piece = port_.readInput(takeKey || tooSmall_);
    switch (piece.kind) {
      case InputPiece::Kind::none:
        return false;
      case InputPiece::Kind::keyWaits:
        return true;
      case InputPiece::Kind::bytes:
      case InputPiece::Kind::key:
        if (tooSmall_) {
          decoder_.clear();  // keys typed while the screen cannot be seen are not acted on
          break;
        }
        take(piece);
        return true;
      case InputPiece::Kind::sizeEvent:
        checkSize();
        break;
      case InputPiece::Kind::resized:
      case InputPiece::Kind::resumed:
        wokenUp(piece.kind == InputPiece::Kind::resumed);
        break;
      case InputPiece::Kind::other:
        break;
    }
  }
}

void SessionCore::take(const InputPiece& piece) {
  if (piece.kind == InputPiece::Kind::bytes) {
    decoder_.feed(piece.bytes, std::chrono::steady_clock::now());
    return;
  }
  keys_.insert(keys_.end(), piece.repeats, piece.key);
}

bool SessionCore::keyAvailable() {
  if (tooSmall_) (void)takeInput(false);  // drops keys, unless a resize ends it
  if (tooSmall_) return false;
  const bool decodes = port_.inputForm() == InputForm::bytes;
  while (!keyReady()) {
    if (!takeInput(decodes) || tooSmall_) return false;
    if (!decodes) return true;  // a key waits in front of the events
  }
  return true;
}

bool SessionCore::keyReady() {
  return !keys_.empty() || decoder_.keyReady(std::chrono::steady_clock::now());
}

void SessionCore::checkSize() {
  if (port_.size() != size_) refreshSize();
}

// A stopped program that continues takes its modes and the start sequence
// again; either way the window is looked at anew. A child program's stops
// and resizes are its own.
void SessionCore::wokenUp(bool resumed) {
  if (released_) return;
  if (resumed) {
    port_.takeModes();
    send(setting_.profile.startBytes());
  }
  refreshSize();
}

void SessionCore::send(std::string_view bytes) {
  if (pendingStart_.empty()) {
    port_.write(bytes);
    return;
  }
  std::string joined = std::exchange(pendingStart_, {});
  joined += bytes;
  port_.write(joined);
}

void SessionCore::showFrame(const TextScreen& screen, bool full) {
  // A screen the terminal shows already needs no look at its cells (a flush
  // before a hand-over, a key poll with nothing drawn in between).
  if (!full && shownAsIs_ && !tooSmall_ && !released_ && lastShown_ == screen) return;
  shownAsIs_ = false;
  lastShown_ = screen;
  if (tooSmall_) return;
  if (port_.drawsCells()) {
    port_.drawCells(screen, full);
    return;
  }
  renderer_.setWindow(*windowFor(size_, screen.state().cells));  // a new window repaints
  std::string frame;
  if (full) {
    renderer_.repaint(screen, frame);
  } else {
    renderer_.render(screen, frame);
  }
  // A screen handed over as shown has the hidden cursor where the module
  // before left it for a reader: a frame that changes nothing leaves it.
  if (!std::exchange(cursorAsHanded_, false) || !frame.empty()) {
    const ViewPlace reader = readerInView(screen, renderer_.window());
    renderer_.moveTo(reader.row, reader.column, frame);
  }
  if (frame.empty()) {
    if (!started()) send({});
    shownAsIs_ = true;
    return;
  }
  send(frame);
  shownAsIs_ = true;
}

void SessionCore::assumeSize(render::Size now) {
  size_ = now;
  renderer_.setTerminalSize(size_);
}

void SessionCore::refreshSize() {
  const render::Size now = port_.size();
  port_.noteSize(size_, now);
  resized(now);
}

void SessionCore::resized(render::Size now) {
  assumeSize(now);
  renderer_.forget();
  shownAsIs_ = false;
  tooSmall_ = !showsView(size_);
  if (tooSmall_ && port_.drawsCells()) {
    port_.drawTooSmall(tooSmallLines(size_, setting_.where));
    return;
  }
  if (tooSmall_) {
    std::string message;
    appendTooSmallMessage(size_, setting_.where, message);
    send(message);
    return;
  }
  if (lastShown_) showFrame(*lastShown_, true);
}

void SessionCore::adopt(render::Size now, const TextScreen::Cells* handedScreen) {
  assumeSize(now);
  if (!showsView(size_)) {
    refreshSize();
    return;
  }
  if (handedScreen == nullptr) return;
  TextScreen::State state;
  state.cells = *handedScreen;
  renderer_.setWindow(*windowFor(size_, state.cells));
  renderer_.assume(*TextScreen::fromState(state));
  cursorAsHanded_ = true;
}

void SessionCore::release(const TextScreen& screen) {
  present(screen);
  std::string bytes;
  appendRelease(screen, setting_.profile.releaseBytes(), renderer_, bytes);
  send(bytes);
  if (port_.drawsCells()) port_.showCursorAt(cursorInView(screen, renderer_.window()));
  port_.giveModes();
  released_ = true;
  shownAsIs_ = false;
}

// The terminal now shows what the child left, which the session cannot
// know; it is not repainted: `screen` is taken as what it shows.
void SessionCore::reclaim(const TextScreen& screen) {
  port_.takeModes();
  send(setting_.profile.reclaimBytes());
  if (port_.drawsCells()) port_.showCursorAt(std::nullopt);
  released_ = false;
  lastShown_ = screen;
  const render::Size now = port_.size();
  port_.noteSize(size_, now);
  assumeSize(now);
  if (!showsView(size_)) {
    refreshSize();
    return;
  }
  tooSmall_ = false;
  const render::Window window = *windowFor(size_, screen.state().cells);
  renderer_.setWindow(window);
  renderer_.assume(screen);
  port_.assumeCells(window, screen.state().cells);
}

// A terminal without an alternate screen, or one that ignores it (GNU
// screen's default, xterm's titeInhibit), keeps what the program showed
// last, and the shell's prompt follows it. On an alternate screen that
// works, all this is left behind with it.
bool SessionCore::showEnd(const TextScreen& screen) {
  if (released_ || tooSmall_ || !lastShown_) return false;
  try {
    if (isBlank(screen)) {
      send("\x1b[0m\x1b[2J\x1b[H");  // SGR reset, erase the display, cursor home
      return true;
    }
    showFrame(screen, false);
    shownAsIs_ = false;
    std::string bytes;
    renderer_.moveTo(renderer_.window().rows - 1, 0, bytes);
    bytes += "\r\n";
    send(bytes);
    return true;
  } catch (const ConsoleGone&) {
    return false;  // a terminal that has gone takes nothing more
  }
}

bool SessionCore::showsLastScreen() const {
  const auto& shown = renderer_.view().cells;
  return !tooSmall_ && !released_ && shown && lastShown_ &&
         sameRows(*shown, lastShown_->state().cells, renderer_.window());
}

}  // namespace zempral
