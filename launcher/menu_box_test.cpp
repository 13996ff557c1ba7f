// SPDX-License-Identifier: MIT
#include "launcher/menu_box.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/headless.hpp"
#include "zempral/cp437.hpp"

namespace zempral {
namespace {

// Exercises MenuBox on a headless console with scripted keys, without a real terminal. The fixture
// holds the console and the two text arrays, and its choose method runs the launcher's four-entry
// box at row 1, column 40, feeding one key per wait. Some tests look at the screen during those
// waits, others at what remains after the return. Tests needing other sizes, colours or broken
// numbers call MenuBox directly.
constexpr std::uint8_t normal = 0x07;   // 7 on 0
constexpr std::uint8_t reverse = 0x70;  // 0 on 7

KeyCode down() {
  return KeyCode::extended(keys::scanDown);
}
KeyCode up() {
  return KeyCode::extended(keys::scanUp);
}
KeyCode key(std::uint8_t character) {
  return KeyCode::normal(character);
}
KeyCode enter() {
  return key(keys::enter);
}

// The launcher's box once drawn, with the highlight on entry 1.
const std::vector<std::string> launcherBox{
    "╔═════════════════════════════════════╗", "║  Spielercharakter Datenverwaltung   ║",
    "║  Hilfe Während der Spielzeit        ║", "║  Shareware-Meldung & Auskunft       ║",
    "║  QUITT - Zurück zu MS-DOS Ebene     ║", "╚═════════════════════════════════════╝",
};

class MenuBoxTest : public ::testing::Test {
 protected:
  MenuBoxTest() {
    for (std::size_t k = 1; k <= 4; ++k) {
      // The conversion must come before the cut: in UTF-8 the border character takes three bytes,
      // in code page 437 one, so only then does substr(1, 37) drop exactly the frame.
      items[k] = Text(cp437::fromUtf8(launcherBox[k]).substr(1, 37));
    }
  }

  // Runs the launcher's box, typing one key of `script` at each key wait;
  // the chosen entry. `atWait` sees the screen at every wait.
  int choose(const std::vector<KeyCode>& script,
             const std::function<void(const TextScreen&)>& atWait = {}) {
    std::size_t next = 0;
    // The observer runs before the key is typed, so it sees the screen as the previous key left
    // it. The script has to end with Enter, since MenuBox returns on nothing else.
    keyboard.onWait([&] {
      if (atWait) atWait(console.screen());
      if (next < script.size()) keyboard.type(script[next++]);
    });
    float top = 1;
    float left = 40;
    float width = 37;
    float count = 4;
    // Starts at 3, so a result of 1 can only have been written by MenuBox.
    float selection = 3;
    float foreground = 0;
    float background = 7;
    MenuBox(console, top, left, width, count, selection, foreground, background, items, saved);
    EXPECT_EQ(next, script.size()) << "a key was left unread";
    // One wait per key: the menu neither waits again after Enter nor wakes up without a key.
    EXPECT_EQ(keyboard.waits(), static_cast<int>(script.size()));
    return static_cast<int>(selection);
  }

  // Members are built in the order declared, and console's initializer takes the display, keyboard
  // and clock, so these three must stand before it.
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  Console console{display, keyboard, clock};
  TextArray items;
  TextArray saved;
};

TEST_F(MenuBoxTest, OnlyEnterSpaceAndTheExtendedArrowsAct) {
  // Each row lists the keys typed and the entry expected. Five spaces, for example, go from 1
  // through 2, 3, 4 and 1 to 2. The ordinary letters P and H share their codes with the scan codes
  // of Down and Up, so that row shows that the leading 0 is what counts.
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    int chosen;
  } cases[] = {
      {"Enter first", {enter()}, 1},
      {"Down", {down(), enter()}, 2},
      {"Down wraps from 4 to 1", {down(), down(), down(), down(), enter()}, 1},
      {"space as Down", {key(keys::space), enter()}, 2},
      {"space wraps", {key(' '), key(' '), key(' '), key(' '), key(' '), enter()}, 2},
      {"Up wraps from 1 to 4", {up(), enter()}, 4},
      {"Up, Up", {up(), up(), enter()}, 3},
      {"Down, Up", {down(), up(), enter()}, 1},
      {"normal P and H", {key('P'), key('H'), enter()}, 1},
      {"Escape, Tab, letters", {down(), key(keys::escape), key(keys::tab), key('x'), enter()}, 2},
      {"other extended keys",
       {KeyCode::extended(keys::scanLeft), KeyCode::extended(keys::scanRight),
        KeyCode::extended(keys::scanF1), KeyCode::extended(13), enter()},
       1},
  };
  for (const auto& c : cases) {
    // A new keyboard for each case keeps unread keys and the wait handler, which refers to this
    // round's variables, from reaching the next one.
    ScriptedKeyboard fresh;
    Console caseConsole{display, fresh, clock};
    std::size_t next = 0;
    // at() throws once the keys run out, so a menu that misses its Enter fails the test instead of
    // waiting on.
    fresh.onWait([&] { fresh.type(c.keys.at(next++)); });
    float top = 1, left = 40, width = 37, count = 4, selection = 3, fg = 0, bg = 7;
    MenuBox(caseConsole, top, left, width, count, selection, fg, bg, items, saved);
    EXPECT_EQ(selection, static_cast<float>(c.chosen)) << c.name;
    EXPECT_EQ(next, c.keys.size()) << c.name;
  }
}

// A screen reader follows the highlight: at every wait the reader's place
// is the first letter of the highlighted entry; after the return, the cursor.
TEST_F(MenuBoxTest, TheReaderPlaceFollowsTheHighlight) {
  std::vector<TextScreen::Place> places;
  choose({down(), down(), up(), up(), up(), enter()},
         [&](const TextScreen& screen) { places.push_back(screen.readerPlace()); });
  // Column 43 is left 40, plus 1 for the frame, plus the label's two leading blanks. The rows
  // follow entries 1, 2, 3, 2, 1 and, by wrapping on the third Up, 4.
  const std::vector<TextScreen::Place> highlights = {{2, 43}, {3, 43}, {4, 43},
                                                     {3, 43}, {2, 43}, {5, 43}};
  EXPECT_EQ(places, highlights);
  EXPECT_EQ(console.screen().readerPlace(), (TextScreen::Place{7, 1}));
}

TEST_F(MenuBoxTest, DrawsTheFrameEntriesAndHighlight) {
  // Whole screens are copied, because the one passed in goes on changing after the wait.
  std::vector<TextScreen> atWaits;
  choose({down(), enter()}, [&](const TextScreen& screen) { atWaits.push_back(screen); });
  ASSERT_EQ(atWaits.size(), 2U);
  for (int row = 1; row <= 6; ++row) {
    const std::string expected = cp437::fromUtf8(launcherBox[static_cast<std::size_t>(row - 1)]);
    for (int column = 40; column <= 78; ++column) {
      const auto i = static_cast<std::size_t>(column - 40);
      // True for the cells inside the frame, the only ones that ever show the reversed colour.
      const bool entry = row >= 2 && row <= 5 && column >= 41 && column <= 77;
      for (std::size_t wait = 0; wait < 2; ++wait) {
        const Cell cell = atWaits[wait].cell(row, column);
        // Wait 0 finds entry 1 highlighted on row 2; wait 1, after Down, finds entry 2 on row 3.
        const int highlighted = static_cast<int>(wait) + 2;
        EXPECT_EQ(cell.character, static_cast<std::uint8_t>(expected[i])) << row << "," << column;
        // The highlighted row has the same attribute as the frame; the other entries are in
        // reverse.
        EXPECT_EQ(cell.attribute, entry && row != highlighted ? reverse : normal)
            << "wait " << wait << " at " << row << "," << column;
      }
    }
  }
}

TEST_F(MenuBoxTest, PutsTheCoveredCharactersBackInNormalColour) {
  // A patterned screen with a colour of its own in every cell of rows 1-7.
  for (int row = 1; row <= 7; ++row) {
    console.moveCursor(row, 1);
    for (int column = 1; column <= 80 && !(row == 7 && column == 80); ++column) {
      // Foregrounds run from 0 to 31 and backgrounds from 0 to 7, so neighbouring cells differ and
      // a cell put back in the wrong place shows up.
      console.setColour((row * 3 + column) % 32, column % 8);
      // The codes stay within 33 to 122, so every one prints as a visible character and none acts
      // as a control code.
      console.printText(charFrom(33 + (row * 7 + column) % 90));
    }
  }
  // This has to be a copy, as console.screen() gives the live screen that the menu then changes.
  const TextScreen before = console.screen();
  choose({down(), enter()});
  const TextScreen& after = console.screen();
  for (int row = 1; row <= 7; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool covered = row <= 6 && column >= 40 && column <= 78;
      const Cell old = before.cell(row, column);
      // Under the box the character returns but its old colour doesn't, since only characters are
      // saved; outside it the whole cell must be unchanged.
      const Cell expected = covered ? Cell{old.character, normal} : old;
      EXPECT_EQ(after.cell(row, column), expected) << row << "," << column;
    }
  }
  // Row 7 is top 1 + count 4 + 2, the row below the lower border.
  EXPECT_EQ(after.cursorRow(), 7);
  EXPECT_EQ(after.cursorColumn(), 1);
  EXPECT_EQ(after.attribute(), normal);
  // Six rows are the four entries and two borders; 39 characters are the width of 37 and the two
  // sides.
  for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(saved[r].length(), 39U);
}

TEST_F(MenuBoxTest, BoxOffTheScreenRaises5BeforeDrawing) {
  // The first three boxes pass the count check and fail on the screen's edges. A count of 20 would
  // need 22 saved rows where there are 21, and 1e9 fails earlier still, in the conversion to a
  // whole number.
  const struct {
    float top, left, width, count;
    std::uint16_t number;
  } cases[] = {
      {21, 40, 37, 4, errors::illegalCall},  // rows 21 to 26
      {0, 40, 37, 4, errors::illegalCall},
      {1, 50, 37, 4, errors::illegalCall},  // columns 50 to 88
      {1, 40, 37, 0, errors::illegalCall},
      {1, 40, 37, 20, errors::illegalCall},  // more rows than the arrays hold
      {1, 40, 37, 1e9F, errors::overflow},
  };
  const TextScreen before = console.screen();
  for (const auto& c : cases) {
    float top = c.top, left = c.left, width = c.width, count = c.count;
    float selection = 0, fg = 0, bg = 7;
    try {
      MenuBox(console, top, left, width, count, selection, fg, bg, items, saved);
      // Reached only when MenuBox returns normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error for top " << c.top << " left " << c.left;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), c.number);
    }
    // Compared after every case, so a partly drawn frame is traced to the numbers that caused it.
    EXPECT_EQ(console.screen(), before);
  }
  // No error may come as late as the key loop.
  EXPECT_EQ(keyboard.waits(), 0);
}

TEST_F(MenuBoxTest, NineteenEntriesUseEverySavedIndex) {
  TextArray many;
  // The labels run from ten times "b" for entry 1 to ten times "t" for entry 19.
  for (std::size_t k = 1; k <= 19; ++k) many[k] = Text(std::string(10, static_cast<char>('a' + k)));
  keyboard.onWait([&] { keyboard.type(up()); });
  // Both keys are queued before the call, so the first polls find them: Up wraps from entry 1 to
  // 19 and Enter confirms it.
  keyboard.type(up());
  keyboard.type(enter());
  float top = 2, left = 1, width = 10, count = 19, selection = 0, fg = 0, bg = 7;
  MenuBox(console, top, left, width, count, selection, fg, bg, many, saved);
  EXPECT_EQ(selection, 19.0F);
  // All 21 texts are filled, rows 0 to 20, each with the width of 10 plus two frame columns.
  for (const Text& row : saved) EXPECT_EQ(row.length(), 12U);
  // Top 2 + count 19 + 2 gives row 23.
  EXPECT_EQ(console.screen().cursorRow(), 23);
}

TEST_F(MenuBoxTest, NumbersAreUsedAsNearestWholeValuesHalvesToEven) {
  keyboard.type(enter());
  float top = 1.4F, left = 39.5F, width = 37.2F, count = 3.5F;  // 1, 40, 37, 4
  float selection = 0, fg = 0.4F, bg = 6.5F;                    // 0, 6
  MenuBox(console, top, left, width, count, selection, fg, bg, items, saved);
  EXPECT_EQ(selection, 1.0F);
  // Restored in 6 on 0 over the whole launcher area, nothing beside it.
  const TextScreen& screen = console.screen();
  // The edges prove the rounding: column 39 would be recoloured if 39.5 became 39, and row 6 would
  // stay normal if 3.5 became 3.
  for (int row = 1; row <= 6; ++row) {
    EXPECT_EQ(screen.cell(row, 39).attribute, normal);
    // Attribute 0x06 is colour 6 on 0, from 6.5 rounded to the even 6 and 0.4 rounded to 0.
    EXPECT_EQ(screen.cell(row, 40).attribute, 0x06);
    EXPECT_EQ(screen.cell(row, 78).attribute, 0x06);
    EXPECT_EQ(screen.cell(row, 79).attribute, normal);
  }
  EXPECT_EQ(screen.cell(7, 40).attribute, normal);
}

}  // namespace
}  // namespace zempral
