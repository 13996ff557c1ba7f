#include "terminal/posix/session.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "terminal/posix/write_all.hpp"

namespace zempral {

namespace {

constexpr int cursorRowsKept = 8;  // the rows where a frame's last cursor may stay

using SteadyClock = std::chrono::steady_clock;

bool sessionOpen = false;

// How soon a resize must follow the request to grow to count as its answer.
constexpr std::chrono::seconds growthAnswerTime{2};

bool sameRows(const TextScreen::Cells& a, const TextScreen::Cells& b, render::Window window) {
  const auto begin = static_cast<std::ptrdiff_t>(window.top * TextScreen::columns);
  const auto end = begin + static_cast<std::ptrdiff_t>(window.rows * TextScreen::columns);
  return std::equal(a.begin() + begin, a.begin() + end, b.begin() + begin);
}

termios settingsOf(int input) {
  termios settings{};
  if (::tcgetattr(input, &settings) != 0) {
    throw std::system_error(errno, std::generic_category(), "the terminal's settings");
  }
  return settings;
}

}  // namespace

TerminalSession::TerminalSession(const TerminalStart& start, Descriptors descriptors)
    : fds_(std::move(descriptors)),
      where_(start.where),
      profile_(start.handedProfile()),
      renderer_(start.renderOptions),
      decoder_(start.escapeDelay) {
  if (sessionOpen) throw std::logic_error("a terminal session is already open");
  original_ = settingsOf(fds_.input);
  foundSize_ = querySize(fds_.output);
  size_ = foundSize_;
  std::string startSequence = profile_.profile.startBytes();
  if (!showsView(foundSize_)) {
    growth_ = Growth::asked;
    askedAt_ = SteadyClock::now();
    startSequence += windowSizeRequest(sizeToAskFor(foundSize_));  // resize the window
  }
  arm();
  try {
    enterRawMode(fds_.input, original_);
    startBytes_ = std::move(startSequence);  // they go out with the first frame, in one write
    refreshSize();
  } catch (...) {
    restore(TextScreen());
    throw;
  }
}

TerminalSession::TerminalSession(const TerminalStart& start, Descriptors descriptors,
                                 const TerminalHandOver& adopted,
                                 const TextScreen::Cells& handedScreen)
    : fds_(std::move(descriptors)),
      original_(adopted.original),
      size_(querySize(fds_.output)),
      foundSize_(adopted.foundSize),
      where_(start.where),
      profile_(start.handedProfile()),
      renderer_(start.renderOptions),
      decoder_(start.escapeDelay) {
  if (sessionOpen) throw std::logic_error("a terminal session is already open");
  if (adopted.sizeChanged && size_ == sizeToAskFor(foundSize_)) growth_ = Growth::granted;
  arm();
  decoder_.feed(adopted.pending, SteadyClock::now());
  renderer_.setTerminalSize(size_);
  if (!showsView(size_)) {
    try {
      refreshSize();
    } catch (...) {
      restore(TextScreen());
      throw;
    }
  } else if (adopted.showsScreen) {
    TextScreen::State state;
    state.cells = handedScreen;
    renderer_.setWindow(*windowFor(size_, state.cells));
    renderer_.assume(*TextScreen::fromState(state));
  }
}

std::unique_ptr<TerminalSession> TerminalSession::resume(const TerminalStart& start,
                                                         const TextScreen::Cells& handedScreen,
                                                         Descriptors descriptors) {
  if (!start.handOver) return std::make_unique<TerminalSession>(start, std::move(descriptors));
  return std::unique_ptr<TerminalSession>(
      new TerminalSession(start, std::move(descriptors), *start.handOver, handedScreen));
}

TerminalSession::~TerminalSession() {
  if (lastShown_) {
    restore(*lastShown_);
  } else {
    restore(TextScreen());
  }
}

// Hands the signal handlers what they need to restore the terminal.
void TerminalSession::arm() {
  restoreBytes_ = wayOut();
  stopBytes_ = profile_.profile.abruptEndBytes();
  terminal_signals::install({.input = fds_.input,
                             .output = fds_.output,
                             .wakeWrite = waitLoop_.wakeWrite(),
                             .keeper = fds_.keeper,
                             .original = original_,
                             .restoreBytes = restoreBytes_,
                             .stopBytes = stopBytes_});
  sessionOpen = true;
  active_ = true;
}

void TerminalSession::writeAll(std::string_view bytes) {
  if (startBytes_.empty()) {
    writeBytes(bytes);
    return;
  }
  std::string joined = std::exchange(startBytes_, {});
  joined += bytes;
  writeBytes(joined);
  if (active_) leaveKeeper();
}

// Until now the session's own signal handlers have kept the terminal; from
// here a keeper keeps it also against a crash or SIGKILL. Made only now, so
// that the fork and the waking of the new process cost the first frame
// nothing.
void TerminalSession::leaveKeeper() {
  if (!fds_.leaveKeeper) return;
  const auto split = std::exchange(fds_.leaveKeeper, {});
  fds_.keeper = split(FoundTerminal{original_, foundSize_, profile_.profile.abruptEndBytes()},
                      waitLoop_.ends());
}

// Blocks while the terminal does not read; an ending signal still ends the
// program meanwhile.
void TerminalSession::writeBytes(std::string_view bytes) const {
  const terminal_signals::Writing writing;
  const int failure = posix::writeAll(fds_.output, bytes, [this] {
    (void)waitLoop_.waitForOutput(fds_.output);
    return true;
  });
  if (failure == posix::tookNothing) terminalGone("no output");
  if (failure != 0) terminalGone(std::strerror(failure));
}

void TerminalSession::showFrame(const TextScreen& screen, bool full) {
  // A screen the terminal shows already needs no look at its cells (a flush
  // before a hand-over, a key poll with nothing drawn in between).
  if (!full && shownAsIs_ && !tooSmall_ && !released_ && lastShown_ == screen) return;
  shownAsIs_ = false;
  lastShown_ = screen;
  if (tooSmall_) return;
  renderer_.setWindow(*windowFor(size_, screen.state().cells));  // a new window repaints
  std::string frame;
  if (full) {
    renderer_.repaint(screen, frame);
  } else {
    renderer_.render(screen, frame);
  }
  if (frame.empty()) {
    shownAsIs_ = true;
    return;
  }
  // The hidden cursor waits in the top rows: when a shrink takes the row the
  // cursor is on, xterm moves its normal screen up by as many rows, and the
  // user's lines above the prompt would be lost. A frame that ends lower
  // (the picture's, the notice's) parks it at the top left; one that ends
  // in the top rows (a highlight move) leaves it there.
  if (renderer_.view().row >= cursorRowsKept) renderer_.moveTo(0, 0, frame);
  writeAll(frame);
  shownAsIs_ = true;
}

void TerminalSession::refreshSize() {
  const render::Size now = querySize(fds_.output);
  noteResize(now);
  size_ = now;
  renderer_.setTerminalSize(size_);
  renderer_.forget();
  shownAsIs_ = false;
  tooSmall_ = !showsView(size_);
  if (tooSmall_) {
    std::string message;
    appendTooSmallMessage(size_, where_, message);
    writeAll(message);
    return;
  }
  if (lastShown_) showFrame(*lastShown_, true);
}

// What a resize to `now` says about the request to grow: a resize to the
// size asked for, soon after the request, is its answer; any other resize is
// the user's, whose size is kept at the end.
void TerminalSession::noteResize(render::Size now) {
  if (growth_ == Growth::none || now == size_) return;
  const bool answer = growth_ == Growth::asked && now == sizeToAskFor(foundSize_) &&
                      SteadyClock::now() - askedAt_ <= growthAnswerTime;
  growth_ = answer ? Growth::granted : Growth::none;
  updateRestoreBytes();
}

// The bytes that restore the terminal: the session left, and the size as
// found given back while the window may have grown on the session's request.
std::string TerminalSession::wayOut() const {
  std::string bytes =
      cursorPlaced_ ? profile_.profile.endBytes() : profile_.profile.abruptEndBytes();
  if (growth_ != Growth::none) bytes += windowSizeRequest(foundSize_);
  return bytes;
}

void TerminalSession::updateRestoreBytes() {
  restoreBytes_ = wayOut();
  terminal_signals::setRestoreBytes(restoreBytes_);
}

void TerminalSession::handleWakeups() {
  const auto [resumed, resized] = waitLoop_.drain();
  if (released_ || (!resumed && !resized)) return;
  if (resumed) {
    enterRawMode(fds_.input, original_);
    writeAll(profile_.profile.startBytes());
  }
  refreshSize();
}

// Takes one byte of the terminal's input. The session reads only while the
// program asks for a key, and no further than that key's last byte, so that
// keys typed ahead stay in the terminal's own queue for whoever reads next:
// this program later, a child program, or the shell after the end.
void TerminalSession::readInput() {
  char byte = 0;
  const ssize_t count = ::read(fds_.input, &byte, 1);
  if (count > 0) {
    byte = keyByteOf(byte, original_);
    decoder_.feed(std::string_view(&byte, 1), SteadyClock::now());
    return;
  }
  if (count == 0) terminalGone("end of input");
  if (errno != EINTR && errno != EAGAIN) terminalGone(std::strerror(errno));
}

// One wait of the wait loop: until a wake-up comes, input when `input` says
// to take it, or `until` (at once when it has passed; for ever when nullopt).
// While the terminal is too small, input is taken in every wait and
// dropped: keys typed while the screen cannot be seen are not acted on.
void TerminalSession::pump(std::optional<SteadyClock::time_point> until, Input input) {
  const bool watchInput = input == Input::take || tooSmall_;
  const WaitLoop::Ready ready = waitLoop_.wait(until, fds_.input, watchInput);
  if (ready.woken) handleWakeups();
  if (ready.input) {
    readInput();
    if (tooSmall_) decoder_.clear();
  } else if (ready.hangUp) {
    terminalGone("hang-up");
  }
}

void TerminalSession::present(const TextScreen& screen) {
  pump(SteadyClock::now(), Input::leave);
  showFrame(screen, false);
}

void TerminalSession::release(const TextScreen& screen) {
  present(screen);
  std::string bytes;
  appendRelease(screen, profile_.profile.releaseBytes(), renderer_, bytes);
  writeAll(bytes);
  ::tcsetattr(fds_.input, TCSADRAIN, &original_);
  released_ = true;
  shownAsIs_ = false;
  terminal_signals::setReleased(true);
}

void TerminalSession::reclaim(const TextScreen& screen) {
  enterRawMode(fds_.input, original_);
  writeAll(profile_.profile.reclaimBytes());
  released_ = false;
  terminal_signals::setReleased(false);
  (void)waitLoop_.drain();  // stops and resizes while the child ran: nothing to redo
  lastShown_ = screen;
  const render::Size now = querySize(fds_.output);
  noteResize(now);
  size_ = now;
  renderer_.setTerminalSize(size_);
  if (!showsView(size_)) {
    refreshSize();
    return;
  }
  tooSmall_ = false;
  renderer_.setWindow(*windowFor(size_, screen.state().cells));
  renderer_.assume(screen);
}

void TerminalSession::restore(const TextScreen& screen) noexcept {
  if (!active_) return;
  active_ = false;
  try {
    if (!startBytes_.empty()) writeAll({});  // never shown: enter, so that the end leaves
    if (growth_ != Growth::none) {
      noteResize(querySize(fds_.output));
      if (growth_ == Growth::asked) growth_ = Growth::none;  // the request changed nothing
      updateRestoreBytes();
    }
    if (showEnd(screen)) {
      cursorPlaced_ = true;
      updateRestoreBytes();
    }
  } catch (...) {
    // The terminal has gone, or memory ran out: the restore below reaches
    // what is left of the terminal.
  }
  terminal_signals::restoreOnce(terminal_signals::Waiting::allowed);
  prepareForExec();
  sessionOpen = false;
}

// A terminal without an alternate screen, or one that ignores it (GNU
// screen's default, xterm's titeInhibit), keeps what the program showed
// last, and the shell's prompt follows it: a screen the end has blanked is
// cleared in the terminal's own colours with the cursor at the top left; any
// other is shown with the cursor on a fresh line below it. On an alternate
// screen that works, all this is left behind with it.
bool TerminalSession::showEnd(const TextScreen& screen) {
  if (released_ || tooSmall_ || !lastShown_) return false;
  const auto& cells = screen.state().cells;
  const bool blank = std::all_of(cells.begin(), cells.end(), [](const Cell& cell) {
    return cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  });
  try {
    if (blank) {
      writeAll("\x1b[0m\x1b[2J\x1b[H");  // SGR reset, erase the display, cursor home
      return true;
    }
    showFrame(screen, false);
    shownAsIs_ = false;
    std::string bytes;
    renderer_.moveTo(renderer_.window().rows - 1, 0, bytes);
    bytes += "\r\n";
    writeAll(bytes);
    return true;
  } catch (const ConsoleGone&) {
    return false;  // a terminal that has gone takes nothing more
  }
}

void TerminalSession::prepareForExec() noexcept {
  if (!waitLoop_.open()) return;
  terminal_signals::remove();
  waitLoop_.close();
  clearNonBlocking(fds_.input);
  clearNonBlocking(fds_.output);
}

std::optional<KeyCode> TerminalSession::takeKey() {
  if (tooSmall_) {
    pump(SteadyClock::now(), Input::take);
    return std::nullopt;
  }
  // Everything of a key that has already arrived, byte by byte.
  std::size_t before = 0;
  do {
    if (decoder_.keyReady(SteadyClock::now())) break;
    before = decoder_.pending().size();
    pump(SteadyClock::now(), Input::take);
  } while (decoder_.pending().size() > before);
  return decoder_.takeKey(SteadyClock::now());
}

void TerminalSession::waitForKey() {
  while (tooSmall_ || !decoder_.keyReady(SteadyClock::now())) {
    pump(decoder_.deadline(), Input::take);
  }
}

std::uint32_t TerminalSession::tickCount() {
  return clock_.tickCount();
}

void TerminalSession::waitForTicks(std::uint32_t changes) {
  const auto deadline = clock_.deadlineAfter(SteadyClock::now(), changes);
  while (SteadyClock::now() < deadline) pump(deadline, Input::leave);
}

std::string TerminalSession::handOverState() const {
  TerminalHandOver handOver;
  handOver.original = original_;
  handOver.foundSize = foundSize_;
  handOver.sizeChanged = growth_ == Growth::granted;
  handOver.pending = decoder_.pending();
  handOver.profile = profile_;
  const auto& shown = renderer_.view().cells;
  if (!tooSmall_ && !released_ && shown && lastShown_ &&
      sameRows(*shown, lastShown_->state().cells, renderer_.window())) {
    handOver.showsScreen = true;  // the next module picks the same window
  }
  return encodeHandOver(handOver);
}

}  // namespace zempral
