// SPDX-License-Identifier: MIT
// The terminal session: the display, keyboard queue and timer of the console
// on a real VT/xterm terminal, on the process's standard input and output.
//
// While the session runs, the terminal is in raw mode (no echo, no line
// editing, CR kept as CR, Ctrl+C and Ctrl+Z still signals), on the
// alternate screen where it has one, with the cursor hidden and auto-wrap
// off, each with the terminal's own sequence from its profile. It comes back
// as it was found on every way out: restore(), the destructor, an exception
// escaping main, exit(), and the signals INT, TERM, HUP and QUIT (restored,
// then ended by the same signal). Ctrl+Z restores and stops; on continuing,
// raw mode and the alternate screen come back with a full repaint. A resize
// repaints. A terminal of 24 rows shows 24 of the screen's 25 (see
// screen_view.hpp); one too small for that shows how large it must be, and
// the keys typed meanwhile are dropped, not acted on. All waiting blocks in
// the wait loop; nothing spins, and no signal handler draws.
//
// One session per process at a time: the signal handlers are the process's.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/host.hpp"
#include "terminal/posix/raw_mode.hpp"
#include "terminal/posix/signals.hpp"
#include "terminal/posix/wait_loop.hpp"
#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "terminal/screen_view.hpp"
#include "terminal/session_core.hpp"
#include "terminal/session_state.hpp"
#include "terminal/terminal_start.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// The terminal's descriptors: standard input and output unless a test
// gives others.
struct TerminalDescriptors {
  int input = 0;
  int output = 1;
  int keeper = -1;  // the keeper's channel, told when the terminal is taken and given back
  // On a fresh start: splits the process before the terminal is set,
  // leaving a keeper behind with the terminal as found. Returns, in the
  // process that goes on with the session, the channel to the keeper (-1:
  // none could be left); the keeper's side never returns. The session's
  // own descriptors, given as `sessionOnly`, are no business of the keeper.
  std::function<int(const FoundTerminal& found, std::array<int, 2> sessionOnly)> leaveKeeper = {};
};

class TerminalSession : public Display, public Keyboard, public Clock, private SessionPort {
 public:
  using Descriptors = TerminalDescriptors;

  // Takes over the terminal with the facts of `start`. Throws
  // std::system_error when it cannot be set up (not a terminal),
  // std::logic_error when a session is already open.
  explicit TerminalSession(const TerminalStart& start, Descriptors descriptors = {});
  // Continues the session that the previous module of this process handed
  // over with handOverState(), as decoded into `start`: the terminal is
  // already set up and shows the handed-over screen, so nothing is sent to
  // it. `handedScreen` is the screen the process state carries. Without a
  // well-formed hand-over in `start`, a fresh session opens instead.
  [[nodiscard]] static std::unique_ptr<TerminalSession> resume(
      const TerminalStart& start, const TextScreen::Cells& handedScreen,
      Descriptors descriptors = {});
  ~TerminalSession() override;

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void present(const TextScreen& screen) override;
  // Terminal settings as found and the cursor shown at the console's cursor;
  // the program stays on the alternate screen, where the child writes over
  // what the launcher drew.
  void release(const TextScreen& screen) override;
  // Raw mode again and the cursor hidden. The terminal now shows what the
  // child left, which the session cannot know; it is not repainted: `screen`
  // is taken as what the terminal shows, so later presents send only the
  // cells the program changes from here on. Only a resize or a resume
  // repaints everything.
  void reclaim(const TextScreen& screen) override;
  // Cursor shown, auto-wrap on, settings as found, the alternate screen
  // left, the window size given back if the session's request changed it
  // and the user has not resized the window since. Before that, for a
  // terminal without an alternate screen or one that ignores it, `screen`
  // is shown: cleared in the terminal's own colours when it is blank, else
  // with the cursor on a fresh line below it. Safe to call twice; never
  // throws, also when the terminal has gone.
  void restore(const TextScreen& screen) noexcept override;

  std::optional<KeyCode> takeKey() override;
  void waitForKey() override;

  std::uint32_t tickCount() override;
  void waitForTicks(std::uint32_t changes) override;

  // The session's state for the next module of this process (opaque bytes):
  // the terminal settings and window size as first found, whether the
  // session's request changed the size (and the user not since), the bytes
  // read but not yet delivered as keys, and whether the terminal's view
  // shows exactly the last screen presented, which the process state carries.
  [[nodiscard]] std::string handOverState() const;
  // Before exec: the session's signal handlers removed, its self-pipe
  // closed and the terminal's descriptors blocking again; the rest of the
  // process is made clean for the exec by CleanProcessForExec. restore()
  // still works if the exec fails.
  void prepareForExec() noexcept;

  [[nodiscard]] render::Size terminalSize() const noexcept { return core_.size(); }
  // The terminal's profile; its endBytes() give the terminal back.
  [[nodiscard]] const TerminalProfile& profile() const noexcept { return profile_.profile; }
  [[nodiscard]] bool tooSmall() const noexcept { return core_.tooSmall(); }

 private:
  TerminalSession(const TerminalStart& start, Descriptors descriptors,
                  const TerminalHandOver& adopted, const TextScreen::Cells& handedScreen);

  void arm();
  // The keeper left behind, before raw mode.
  void leaveKeeper();
  // The port of the session's core.
  void write(std::string_view bytes) override;
  render::Size size() override;
  void noteSize(render::Size before, render::Size now) override;
  void giveModes() override;
  void takeModes() override;

  [[nodiscard]] InputForm inputForm() const noexcept override { return InputForm::bytes; }
  void waitFor(std::optional<TimePoint> until, bool watchInput) override;
  InputPiece readInput(bool takeKey) override;

  void writeBytes(std::string_view bytes) const;
  static void keeperGone();
  void noteResize(render::Size now);
  [[nodiscard]] std::string wayOut() const;
  void updateRestoreBytes();

  Descriptors fds_;
  termios original_{};
  render::Size foundSize_{};
  // The request to grow a terminal too small for the screen, made once: its
  // answer is a resize to the size asked for soon after; the size is given
  // back at the end only while the user has not resized since.
  enum class Growth { none, asked, granted };
  Growth growth_ = Growth::none;
  std::chrono::steady_clock::time_point askedAt_{};
  bool active_ = false;
  HandedProfile profile_;      // with the terminal it was made for
  std::string restoreBytes_;   // the whole way out, for the signal handlers
  std::string stopBytes_;      // what Ctrl+Z sends before it stops
  bool cursorPlaced_ = false;  // the end has put the cursor where the prompt goes
  WaitLoop waitLoop_;
  SessionCore core_;
};

}  // namespace zempral
