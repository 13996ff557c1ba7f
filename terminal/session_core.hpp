// The part of a session that both platforms share: what the terminal is
// shown and how. It holds the renderer, the window's size and whether it is
// too small for the screen, the last screen presented and whether the
// terminal shows it as is, the start sequence until the first write takes
// it, and whether a child program has the terminal. It touches no
// descriptor and no console: every write, size and mode change goes
// through the session's port, so tests drive it with a port in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "terminal/screen_view.hpp"
#include "terminal/session_state.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// What a platform's session does for the core.
class SessionPort {
 public:
  // Writes all of `bytes` to the terminal; throws ConsoleGone when it has gone.
  virtual void write(std::string_view bytes) = 0;
  // The window's size now.
  virtual render::Size size() = 0;
  // What the size `now` tells the port, before the core takes it over
  // `before`.
  virtual void noteSize(render::Size before, render::Size now) = 0;
  // The terminal's modes as found, for a child program; the session's own
  // modes again once it is back.
  virtual void giveModes() = 0;
  virtual void takeModes() = 0;

  // A console that is drawn through its cell buffer: the screen's cells,
  // the too-small message and the cursor placed there instead of through
  // bytes, which it would print rather than obey.
  [[nodiscard]] virtual bool drawsCells() const noexcept { return false; }
  virtual void drawCells(const TextScreen& /*screen*/, bool /*full*/) {}
  virtual void drawTooSmall(const std::vector<std::string>& /*lines*/) {}
  virtual void assumeCells(render::Window /*window*/, const TextScreen::Cells& /*cells*/) {}
  // The cursor shown at `place`, or hidden (nullopt).
  virtual void showCursorAt(std::optional<ViewPlace> /*place*/) {}

 protected:
  SessionPort() = default;
  ~SessionPort() = default;
  SessionPort(const SessionPort&) = default;
  SessionPort& operator=(const SessionPort&) = default;
};

// How the core shows frames on its terminal.
struct CoreSetting {
  TerminalProfile profile;
  render::Options renderOptions;
  Surroundings where;
  // A frame that ends in the lower rows parks the hidden cursor at the top
  // left: xterm moves its normal screen up when a shrink takes the cursor's
  // row.
  bool parksCursor = false;
};

class SessionCore {
 public:
  SessionCore(SessionPort& port, CoreSetting setting);

  // The start sequence, sent with the first write.
  void startWith(std::string bytes) { pendingStart_ = std::move(bytes); }
  // The start sequence if it has not gone out yet, now taken.
  [[nodiscard]] std::string takeStart() { return std::exchange(pendingStart_, {}); }
  [[nodiscard]] bool started() const noexcept { return pendingStart_.empty(); }
  // The window is taken to be `now`, and nothing is shown.
  void assumeSize(render::Size now);

  // Writes `bytes`, after the start sequence when it has not gone out yet.
  void send(std::string_view bytes);
  // Shows `screen`; `full` repaints every cell.
  void showFrame(const TextScreen& screen, bool full);
  // The window's size asked for anew: a new size repaints or shows the
  // too-small message.
  void refreshSize();
  // The window is `now`; repaints, or shows the too-small message.
  void resized(render::Size now);
  // A resumed session: the window is `now` and shows `handedScreen` when
  // given, as the previous module left it.
  void adopt(render::Size now, const TextScreen::Cells* handedScreen);
  // A child program gets the terminal with the cursor at the screen's, and
  // the modes as found; it comes back with the session's modes, showing
  // `screen` as far as the session knows.
  void release(const TextScreen& screen);
  void reclaim(const TextScreen& screen);
  // Shows the end where the alternate screen may not hide it: a blank
  // screen cleared, any other with the cursor on a fresh line below it.
  // False when it could not.
  bool showEnd(const TextScreen& screen);
  // Whether the terminal's view shows exactly the last screen presented.
  [[nodiscard]] bool showsLastScreen() const;

  [[nodiscard]] render::Size size() const noexcept { return size_; }
  [[nodiscard]] bool tooSmall() const noexcept { return tooSmall_; }
  [[nodiscard]] bool released() const noexcept { return released_; }
  [[nodiscard]] const std::optional<TextScreen>& lastShown() const noexcept { return lastShown_; }
  [[nodiscard]] const TerminalProfile& profile() const noexcept { return setting_.profile; }
  [[nodiscard]] const Surroundings& where() const noexcept { return setting_.where; }
  [[nodiscard]] const render::Renderer& renderer() const noexcept { return renderer_; }

 private:
  SessionPort& port_;
  CoreSetting setting_;
  render::Renderer renderer_;
  render::Size size_{};
  std::string pendingStart_;
  std::optional<TextScreen> lastShown_;
  bool shownAsIs_ = false;  // the terminal shows lastShown_ as the renderer sees it
  bool tooSmall_ = false;
  bool released_ = false;
};

}  // namespace zempral
