// SPDX-License-Identifier: MIT
#include "terminal/session_core.hpp"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zempral {
namespace {

// A terminal in memory: what the core writes and asks for, in order.
class FakePort : public SessionPort {
 public:
  explicit FakePort(bool cells = false) : cells_(cells) {}

  void write(std::string_view bytes) override { events.push_back("write " + std::string(bytes)); }
  render::Size size() override { return window; }
  void noteSize(render::Size /*before*/, render::Size /*now*/) override {}
  void giveModes() override { events.emplace_back("give modes"); }
  void takeModes() override { events.emplace_back("take modes"); }
  [[nodiscard]] InputForm inputForm() const noexcept override { return form; }
  // Sleeps until `until`; the first wait runs `onWait` instead, which may
  // bring input or a resize.
  void waitFor(std::optional<TimePoint> until, bool watchInput) override {
    waits.push_back(watchInput);
    if (onWait) {
      std::exchange(onWait, {})(*this);
      return;
    }
    ASSERT_TRUE(until.has_value()) << "a wait for ever with nothing to come";
    std::this_thread::sleep_until(*until);
  }
  // A key or its byte is taken only when asked for; a console reports it
  // waiting, a terminal's bytes stay unread.
  InputPiece readInput(bool takeKey) override {
    if (input.empty()) return {};
    const InputPiece& front = input.front();
    const bool isKey = front.kind == InputPiece::Kind::bytes || front.kind == InputPiece::Kind::key;
    if (isKey && !takeKey) {
      return form == InputForm::events ? InputPiece::of(InputPiece::Kind::keyWaits) : InputPiece{};
    }
    InputPiece piece = front;
    input.pop_front();
    return piece;
  }
  [[nodiscard]] bool looksAtSizeEachFrame() const noexcept override {
    return form == InputForm::events;
  }
  [[nodiscard]] bool drawsCells() const noexcept override { return cells_; }
  void drawCells(const TextScreen& /*screen*/, bool full) override {
    events.emplace_back(full ? "cells full" : "cells");
  }
  void drawTooSmall(const std::vector<std::string>& lines) override {
    events.push_back("too small " + lines.front());
  }
  void showCursorAt(std::optional<ViewPlace> place) override {
    events.emplace_back(place ? "cursor shown" : "cursor hidden");
  }

  // The events since the last look, and none kept.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  render::Size window{25, 80};
  std::vector<std::string> events;
  InputForm form = InputForm::bytes;
  std::deque<InputPiece> input;
  std::vector<bool> waits;  // whether each wait watched the input
  std::function<void(FakePort&)> onWait;

 private:
  bool cells_;
};

CoreSetting setting() {
  TerminalProfile profile = xtermProfile();
  return {profile, {render::Charset::utf8, profile.vocabulary}, {}};
}

TextScreen screenWith(const char* text) {
  TextScreen screen;
  screen.moveCursor(3, 5);
  screen.printText(text);
  return screen;
}

// The key that the bytes of `bytes` make, as the decoder takes it whole.
KeyCode keyOfBytes(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, {});
  return *decoder.takeKey(std::chrono::steady_clock::now());
}

// One key as the port delivers it: its bytes, or the key itself.
InputPiece keyPiece(InputForm form, std::string_view bytes) {
  if (form == InputForm::bytes) return InputPiece::ofBytes(std::string(bytes));
  return InputPiece::ofKey(keyOfBytes(bytes), 1);
}

// The port's news that the window has changed: a wake-up on a terminal,
// an event on a console.
InputPiece resizePiece(InputForm form) {
  return InputPiece::of(form == InputForm::bytes ? InputPiece::Kind::resized
                                                 : InputPiece::Kind::sizeEvent);
}

constexpr std::array forms{InputForm::bytes, InputForm::events};

const char* nameOf(InputForm form) {
  return form == InputForm::bytes ? "bytes" : "events";
}

bool startsWith(const std::string& text, std::string_view start) {
  return text.rfind(start, 0) == 0;
}

// The start sequence goes out with the first frame, in the same write; a
// session that never showed a frame still sends it at its end.
TEST(SessionCore, TheStartSequenceGoesOutWithTheFirstWrite) {
  FakePort port;
  SessionCore core(port, setting());
  core.startWith("START");
  core.refreshSize();
  EXPECT_TRUE(port.take().empty()) << "nothing to show yet";
  core.showFrame(screenWith("Hallo"), false);
  const auto first = port.take();
  ASSERT_EQ(first.size(), 1U);
  EXPECT_TRUE(startsWith(first[0], "write START\x1b[")) << first[0];
  EXPECT_NE(first[0].find("Hallo"), std::string::npos);

  SessionCore unseen(port, setting());
  unseen.startWith("START");
  EXPECT_FALSE(unseen.started());
  unseen.send({});
  EXPECT_EQ(port.take(), std::vector<std::string>{"write START"});
}

// A screen the terminal shows already costs no write; a change costs one
// with only the change.
TEST(SessionCore, AScreenShownAlreadyIsNotSentAgain) {
  FakePort port;
  SessionCore core(port, setting());
  core.refreshSize();
  core.showFrame(screenWith("Hallo"), false);
  (void)port.take();
  core.showFrame(screenWith("Hallo"), false);
  EXPECT_TRUE(port.take().empty());
  EXPECT_TRUE(core.showsLastScreen());
  core.showFrame(screenWith("Hallo!"), false);
  const auto change = port.take();
  ASSERT_EQ(change.size(), 1U);
  EXPECT_EQ(change[0].find("Hallo"), std::string::npos) << change[0];
  EXPECT_NE(change[0].find('!'), std::string::npos);
}

// A window too small shows the message, through bytes or through the cell
// buffer; what is presented meanwhile is kept and shown in full once the
// window has grown, and no hand-over claims the terminal shows it.
TEST(SessionCore, ATooSmallWindowShowsTheMessageAndRepaintsOnceGrown) {
  for (const bool cells : {false, true}) {
    SCOPED_TRACE(cells ? "cell buffer" : "bytes");
    FakePort port(cells);
    SessionCore core(port, setting());
    port.window = {20, 60};
    core.refreshSize();
    const auto message = port.take();
    ASSERT_EQ(message.size(), 1U);
    EXPECT_NE(message[0].find(cells ? "too small This program needs" : "This program needs"),
              std::string::npos)
        << message[0];
    EXPECT_TRUE(core.tooSmall());
    core.showFrame(screenWith("Hallo"), false);
    EXPECT_TRUE(port.take().empty()) << "nothing drawn while too small";
    EXPECT_FALSE(core.showsLastScreen());
    port.window = {25, 80};
    core.refreshSize();
    const auto grown = port.take();
    ASSERT_EQ(grown.size(), 1U);
    if (cells) {
      EXPECT_EQ(grown[0], "cells full");
    } else {
      EXPECT_NE(grown[0].find("\x1b[2J"), std::string::npos) << "repainted whole";
      EXPECT_NE(grown[0].find("Hallo"), std::string::npos);
    }
    EXPECT_FALSE(core.tooSmall());
  }
}

// A child program gets the modes as found after the release bytes; back,
// the session's modes come before the reclaim bytes, and what the session
// was handed is taken as shown: no repaint.
TEST(SessionCore, ReleaseAndReclaimChangeModesAroundTheirBytes) {
  FakePort port;
  SessionCore core(port, setting());
  core.refreshSize();
  const TextScreen screen = screenWith("Hallo");
  core.showFrame(screen, false);
  (void)port.take();
  core.release(screen);
  auto events = port.take();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_TRUE(startsWith(events[0], "write " + xtermProfile().releaseBytes()));
  EXPECT_EQ(events[1], "give modes");
  EXPECT_TRUE(core.released());
  EXPECT_FALSE(core.showsLastScreen());
  EXPECT_FALSE(core.showEnd(screen)) << "the child's screen is not the program's";

  const TextScreen after = screenWith("Zurück");
  core.reclaim(after);
  events = port.take();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0], "take modes");
  EXPECT_EQ(events[1], "write " + xtermProfile().reclaimBytes());
  core.showFrame(after, false);
  // Taken as shown: only the hidden cursor, which the child moved, is put
  // back where a reader looks.
  EXPECT_EQ(port.take(), std::vector<std::string>{"write \x1b[3;12H"});
}

// After every frame the hidden cursor waits where a reader looks, with one
// move at most: at the screen's cursor, at a marked place, and in a view of
// 24 rows on the row that shows the place.
TEST(SessionCore, TheHiddenCursorWaitsAtTheReaderPlace) {
  FakePort port;
  SessionCore core(port, setting());
  core.refreshSize();
  TextScreen screen = screenWith("Hallo");
  core.showFrame(screen, false);
  const auto first = port.take();
  ASSERT_EQ(first.size(), 1U);
  EXPECT_TRUE(first[0].ends_with("\x1b[3;10H")) << "after the text printed last";
  screen.markReaderPlace(1, 1);
  core.showFrame(screen, false);
  EXPECT_EQ(port.take(), std::vector<std::string>{"write \x1b[H"}) << "a new mark: one move";
  core.showFrame(screen, false);
  EXPECT_TRUE(port.take().empty());

  screen.moveCursor(25, 1);
  screen.printText("Taste");  // row 25 not blank: a view of 24 rows shows rows 2 to 25
  screen.markReaderPlace(25, 2);
  core.showFrame(screen, false);
  port.window = {24, 80};
  core.refreshSize();
  EXPECT_EQ(core.renderer().window().top, 1);
  EXPECT_EQ(core.renderer().view().row, 23);
  EXPECT_EQ(core.renderer().view().column, 1);
}

// A module handed a screen that its terminal shows writes nothing for it:
// the hidden cursor stands where the module before left it for a reader,
// until a frame changes something.
TEST(SessionCore, AHandedScreenKeepsTheCursorWhereItWasLeft) {
  FakePort port;
  SessionCore core(port, setting());
  TextScreen screen = screenWith("Hallo");
  core.adopt({25, 80}, &screen.state().cells);
  core.showFrame(screen, false);
  EXPECT_TRUE(port.take().empty());
  screen.markReaderPlace(1, 1);
  core.showFrame(screen, false);
  EXPECT_EQ(port.take(), std::vector<std::string>{"write \x1b[H"});
}

// The end where no alternate screen hides it: a blank screen cleared, any
// other with the cursor on a fresh line below its last row.
TEST(SessionCore, TheEndLeavesRoomForThePrompt) {
  FakePort port;
  SessionCore core(port, setting());
  port.window = {24, 80};
  core.refreshSize();
  core.showFrame(screenWith("Hallo"), false);
  (void)port.take();
  ASSERT_TRUE(core.showEnd(screenWith("Hallo")));
  const auto end = port.take();
  ASSERT_EQ(end.size(), 1U);
  EXPECT_EQ(end[0].find("Hallo"), std::string::npos) << "nothing drawn again";
  EXPECT_EQ(end[0].substr(end[0].size() - 2), "\r\n") << "a fresh line below the last row";
  ASSERT_TRUE(core.showEnd(TextScreen()));
  EXPECT_EQ(port.take(), std::vector<std::string>{"write \x1b[0m\x1b[2J\x1b[H"});
}

// A key whose bytes come in two reads is delivered whole once its rest has
// come, and the key typed after it stays unread in the terminal.
TEST(SessionCore, AKeyCutInTwoReadsComesWholeAndNothingAfterItIsRead) {
  FakePort port;
  SessionCore core(port, setting());
  core.refreshSize();
  port.input = {InputPiece::ofBytes("\x1b"), InputPiece::ofBytes("[")};
  EXPECT_EQ(core.takeKey(), std::nullopt) << "the key is not whole yet";
  EXPECT_EQ(core.pendingInput(), "\x1b[");
  port.onWait = [](FakePort& self) {
    self.input = {InputPiece::ofBytes("A"), InputPiece::ofBytes("b")};
  };
  core.waitForKey();
  EXPECT_EQ(port.waits, std::vector<bool>{true});
  EXPECT_EQ(core.takeKey(), KeyCode::extended(keys::scanUp));
  ASSERT_EQ(port.input.size(), 1U) << "the key typed ahead is left in the terminal";
  EXPECT_EQ(core.takeKey(), KeyCode::normal('b'));
}

// A console's key is looked at where it waits until a key is asked for,
// then taken as one event, its repeats queued; the events before it are
// taken on the way.
TEST(SessionCore, AConsoleKeyStaysInTheConsoleUntilAskedFor) {
  FakePort port;
  port.form = InputForm::events;
  SessionCore core(port, setting());
  core.refreshSize();
  port.input = {InputPiece::of(InputPiece::Kind::other), InputPiece::ofKey(KeyCode::normal('x'), 3),
                InputPiece::ofKey(KeyCode::normal('y'), 1)};
  core.waitForKey();
  EXPECT_TRUE(port.waits.empty()) << "a key waits already";
  EXPECT_EQ(port.input.size(), 2U) << "the key is still the console's";
  for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(core.takeKey(), KeyCode::normal('x'));
  EXPECT_EQ(port.input.size(), 1U);
  EXPECT_EQ(core.takeKey(), KeyCode::normal('y'));
  EXPECT_EQ(core.takeKey(), std::nullopt);
}

// Runs `test` once for each form of input, on a fresh port and a core that
// has taken its size.
void forEachForm(const std::function<void(InputForm, FakePort&, SessionCore&)>& test) {
  for (const InputForm form : forms) {
    SCOPED_TRACE(nameOf(form));
    FakePort port;
    port.form = form;
    SessionCore core(port, setting());
    core.refreshSize();
    test(form, port, core);
  }
}

// Keys typed while the window is too small are taken and dropped, also a
// key half decoded before; once the window has grown, the next key counts.
TEST(SessionCore, KeysTypedWhileTooSmallAreDropped) {
  forEachForm([](InputForm form, FakePort& port, SessionCore& core) {
    if (form == InputForm::bytes) {
      port.input = {InputPiece::ofBytes("\x1b")};
      EXPECT_EQ(core.takeKey(), std::nullopt);
    }
    port.window = {20, 60};
    port.input = {resizePiece(form), keyPiece(form, "a"), keyPiece(form, "b")};
    core.present(screenWith("Hallo"));
    EXPECT_TRUE(core.tooSmall());
    EXPECT_TRUE(port.input.empty()) << "taken while too small";
    port.input = {keyPiece(form, "c")};
    EXPECT_EQ(core.takeKey(), std::nullopt);
    EXPECT_TRUE(port.input.empty());
    port.window = {25, 80};
    port.input = {resizePiece(form), keyPiece(form, "d")};
    EXPECT_EQ(core.takeKey(), KeyCode::normal('d'));
    EXPECT_TRUE(core.pendingInput().empty());
  });
}

// A resize that comes while the ticks pass repaints the screen at once.
TEST(SessionCore, AResizeMetWhileWaitingForTicksRepaints) {
  forEachForm([](InputForm form, FakePort& port, SessionCore& core) {
    core.present(screenWith("Hallo"));
    (void)port.take();
    port.onWait = [form](FakePort& self) {
      self.window = {30, 100};
      self.input = {resizePiece(form)};
    };
    core.waitForTicks(1);
    EXPECT_EQ(core.size(), (render::Size{30, 100}));
    const auto events = port.take();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_NE(events[0].find("\x1b[2J"), std::string::npos) << "repainted whole";
    EXPECT_NE(events[0].find("Hallo"), std::string::npos);
  });
}

// The ticks end on time with the key typed meanwhile left where it is, and
// no wait watches an input that holds only that key.
TEST(SessionCore, WaitingForTicksEndsOnTimeWithoutReadingKeys) {
  forEachForm([](InputForm form, FakePort& port, SessionCore& core) {
    port.input = {keyPiece(form, "k")};
    const std::uint32_t before = core.tickCount();
    core.waitForTicks(2);
    EXPECT_GE(core.tickCount() - before, 2U);
    EXPECT_EQ(port.input.size(), 1U) << "the key is not read";
    EXPECT_FALSE(port.waits.empty());
    for (const bool watched : port.waits) EXPECT_FALSE(watched);
  });
}

}  // namespace
}  // namespace zempral
