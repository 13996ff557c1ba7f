// SPDX-License-Identifier: MIT
// The part of a session that both platforms share: what the terminal is
// shown and how. It holds the renderer, the window's size and whether it is
// too small for the screen, the last screen presented and whether the
// terminal shows it as is, the start sequence until the first write takes
// it, and whether a child program has the terminal. It waits and takes the
// keys: resizes met while waiting repaint, keys typed while the window is
// too small are dropped, and a key is read no further than its last byte
// or event, so that keys typed ahead stay in the terminal's own queue for
// whoever reads next. It touches no
// descriptor and no console: every write, size and mode change goes
// through the session's port, so tests drive it with a port in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_code.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "terminal/screen_view.hpp"
#include "terminal/session_state.hpp"
#include "terminal/tick_clock.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// How a terminal's input comes: bytes for the core's key decoder, which
// must be read to be known, or events that are keys already and can be
// looked at where they wait.
enum class InputForm : bool { bytes, events };

// One piece of what waits at the front of a terminal's input.
struct InputPiece {
  enum class Kind {
    none,       // nothing waits
    keyWaits,   // a key waits, left where it is
    bytes,      // bytes of a key, for the decoder
    key,        // a key, `repeats` times
    sizeEvent,  // the window's size may have changed: looked at
    resized,    // the window was resized: shown anew at its size
    resumed,    // the program was stopped and continues
    other,      // an event that carries no key
  };
  Kind kind = Kind::none;
  std::string bytes;
  KeyCode key{};
  std::size_t repeats = 1;

  [[nodiscard]] static InputPiece of(Kind kind) {
    InputPiece piece;
    piece.kind = kind;
    return piece;
  }
  [[nodiscard]] static InputPiece ofBytes(std::string bytes) {
    InputPiece piece = of(Kind::bytes);
    piece.bytes = std::move(bytes);
    return piece;
  }
  [[nodiscard]] static InputPiece ofKey(KeyCode key, std::size_t repeats) {
    InputPiece piece = of(Kind::key);
    piece.key = key;
    piece.repeats = repeats;
    return piece;
  }
};

// What a platform's session does for the core.
class SessionPort {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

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

  [[nodiscard]] virtual InputForm inputForm() const noexcept = 0;
  // Blocks until input waits (when `watchInput`), a wake-up comes, or
  // `until` passes (at once when it has passed; never when nullopt).
  virtual void waitFor(std::optional<TimePoint> until, bool watchInput) = 0;
  // The next piece that waits, without blocking: wake-ups first, then the
  // input's front. A key, or one byte of it, is taken only with `takeKey`;
  // else events report it waiting and bytes are left unread.
  virtual InputPiece readInput(bool takeKey) = 0;
  // A console whose window may change with no event: its size is looked at
  // before every frame.
  [[nodiscard]] virtual bool looksAtSizeEachFrame() const noexcept { return false; }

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
  // How long the bytes of one key may take to arrive.
  std::chrono::milliseconds escapeDelay = defaultEscapeDelay;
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
  // Takes the wake-ups and events waiting in front of the next key, then
  // shows `screen`.
  void present(const TextScreen& screen);
  // The next key when one has arrived whole; nothing while too small.
  [[nodiscard]] std::optional<KeyCode> takeKey();
  void waitForKey();
  [[nodiscard]] std::uint32_t tickCount() { return clock_.tickCount(); }
  // Waits until the tick count has changed `changes` times, taking
  // wake-ups meanwhile but no key.
  void waitForTicks(std::uint32_t changes);
  // The bytes read but not yet delivered as keys; a resumed session is
  // given them back.
  [[nodiscard]] std::string_view pendingInput() const noexcept { return decoder_.pending(); }
  void feedInput(std::string_view bytes) { decoder_.feed(bytes, std::chrono::steady_clock::now()); }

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
  // A child program gets the terminal, `screen` presented, with the cursor
  // at the screen's, and the modes as found; it comes back with the session's modes, showing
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
  // Takes what waits in front of the next key without blocking, and with
  // `takeKey` that key's next piece; keys are dropped while too small.
  // True when a key's piece was taken or a key waits.
  bool takeInput(bool takeKey);
  void take(const InputPiece& piece);
  // Whether a key can be taken without waiting; bytes are read on until a
  // key is whole, events are only looked at.
  bool keyAvailable();
  bool keyReady();
  void checkSize();
  void wokenUp(bool resumed);

  SessionPort& port_;
  CoreSetting setting_;
  render::Renderer renderer_;
  render::Size size_{};
  std::string pendingStart_;
  std::optional<TextScreen> lastShown_;
  bool shownAsIs_ = false;       // the terminal shows lastShown_ as the renderer sees it
  bool cursorAsHanded_ = false;  // the cursor stands where the module before left it
  bool tooSmall_ = false;
  bool released_ = false;
  KeyDecoder decoder_;
  std::deque<KeyCode> keys_;  // keys taken from events, repeats included
  TickClock clock_;
};

}  // namespace zempral
