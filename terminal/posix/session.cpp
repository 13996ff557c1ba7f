// SPDX-License-Identifier: MIT
#include "terminal/posix/session.hpp"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "terminal/posix/write_all.hpp"

namespace zempral {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool sessionOpen = false;

// How soon a resize must follow the request to grow to count as its answer.
constexpr std::chrono::seconds growthAnswerTime{2};

CoreSetting coreSetting(const TerminalStart& start) {
  return {start.profile, start.renderOptions, start.where, start.escapeDelay};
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
      profile_(start.handedProfile()),
      core_(*this, coreSetting(start)) {
  if (sessionOpen) throw std::logic_error("a terminal session is already open");
  original_ = settingsOf(fds_.input);
  foundSize_ = querySize(fds_.output);
  core_.assumeSize(foundSize_);
  std::string startSequence = profile_.profile.startBytes();
  if (!showsView(foundSize_)) {
    growth_ = Growth::asked;
    askedAt_ = SteadyClock::now();
    startSequence += windowSizeRequest(sizeToAskFor(foundSize_));  // resize the window
  }
  arm();
  try {
    leaveKeeper();  // before raw mode, so that no moment strands the terminal
    enterRawMode(fds_.input, original_);
    core_.startWith(std::move(startSequence));  // they go out with the first frame, in one write
    core_.refreshSize();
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
      foundSize_(adopted.foundSize),
      profile_(start.handedProfile()),
      core_(*this, coreSetting(start)) {
  if (sessionOpen) throw std::logic_error("a terminal session is already open");
  const render::Size now = querySize(fds_.output);
  if (adopted.sizeChanged && now == sizeToAskFor(foundSize_)) growth_ = Growth::granted;
  arm();
  core_.feedInput(adopted.pending);
  try {
    core_.adopt(now, adopted.showsScreen ? &handedScreen : nullptr);
  } catch (...) {
    restore(TextScreen());
    throw;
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
  restore(core_.lastShown() ? *core_.lastShown() : TextScreen());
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

void TerminalSession::write(std::string_view bytes) {
  writeBytes(bytes);
}

render::Size TerminalSession::size() {
  return querySize(fds_.output);
}

void TerminalSession::noteSize(render::Size before, render::Size now) {
  if (now != before) noteResize(now);
}

void TerminalSession::giveModes() {
  ::tcsetattr(fds_.input, TCSADRAIN, &original_);
  terminal_signals::setReleased(true);
}

void TerminalSession::takeModes() {
  enterRawMode(fds_.input, original_);
  terminal_signals::setReleased(false);
  (void)waitLoop_.drain();  // stops and resizes while the child ran: nothing to redo
}

// Until now the session's own signal handlers have kept the terminal; from
// here a keeper keeps it also against a crash or SIGKILL. Made before the
// terminal is set, so that nothing between raw mode and the split can leave
// it raw: the fork costs the first frame about a tenth of a millisecond.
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

// What a resize to `now` says about the request to grow: a resize to the
// size asked for, soon after the request, is its answer; any other resize is
// the user's, whose size is kept at the end.
void TerminalSession::noteResize(render::Size now) {
  if (growth_ == Growth::none) return;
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

void TerminalSession::waitFor(std::optional<TimePoint> until, bool watchInput) {
  const WaitLoop::Ready ready = waitLoop_.wait(until, fds_.input, watchInput, fds_.keeper);
  if (ready.keeperGone) keeperGone();
  if (ready.hangUp && !ready.input) terminalGone("hang-up");
}

// The keeper has died (killed, say): the run ends as on a hang-up, with the
// terminal given back by the handlers, so that no module runs on without
// it. Where the system has a parent-death signal, it says the same sooner.
void TerminalSession::keeperGone() {
  ::raise(SIGHUP);
  terminalGone("the keeper has gone");  // should the hang-up have been survived
}

// The wake-ups the signal handlers left, else one byte of the terminal's
// input when `takeKey` and one waits. The session reads only while the
// program asks for a key, and no further than that key's last byte, so that
// keys typed ahead stay in the terminal's own queue for whoever reads next:
// this program later, a child program, or the shell after the end.
InputPiece TerminalSession::readInput(bool takeKey) {
  const WaitLoop::Ready ready =
      waitLoop_.wait(SteadyClock::now(), fds_.input, takeKey, fds_.keeper);
  if (ready.keeperGone) keeperGone();
  if (ready.woken) {
    const auto [resumed, resized] = waitLoop_.drain();
    if (resumed) return InputPiece::of(InputPiece::Kind::resumed);
    if (resized) return InputPiece::of(InputPiece::Kind::resized);
  }
  if (!ready.input) {
    if (ready.hangUp) terminalGone("hang-up");
    return {};
  }
  char byte = 0;
  const ssize_t count = ::read(fds_.input, &byte, 1);
  if (count > 0) return InputPiece::ofBytes({keyByteOf(byte, original_)});
  if (count == 0) terminalGone("end of input");
  if (errno != EINTR && errno != EAGAIN) terminalGone(std::strerror(errno));
  return {};
}

void TerminalSession::present(const TextScreen& screen) {
  core_.present(screen);
}

void TerminalSession::release(const TextScreen& screen) {
  core_.release(screen);
}

void TerminalSession::reclaim(const TextScreen& screen) {
  core_.reclaim(screen);
}

void TerminalSession::restore(const TextScreen& screen) noexcept {
  if (!active_) return;
  active_ = false;
  // Output held by Ctrl+S (or by a program) would keep the last writes back.
  ::tcflow(fds_.output, TCOON);
  try {
    if (!core_.started()) core_.send({});  // never shown: enter, so that the end leaves
    if (growth_ != Growth::none) {
      noteSize(core_.size(), querySize(fds_.output));
      if (growth_ == Growth::asked) growth_ = Growth::none;  // the request changed nothing
      updateRestoreBytes();
    }
    if (core_.showEnd(screen)) {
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

void TerminalSession::prepareForExec() noexcept {
  if (!waitLoop_.open()) return;
  terminal_signals::remove();
  waitLoop_.close();
  clearNonBlocking(fds_.input);
  clearNonBlocking(fds_.output);
}

std::optional<KeyCode> TerminalSession::takeKey() {
  return core_.takeKey();
}

void TerminalSession::waitForKey() {
  core_.waitForKey();
}

std::uint32_t TerminalSession::tickCount() {
  return core_.tickCount();
}

void TerminalSession::waitForTicks(std::uint32_t changes) {
  core_.waitForTicks(changes);
}

std::string TerminalSession::handOverState() const {
  TerminalHandOver handOver;
  handOver.original = original_;
  handOver.foundSize = foundSize_;
  handOver.sizeChanged = growth_ == Growth::granted;
  handOver.pending = core_.pendingInput();
  handOver.profile = profile_;
  handOver.showsScreen = core_.showsLastScreen();  // the next module picks the same window
  return encodeHandOver(handOver);
}

}  // namespace zempral
