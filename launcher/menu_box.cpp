// SPDX-License-Identifier: MIT
#include "launcher/menu_box.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "console/key_code.hpp"
#include "console/whole_number.hpp"

namespace zempral {

namespace {

// Runs a pop-up menu directly on the console's text screen. MenuBox turns its float arguments into
// one Box of integers, checks the count, and passes that Box through saving, drawing, choosing and
// restoring. Saving has to come first, since drawing overwrites the only copy of the covered
// characters. The two colours are used both ways round: plain entries take foreground on
// background, while the frame, the highlight and the restored area take them swapped.
constexpr int topLeft = 201;      // ╔
constexpr int topRight = 187;     // ╗
constexpr int bottomLeft = 200;   // ╚
constexpr int bottomRight = 188;  // ╝
constexpr int horizontal = 205;   // ═
constexpr int vertical = 186;     // ║

// The box's numbers as whole values.
struct Box {
  int top;
  int left;
  // Counts the inside only. With left 40 and width 37 the entries fill columns 41 to 77 and the
  // frame stands in columns 40 and 78.
  int width;
  int count;
  int foreground;
  int background;
};

// Rounds to the nearest whole number, halves to even: 39.5 gives 40 and 6.5 gives 6. The default
// argument is evaluated at each call, so the error carries a place supplied from there.
int wholeNumber(float value, const CallSite& site = CallSite::current()) {
  const long whole = wholeOf(value);
  // The range is checked while the value is still a long; 1e9 therefore raises overflow instead of
  // being used as a count.
  if (whole < std::numeric_limits<std::int16_t>::min() ||
      whole > std::numeric_limits<std::int16_t>::max()) {
    raiseError(errors::overflow, site);
  }
  return static_cast<int>(whole);
}

// std::array's operator[] checks nothing, so the index must lie in 0 to 20; the count check in
// MenuBox ensures that for every caller here.
const Text& at(const TextArray& texts, int index) {
  return texts[static_cast<std::size_t>(index)];
}

// Keeps the characters under every box row, before anything is drawn.
void saveArea(const Console& console, const Box& box, TextArray& saved) {
  for (int r = 0; r <= box.count + 1; ++r) {
    std::string row;
    for (int j = 0; j <= box.width + 1; ++j) {
      // A box reaching off the screen is stopped by these reads, while the screen is still
      // untouched; MenuBox itself checks only the count.
      row.push_back(static_cast<char>(console.charAt(box.top + r, box.left + j)));
    }
    saved[static_cast<std::size_t>(r)] = Text(row);
  }
}

// The result is width + 2 characters long, as the corners come on top of the fill.
Text borderLine(int width, int leftCorner, int fill, int rightCorner) {
  return join(join(charFrom(leftCorner), repeatCode(width, fill)), charFrom(rightCorner));
}

// Draws the frame in background on foreground, blank inside.
void drawFrame(Console& console, const Box& box) {
  console.moveCursor(box.top, box.left);
  console.setColour(box.background, box.foreground);
  console.printText(borderLine(box.width, topLeft, horizontal, topRight));
  console.endLine();
  const Text side = join(join(charFrom(vertical), spaces(box.width)), charFrom(vertical));
  // Each side row gets its own cursor move, so no endLine is needed between them.
  for (int k = 1; k <= box.count; ++k) {
    console.moveCursor(box.top + k, box.left);
    console.printText(side);
  }
  console.moveCursor(box.top + box.count + 1, box.left);
  console.printText(borderLine(box.width, bottomLeft, horizontal, bottomRight));
  console.endLine();
}

// Leaves the colour to the caller, which is how the same routine both sets and clears the
// highlight. The label must fill the whole width, or part of the row would keep its former colour.
void printEntry(Console& console, const Box& box, const TextArray& items, int k) {
  console.moveCursor(box.top + k, box.left + 1);
  console.printText(at(items, k));
  console.endLine();
}

// Prints every entry in foreground on background.
void drawEntries(Console& console, const Box& box, const TextArray& items) {
  console.setColour(box.foreground, box.background);
  for (int k = 1; k <= box.count; ++k) printEntry(console, box, items, k);
}

// The next key; waits in the kernel between polls, so that the wait costs
// no processor time.
Text nextKey(Console& console) {
  // Polling before the first wait picks up a key typed ahead. The loop polls again after each wait
  // and returns only once there is a key, so callers may read its first character.
  Text key = console.pollKey();
  while (key.empty()) {
    console.waitForKey();
    key = console.pollKey();
  }
  return key;
}

// A screen reader reads the highlighted entry from its first letter (the
// entry column for a blank label).
void markHighlight(Console& console, const Box& box, const TextArray& items, int k) {
  const std::string_view label = at(items, k).bytes();
  const std::size_t letter = label.find_first_not_of(' ');
  const int offset = letter == std::string_view::npos ? 0 : static_cast<int>(letter);
  // With left 40 and a label starting with two blanks, the place is column 40 + 1 + 2 = 43. The
  // minimum keeps the column on the screen.
  console.markReaderPlace(box.top + k, std::min(box.left + 1 + offset, TextScreen::columns));
}

// Moves the highlight with the keys until Enter; the chosen entry.
int chooseEntry(Console& console, const Box& box, const TextArray& items) {
  // The highlight starts on entry 1, whatever value the caller's selection holds.
  int chosen = 1;
  for (;;) {
    console.setColour(box.background, box.foreground);
    printEntry(console, box, items, chosen);
    markHighlight(console, box, items, chosen);
    const Text key = nextKey(console);
    const int a = key.at(0);
    // A first character of 0 marks an extended key, whose scan code follows. The second character
    // is read only then, because an ordinary key has none.
    const int s = a == 0 ? key.at(1) : 0;
    const bool down = (a == 0 && s == keys::scanDown) || a == keys::space;
    const bool up = a == 0 && s == keys::scanUp;
    if (a == keys::enter) return chosen;
    // Other keys change nothing; the next round merely redraws the same highlight.
    if (!down && !up) continue;
    console.setColour(box.foreground, box.background);
    // The old entry is repainted in plain colours before chosen changes, otherwise two bars would
    // remain on the screen.
    printEntry(console, box, items, chosen);
    // Both ends wrap: with four entries, Down from 4 gives 1 and Up from 1 gives 4.
    chosen = down ? (chosen == box.count ? 1 : chosen + 1) : (chosen == 1 ? box.count : chosen - 1);
  }
}

// Prints the kept characters back, in background on foreground.
void restoreArea(Console& console, const Box& box, const TextArray& saved) {
  console.setColour(box.background, box.foreground);
  for (int r = 0; r <= box.count + 1; ++r) {
    console.moveCursor(box.top + r, box.left);
    console.printText(at(saved, r));
    // After the last row this leaves the cursor at column 1 below the box: row 7 for top 1 and
    // count 4.
    console.endLine();
  }
}

}  // namespace

void MenuBox(Console& console, float& top, float& left, float& width, float& count,
             float& selection, float& foreground, float& background, const TextArray& items,
             TextArray& saved) {
  const Box box{wholeNumber(top),   wholeNumber(left),       wholeNumber(width),
                wholeNumber(count), wholeNumber(foreground), wholeNumber(background)};
  // The box needs count + 2 saved rows, so 21 texts allow at most 19 entries. A count below 1
  // would leave the key loop no entry to highlight.
  if (box.count < 1 || box.count + 2 > static_cast<int>(saved.size())) {
    raiseError(errors::illegalCall, CallSite::current());
  }
  saveArea(console, box, saved);
  drawFrame(console, box);
  drawEntries(console, box, items);
  // Written only after Enter, so an error raised earlier leaves the caller's selection unchanged.
  selection = static_cast<float>(chooseEntry(console, box, items));
  restoreArea(console, box, saved);
}

}  // namespace zempral
