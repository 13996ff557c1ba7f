/*
 * Runs a text screen on a real terminal: it puts the terminal into raw mode, writes the renderer's
 * frames, reads keys a byte at a time and gives the terminal back at the end. The waiting goes
 * through one poll loop, pump, which watches the input and a wake-up pipe. Signal handlers write
 * one-byte events to that pipe, and the loop then repaints or takes the terminal back. What the
 * handlers need sits in one global record, filled before they are installed, so a process has one
 * open session at a time. A session can also be handed to a following program module as a few text
 * lines, and resumed there without a new start of the display.
 */
#include "console/terminal_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "console/hex.hpp"

namespace zempral {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Terminal control sequences, each named where it is used.
constexpr std::string_view enterSequence =
    "\x1b[?1049h"  // enter the alternate screen
    "\x1b[?25l"    // hide the cursor
    "\x1b[?7l";    // auto-wrap off
constexpr std::string_view leaveSequence =
    "\x1b[0m"       // SGR reset
    "\x1b[?7h"      // auto-wrap on
    "\x1b[?25h"     // show the cursor
    "\x1b[?1049l";  // leave the alternate screen
constexpr std::string_view releaseSequence =
    "\x1b[0m"     // SGR reset
    "\x1b[?7h"    // auto-wrap on
    "\x1b[?25h";  // show the cursor
constexpr std::string_view reclaimSequence =
    "\x1b[?25l"  // hide the cursor
    "\x1b[?7l";  // auto-wrap off

// xterm's window-size request: CSI 8 ; rows ; columns t.
std::string windowSizeRequest(render::Size size) {
  return "\x1b[8;" + std::to_string(size.rows) + ';' + std::to_string(size.columns) + 't';
}

// --- What the signal handlers need, prepared before they are installed ---

constexpr std::array<int, 4> fatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The index of a signal here is also its index in previousActions, so installing and removing must
// walk the list in the same way.
constexpr std::array<int, 7> handledSignals = {SIGINT,  SIGTERM,  SIGHUP, SIGQUIT,
                                               SIGTSTP, SIGWINCH, SIGCONT};

// A handler cannot build strings or reach the session object, so everything it writes or sets is
// copied here beforehand. The two flags are volatile sig_atomic_t because both handlers and
// ordinary code touch them.
struct Emergency {
  volatile std::sig_atomic_t armed = 0;     // the terminal must be restored
  volatile std::sig_atomic_t released = 0;  // a child program owns the terminal
  int input = -1;
  int output = -1;
  int wakeWrite = -1;
  termios original{};
  std::array<char, 128> restoreBytes{};
  std::size_t restoreSize = 0;
};

Emergency emergency;  // NOLINT: the signal handlers' one view of the session
// Guards the globals around it: a second session would overwrite the first one's descriptors,
// settings and saved signal actions, so the constructors throw while this is set.
bool sessionOpen = false;
std::array<struct sigaction, handledSignals.size()> previousActions{};
std::terminate_handler previousTerminate = nullptr;
bool exitHookInstalled = false;

// Continues after partial writes and interruptions, but gives up silently on any other error: its
// callers include signal handlers, which have nobody to report to.
void writeRaw(int fd, const char* bytes, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: the prebuilt restore bytes and the settings as found.
void emergencyRestore() noexcept {
  if (emergency.armed == 0) return;
  // Cleared before the work, so the handler, the exit hook and the terminate handler can each call
  // this and the leave sequence goes out once.
  emergency.armed = 0;
  writeRaw(emergency.output, emergency.restoreBytes.data(), emergency.restoreSize);
  ::tcsetattr(emergency.input, TCSANOW, &emergency.original);
}

// The descriptor is -1 while no pipe is open, and the event is then dropped.
void wake(char event) noexcept {
  if (emergency.wakeWrite >= 0) writeRaw(emergency.wakeWrite, &event, 1);
}

void setDefaultAction(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void unblock(int signal) noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by the same signal, so that the parent sees the true cause of death. The signal
// is blocked while its handler runs; without the unblock, the raise would stay pending until the
// handler returned.
void onFatalSignal(int signal) {
  emergencyRestore();
  setDefaultAction(signal);
  unblock(signal);
  ::raise(signal);
}

void onStopSignal(int signal);

struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Blocks the other handled signals while one handler runs, so that, for example, a SIGTERM
  // cannot break into the bytes that a SIGTSTP is writing.
  for (int other : handledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  return action;
}

// Ctrl+Z: give the terminal back and stop; when continued, tell the main
// loop to take it again. While a child program runs it owns the terminal,
// so only the stop happens.
void onStopSignal(int signal) {
  // The handler may interrupt code that is about to read errno after a failed call, so the value
  // is put back at the end.
  const int savedErrno = errno;
  // Decided before stopping and used again afterwards: the main loop is told to take the terminal
  // back only if it was given up here.
  const bool owned = emergency.released == 0 && emergency.armed != 0;
  if (owned) {
    writeRaw(emergency.output, releaseSequence.data(), releaseSequence.size());
    writeRaw(emergency.output, "\x1b[?1049l", 8);  // leave the alternate screen
    ::tcsetattr(emergency.input, TCSANOW, &emergency.original);
  }
  setDefaultAction(signal);
  unblock(signal);
  ::raise(signal);  // stops here until continued
  // The default action had to be set for the stop to happen; without this the next Ctrl+Z would
  // stop the process with the terminal still raw.
  const struct sigaction again = handlerAction(onStopSignal);
  ::sigaction(signal, &again, nullptr);
  // Also when the stop was refused (an orphaned process group).
  if (owned) wake('c');
  errno = savedErrno;
}

void onContinueSignal(int /*signal*/) {
  const int savedErrno = errno;
  wake('c');
  errno = savedErrno;
}

void onResizeSignal(int /*signal*/) {
  const int savedErrno = errno;
  wake('w');
  errno = savedErrno;
}

// Restores first, so that whatever the previous handler prints lands on the normal screen rather
// than on the alternate one that is about to vanish.
void onTerminate() {
  emergencyRestore();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

void installHandlers() {
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    const int signal = handledSignals[i];
    void (*handler)(int) = onFatalSignal;
    if (signal == SIGTSTP) handler = onStopSignal;
    if (signal == SIGCONT) handler = onContinueSignal;
    if (signal == SIGWINCH) handler = onResizeSignal;
    struct sigaction action = handlerAction(handler);
    if (std::find(fatalSignals.begin(), fatalSignals.end(), signal) != fatalSignals.end()) {
      // The handler resets to the default action on entry, so the same fatal signal arriving again
      // is not handled a second time.
      action.sa_flags = SA_RESTART | static_cast<int>(SA_RESETHAND);
    }
    ::sigaction(signal, &action, &previousActions[i]);
  }
  previousTerminate = std::set_terminate(onTerminate);
  // An exit hook cannot be taken back, so it is registered once per process and stays for later
  // sessions; it does nothing while the record is not armed.
  if (!exitHookInstalled) {
    std::atexit(emergencyRestore);
    exitHookInstalled = true;
  }
}

void removeHandlers() {
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    ::sigaction(handledSignals[i], &previousActions[i], nullptr);
  }
  std::set_terminate(previousTerminate);
}

// Blocks the handled signals while a frame is written, so that no escape
// sequence is cut in half by the restore bytes of a handler.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : handledSignals) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  // Puts back the saved mask rather than unblocking the signals, so one that was blocked before
  // stays blocked. Signals that arrived meanwhile are delivered at this point.
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_{};
};

render::Size querySize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    // Unknown: take it as large enough rather than refuse to draw.
    return {TextScreen::rows, TextScreen::columns};
  }
  return {size.ws_row, size.ws_col};
}

termios rawModeOf(const termios& original) {
  termios raw = original;
  // With ISIG kept, Ctrl+C and Ctrl+Z still raise signals and reach the handlers above. Without
  // ICANON and ECHO, bytes arrive at once and are not shown.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);  // ISIG stays
  // Without ICRNL, Enter arrives as 13, the value of keys::enter, and not as 10. Without IXON,
  // Ctrl+S and Ctrl+Q arrive as bytes instead of pausing the output.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the renderer sends CR LF itself
  // A read returns as soon as one byte is there and has no time limit of its own; the time limits
  // come from poll.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

[[noreturn]] void terminalGone(const char* what) {
  throw ConsoleGone(std::string("the terminal has gone away: ") + what);
}

// The flag belongs to the open file description, which other processes such as the shell may
// share, so leaving it set would change how their reads and writes behave.
void clearNonBlocking(int fd) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// --- The hand-over state: a few text lines ---

constexpr std::string_view stateMagic = "zempral-terminal 1";

}  // namespace

// What a resumed session takes over from the previous module.
struct TerminalSession::Adopted {
  termios original{};
  render::Size foundSize{};
  bool sizeChanged = false;
  std::string pending;
  std::optional<TextScreen::Cells> shown;
};

namespace {

std::string stateLine(std::istringstream& in) {
  std::string line;
  std::getline(in, line);
  return line;
}

// The control characters can hold any byte, including blanks and zeros; as hexadecimal they remain
// one word that settingsOf can read with >>.
std::string settingsLine(const termios& settings) {
  std::ostringstream out;
  out << "termios " << settings.c_iflag << ' ' << settings.c_oflag << ' ' << settings.c_cflag << ' '
      << settings.c_lflag << ' ' << cfgetispeed(&settings) << ' ' << cfgetospeed(&settings) << ' '
      << hexOf(
             std::string_view(reinterpret_cast<const char*>(settings.c_cc), sizeof(settings.c_cc)));
  return out.str();
}

// The settings of a "termios" line laid over `base`, the terminal's present
// settings (which keep any field the line does not carry).
std::optional<termios> settingsOf(const std::string& line, termios base) {
  std::istringstream in(line);
  std::string word;
  std::string cc;
  unsigned long iflag = 0, oflag = 0, cflag = 0, lflag = 0, ispeed = 0, ospeed = 0;
  if (!(in >> word >> iflag >> oflag >> cflag >> lflag >> ispeed >> ospeed >> cc) ||
      word != "termios") {
    return std::nullopt;
  }
  const auto ccBytes = bytesOfHex(cc);
  // The exact length is required because the bytes are copied over the array below.
  if (!ccBytes || ccBytes->size() != sizeof(base.c_cc)) return std::nullopt;
  base.c_iflag = static_cast<tcflag_t>(iflag);
  base.c_oflag = static_cast<tcflag_t>(oflag);
  base.c_cflag = static_cast<tcflag_t>(cflag);
  base.c_lflag = static_cast<tcflag_t>(lflag);
  std::memcpy(base.c_cc, ccBytes->data(), ccBytes->size());
  // Set after c_cflag, since on Linux the speed is kept in bits of that field and assigning it
  // later would overwrite them.
  cfsetispeed(&base, static_cast<speed_t>(ispeed));
  cfsetospeed(&base, static_cast<speed_t>(ospeed));
  return base;
}

// Each cell takes four digits, character first and then attribute, in the order that handOverState
// writes them: "4107" is character 0x41 with attribute 0x07. Any other total length is refused.
std::optional<TextScreen::Cells> cellsOf(std::string_view hex) {
  const auto bytes = bytesOfHex(hex);
  TextScreen::Cells cells{};
  if (!bytes || bytes->size() != 2 * cells.size()) return std::nullopt;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i] = Cell{static_cast<std::uint8_t>((*bytes)[2 * i]),
                    static_cast<std::uint8_t>((*bytes)[2 * i + 1])};
  }
  return cells;
}

}  // namespace

// The hand-over state, or nullopt when it is not one.
std::optional<TerminalSession::Adopted> TerminalSession::adoptedOf(std::string_view state,
                                                                   const termios& current) {
  std::istringstream in{std::string(state)};
  if (stateLine(in) != stateMagic) return std::nullopt;
  Adopted adopted;
  const auto settings = settingsOf(stateLine(in), current);
  if (!settings) return std::nullopt;
  adopted.original = *settings;
  std::istringstream sizes(stateLine(in));
  std::string word;
  int changed = 0;
  if (!(sizes >> word >> changed >> adopted.foundSize.rows >> adopted.foundSize.columns) ||
      word != "size") {
    return std::nullopt;
  }
  adopted.sizeChanged = changed != 0;
  const std::string pendingLine = stateLine(in);
  const std::string shownLine = stateLine(in);
  // The blank belongs to the prefix: with no pending bytes the line is "pending " and its rest is
  // the empty string, which is valid hexadecimal. The 8 and 6 below are the lengths of the two
  // prefixes.
  if (pendingLine.rfind("pending ", 0) != 0 || shownLine.rfind("shown ", 0) != 0) {
    return std::nullopt;
  }
  const auto pending = bytesOfHex(std::string_view(pendingLine).substr(8));
  if (!pending) return std::nullopt;
  adopted.pending = *pending;
  const std::string_view shown = std::string_view(shownLine).substr(6);
  // A dash is no hexadecimal digit, so it cannot be mistaken for cells.
  if (shown != "-") {
    adopted.shown = cellsOf(shown);
    if (!adopted.shown) return std::nullopt;
  }
  return adopted;
}

// Returns the message to show the user, or nullopt when descriptors 0 and 1 are terminals and TERM
// names a usable kind.
std::optional<std::string> terminalProblem() {
  if (::isatty(0) == 0 || ::isatty(1) == 0) {
    return "This program needs a terminal: standard input and output must be a terminal.";
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") {
    return "This program needs a terminal: TERM is not set or is \"dumb\".";
  }
  return std::nullopt;
}

// Ignored signals and the signal mask survive an exec, so both are cleared for the next program.
// SIGKILL and SIGSTOP are left out because their action cannot be changed.
void prepareProcessForExec() noexcept {
  for (int signal = 1; signal < 65; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) setDefaultAction(signal);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int fd = 0; fd <= 2; ++fd) clearNonBlocking(fd);
}

TerminalSession::TerminalSession(Descriptors descriptors)
    : fds_(descriptors),
      renderer_(render::optionsFromEnvironment()),
      decoder_(escapeDelayFromEnvironment()) {
  if (sessionOpen) throw std::logic_error("a terminal session is already open");
  if (::tcgetattr(fds_.input, &original_) != 0) {
    throw std::system_error(errno, std::generic_category(), "the terminal's settings");
  }
  foundSize_ = querySize(fds_.output);
  size_ = foundSize_;
  std::string start(enterSequence);
  if (!foundSize_.holdsScreen()) {
    // Must be set before openPipe, which adds the request for the old size to the restore bytes
    // only when this is true. The request itself enlarges just the dimension that is too small and
    // keeps the other.
    sizeChanged_ = true;
    start += windowSizeRequest({std::max(foundSize_.rows, TextScreen::rows),  // resize window
                                std::max(foundSize_.columns, TextScreen::columns)});
  }
  // Comes before raw mode, so that from the first change on, a signal or an exit finds the restore
  // data ready.
  openPipe();
  try {
    enterRawMode();
    startBytes_ = std::move(start);  // they go out with the first frame, in one write
    refreshSize();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the terminal is given
    // back here.
    restore(TextScreen());
    throw;
  }
}

// Neither sets raw mode nor sends the enter sequence: it relies on the previous module having left
// both in force, as prepareForExec does.
TerminalSession::TerminalSession(Descriptors descriptors, const Adopted& adopted)
    : fds_(descriptors),
      original_(adopted.original),
      foundSize_(adopted.foundSize),
      sizeChanged_(adopted.sizeChanged),
      renderer_(render::optionsFromEnvironment()),
      decoder_(escapeDelayFromEnvironment()) {
  if (sessionOpen) throw std::logic_error("a terminal session is already open");
  openPipe();
  // The first bytes of a key may have been read by the previous module; feeding them first lets
  // the rest, still in the terminal's queue, complete that key.
  decoder_.feed(adopted.pending, SteadyClock::now());
  size_ = querySize(fds_.output);
  if (!size_.holdsScreen()) {
    try {
      refreshSize();
    } catch (...) {
      restore(TextScreen());
      throw;
    }
  } else if (adopted.shown) {
    TextScreen::State state;
    state.cells = *adopted.shown;
    renderer_.assume(*TextScreen::fromState(state));
  }
}

std::unique_ptr<TerminalSession> TerminalSession::resume(std::string_view state,
                                                         Descriptors descriptors) {
  termios current{};
  if (::tcgetattr(descriptors.input, &current) != 0) {
    throw std::system_error(errno, std::generic_category(), "the terminal's settings");
  }
  // The present settings serve as the base for fields that the state does not carry.
  const auto adopted = adoptedOf(state, current);
  if (!adopted) return std::make_unique<TerminalSession>(descriptors);
  return std::unique_ptr<TerminalSession>(new TerminalSession(descriptors, *adopted));
}

TerminalSession::~TerminalSession() {
  if (lastShown_) {
    restore(*lastShown_);
  } else {
    restore(TextScreen());
  }
}

void TerminalSession::openPipe() {
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) {
    throw std::system_error(errno, std::generic_category(), "the session's wake-up pipe");
  }
  // Close-on-exec keeps the pipe out of child programs. Non-blocking matters at both ends: a
  // handler must not hang on a full pipe, and drainWakeups reads until nothing is left.
  for (const int fd : ends) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  wakeRead_ = ends[0];
  emergency.wakeWrite = ends[1];
  emergency.input = fds_.input;
  emergency.output = fds_.output;
  emergency.original = original_;
  std::string restoreBytes(leaveSequence);
  if (sizeChanged_) restoreBytes += windowSizeRequest(foundSize_);  // the size as found
  // The leave sequence has 23 bytes and a size request with two five-digit numbers 16, so 39 of
  // the 128 bytes suffice for any size the terminal reports.
  emergency.restoreSize = std::min(restoreBytes.size(), emergency.restoreBytes.size());
  std::copy_n(restoreBytes.begin(), emergency.restoreSize, emergency.restoreBytes.begin());
  emergency.released = 0;
  // Armed after the record is complete and before the handlers exist, so that no handler sees
  // half-filled data.
  emergency.armed = 1;
  sessionOpen = true;
  active_ = true;
  installHandlers();
}

void TerminalSession::enterRawMode() const {
  const termios raw = rawModeOf(original_);
  // TCSANOW: keys typed before or during a hand-over stay in the queue.
  if (::tcsetattr(fds_.input, TCSANOW, &raw) != 0 && errno == EIO) terminalGone("EIO");
}

void TerminalSession::writeAll(std::string_view bytes) {
  if (startBytes_.empty()) {
    writeBytes(bytes);
    return;
  }
  // Emptied before writing, so the start bytes are sent once, joined to whatever is written first.
  std::string joined = std::exchange(startBytes_, {});
  joined += bytes;
  writeBytes(joined);
}

void TerminalSession::writeBytes(std::string_view bytes) const {
  // Held for the whole loop, not for each write: a frame may need several writes, and a handler's
  // bytes between two of them could split an escape sequence.
  const SignalsHeld held;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fds_.output, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // The descriptor may be non-blocking; waiting until it takes output avoids a busy loop.
    if (written < 0 && errno == EAGAIN) {
      pollfd out{fds_.output, POLLOUT, 0};
      ::poll(&out, 1, -1);
      continue;
    }
    terminalGone(written < 0 ? std::strerror(errno) : "no output");
  }
}

void TerminalSession::showFrame(const TextScreen& screen, bool full) {
  // Recorded even when the terminal is too small to draw on, because refreshSize repaints from it
  // once there is room again.
  lastShown_ = screen;
  if (tooSmall_) return;
  std::string frame;
  if (full) {
    renderer_.repaint(screen, frame);
  } else {
    renderer_.render(screen, frame);
  }
  if (!frame.empty()) writeAll(frame);
}

void TerminalSession::refreshSize() {
  size_ = querySize(fds_.output);
  renderer_.forget();
  if (!size_.holdsScreen()) {
    tooSmall_ = true;
    std::string message;
    render::appendTooSmallMessage(size_, message);
    writeAll(message);
    return;
  }
  // Cleared before showFrame, which otherwise returns without drawing.
  tooSmall_ = false;
  if (lastShown_) showFrame(*lastShown_, true);
}

// Reads until the pipe is empty, so several events of one kind become one: a stop can leave two
// 'c' bytes, from onStopSignal and from SIGCONT, yet leads to one repaint.
TerminalSession::Wakeups TerminalSession::drainWakeups() const {
  std::array<char, 64> events{};
  Wakeups found;
  ssize_t count = 0;
  while ((count = ::read(wakeRead_, events.data(), events.size())) > 0) {
    const auto end = events.begin() + count;
    found.resumed = found.resumed || std::find(events.begin(), end, 'c') != end;
    found.resized = found.resized || std::find(events.begin(), end, 'w') != end;
  }
  return found;
}

void TerminalSession::handleWakeups() {
  const auto [resumed, resized] = drainWakeups();
  // The events are drained even while a child program has the terminal, but nothing is written
  // then; reclaim queries the size itself.
  if (released_ || (!resumed && !resized)) return;
  if (resumed) {
    // Undoes what onStopSignal did: it had put back the original settings and left the alternate
    // screen.
    enterRawMode();
    writeAll(enterSequence);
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
    decoder_.feed(std::string_view(&byte, 1), SteadyClock::now());
    return;
  }
  if (count == 0) terminalGone("end of input");
  if (errno != EINTR && errno != EAGAIN) terminalGone(std::strerror(errno));
}

// One wait of the poll loop: until a wake-up comes, input when `input` says
// to take it, or `until` (at once when it has passed; for ever when nullopt).
void TerminalSession::pump(std::optional<SteadyClock::time_point> until, Input input) {
  int timeout = -1;
  if (until) {
    // Rounded up: with 0.3 ms left, rounding down would give a timeout of 0 and the callers' loops
    // would spin until the time came. A time already past gives 0, and waits beyond 1,000 seconds
    // are cut, after which the callers' loops wait again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - SteadyClock::now());
    timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000));
  }
  std::array<pollfd, 2> watched{{{wakeRead_, POLLIN, 0}, {fds_.input, POLLIN, 0}}};
  // Leaving the input out, rather than ignoring it, matters: typed keys would make poll return at
  // once, time after time. Its revents then stays 0, so a hang-up is noticed here only when input
  // is taken.
  const nfds_t count = input == Input::take ? 2 : 1;
  const int ready = ::poll(watched.data(), count, timeout);
  if (ready < 0) {
    if (errno == EINTR) return;
    throw std::system_error(errno, std::generic_category(), "waiting for the terminal");
  }
  if ((watched[0].revents & POLLIN) != 0) handleWakeups();
  const short events = watched[1].revents;
  // Tested before the hang-up, so that bytes which arrived before the terminal went away are still
  // read.
  if ((events & POLLIN) != 0) {
    readInput();
  } else if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    terminalGone("hang-up");
  }
}

void TerminalSession::present(const TextScreen& screen) {
  // Does not wait: it handles a resize or continue that is already reported, so that the frame is
  // drawn for the present size.
  pump(SteadyClock::now(), Input::leave);
  showFrame(screen, false);
}

void TerminalSession::release(const TextScreen& screen) {
  present(screen);
  std::string bytes(releaseSequence);
  // Cursor positions count from 1 and moveTo is given positions from 0, so column 5 becomes 4;
  // column 0 stands for the last column.
  const int column = screen.cursorColumn() == 0 ? TextScreen::columns : screen.cursorColumn();
  // The release sequence changes the pen without the renderer's knowledge, so what it remembers is
  // dropped before the move, and again afterwards because the child will move the cursor.
  renderer_.forgetPenAndCursor();
  renderer_.moveTo(screen.cursorRow() - 1, column - 1, bytes);
  renderer_.forgetPenAndCursor();
  writeAll(bytes);
  ::tcsetattr(fds_.input, TCSADRAIN, &original_);
  released_ = true;
  emergency.released = 1;
}

void TerminalSession::reclaim(const TextScreen& screen) {
  enterRawMode();
  writeAll(reclaimSequence);
  released_ = false;
  emergency.released = 0;
  (void)drainWakeups();  // stops and resizes while the child ran: nothing to redo
  size_ = querySize(fds_.output);
  lastShown_ = screen;
  if (!size_.holdsScreen()) {
    refreshSize();
    return;
  }
  tooSmall_ = false;
  renderer_.assume(screen);
}

void TerminalSession::restore(const TextScreen& /*screen*/) {
  // Makes a second call harmless, such as the destructor's after an explicit restore.
  if (!active_) return;
  active_ = false;
  if (!startBytes_.empty()) writeAll({});  // never shown: enter, so that the end leaves
  // Zero when emergencyRestore has already given the terminal back; the handlers and the pipe
  // still have to go.
  if (emergency.armed != 0) {
    emergency.armed = 0;
    writeRaw(fds_.output, emergency.restoreBytes.data(), emergency.restoreSize);
    ::tcsetattr(fds_.input, TCSADRAIN, &original_);
  }
  prepareForExec();
  sessionOpen = false;
}

void TerminalSession::prepareForExec() noexcept {
  if (wakeRead_ < 0) return;
  // Removed before the pipe is closed, so that no handler writes to a closed descriptor. The
  // terminal itself is left as it is, and the record stays armed, so the exit hook still restores
  // it if the process exits instead of running the next module.
  removeHandlers();
  ::close(wakeRead_);
  ::close(emergency.wakeWrite);
  wakeRead_ = -1;
  emergency.wakeWrite = -1;
  clearNonBlocking(fds_.input);
  clearNonBlocking(fds_.output);
}

std::optional<KeyCode> TerminalSession::takeKey() {
  // Everything of a key that has already arrived, byte by byte.
  std::size_t before = 0;
  // Ends when a key is complete or when a round adds no byte. If an escape sequence has arrived in
  // full, each round takes one byte of it; if only its start is there, the bytes stay in the
  // decoder for the next call.
  do {
    before = decoder_.pending().size();
    if (decoder_.ready(SteadyClock::now())) break;
    pump(SteadyClock::now(), Input::take);
  } while (decoder_.pending().size() > before);
  const auto key = decoder_.next(SteadyClock::now());
  if (!key) return std::nullopt;
  return key->key;
}

// pump also returns for resizes and interruptions, so readiness is tested again each time. The
// decoder's deadline limits the wait when the bytes so far are waiting for a time limit.
void TerminalSession::waitForKey() {
  while (!decoder_.ready(SteadyClock::now())) pump(decoder_.deadline(), Input::take);
}

std::uint32_t TerminalSession::tickCount() {
  return clock_.tickCount();
}

// Returns at once when the count already differs from the given one. The loop is needed because a
// wake-up can end pump before the tick changes.
void TerminalSession::waitForTickChange(std::uint32_t from) {
  for (;;) {
    const auto now = SteadyClock::now();
    if (clock_.tickCountAt(now) != from) return;
    pump(clock_.nextChangeAfter(now), Input::leave);
  }
}

// Changes nothing in the session. The original settings and found size are passed on rather than
// queried anew, since the terminal is now in raw mode and may have been resized.
std::string TerminalSession::handOverState() const {
  std::ostringstream out;
  out << stateMagic << '\n';
  out << settingsLine(original_) << '\n';
  out << "size " << (sizeChanged_ ? 1 : 0) << ' ' << foundSize_.rows << ' ' << foundSize_.columns
      << '\n';
  out << "pending " << hexOf(decoder_.pending()) << '\n';
  const auto& shown = renderer_.view().cells;
  // The cells are handed over only if the renderer's view of the display equals the last screen
  // presented; otherwise the next module would build on content that is not there.
  const bool exact =
      !tooSmall_ && !released_ && shown && lastShown_ && *shown == lastShown_->state().cells;
  out << "shown ";
  if (exact) {
    std::string cells;
    for (const Cell& cell : *shown) {
      cells += static_cast<char>(cell.character);
      cells += static_cast<char>(cell.attribute);
    }
    out << hexOf(cells);
  } else {
    out << '-';
  }
  out << '\n';
  return out.str();
}

}  // namespace zempral
