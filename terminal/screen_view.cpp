// SPDX-License-Identifier: MIT
#include "terminal/screen_view.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "terminal/host_words.hpp"

namespace zempral {

namespace {

// The low four bits are the foreground (7), the next ones the background (0).
constexpr std::uint8_t normalAttribute = 0x07;  // light grey on black

// An index from 0, so 24, while the screen's cursor counts its rows from 1 and calls the same row
// 25.
constexpr int lastRow = TextScreen::rows - 1;

// Only the character code decides: a row of spaces on a grey background still counts as blank.
bool isBlank(std::uint8_t code) {
  return code == 0 || code == ' ' || code == 0xFF;  // shown as blanks
}

bool lastRowBlank(const TextScreen::Cells& cells) {
  // The cells lie row after row, so the last row starts at 24 * 80 = 1920.
  const auto begin = cells.begin() + lastRow * TextScreen::columns;
  return std::all_of(begin, begin + TextScreen::columns,
                     [](const Cell& cell) { return isBlank(cell.character); });
}

// Columns come first in the text although Size holds rows first: {24, 80} reads "80 x 24".
std::string sizeText(render::Size size) {
  return std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

// The bytes of the first `columns` characters of the UTF-8 `text`.
std::size_t bytesOfColumns(std::string_view text, std::size_t columns) {
  // Stops on the first byte of the character after the last one wanted, so no character is split:
  // two columns of "aéb" give 3 bytes, one for "a" and two for "é". A shorter text gives its whole
  // size.
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < text.size(); ++pos) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    if ((static_cast<unsigned char>(text[pos]) & 0xC0U) == 0x80U) continue;
    if (seen++ == columns) break;
  }
  return pos;
}

// The words of the UTF-8 `paragraph` in lines of at most `width`
// characters; a word longer than a line is cut.
void wrapInto(std::vector<std::string>& lines, std::string_view paragraph, std::size_t width) {
  std::string line;
  // Leaves `line` empty for the next words. An empty line is not added, so calling this twice in a
  // row does no harm.
  auto endLine = [&] {
    if (!line.empty()) lines.push_back(std::exchange(line, {}));
  };
  std::size_t pos = 0;
  while (pos < paragraph.size()) {
    // Without a further space find() gives npos, which min() turns into the end of the paragraph;
    // `pos` then passes the end and the loop stops.
    const std::size_t end = std::min(paragraph.find(' ', pos), paragraph.size());
    std::string_view word = paragraph.substr(pos, end - pos);
    pos = end + 1;
    // At width 6 "characters" gives the line "charac", and "ters" goes on below as an ordinary
    // word. `width` must be at least 1: at 0 nothing would be cut off and the loop would not end.
    for (; columnsOf(word) > width; word.remove_prefix(bytesOfColumns(word, width))) {
      endLine();
      lines.emplace_back(word.substr(0, bytesOfColumns(word, width)));
    }
    // Two spaces in a row give an empty word, which would otherwise add a space of its own.
    if (word.empty()) continue;
    // The 1 is the space between the line and the word.
    if (!line.empty() && columnsOf(line) + 1 + columnsOf(word) > width) endLine();
    if (!line.empty()) line += ' ';
    line += word;
  }
  endLine();
}

// The tmux status line takes the one row that is missing.
bool oneRowShortInTmux(render::Size now, Surroundings where) {
  // With 23 rows and 80 columns, hiding the status line is enough; with 79 columns it would not
  // be, so the exact advice is not given.
  return where.inTmux && now.rows == smallestView.rows - 1 && now.columns >= smallestView.columns;
}

}  // namespace

bool showsView(render::Size size) noexcept {
  return size.rows >= smallestView.rows && size.columns >= smallestView.columns;
}

std::optional<render::Window> windowFor(render::Size size,
                                        const TextScreen::Cells& cells) noexcept {
  if (!showsView(size)) return std::nullopt;
  if (size.rows >= TextScreen::rows) return render::Window{};
  // Only 24 rows are left at this point. Top 1 gives up the first row to show row 25.
  return render::Window{lastRowBlank(cells) ? 0 : 1, smallestView.rows};
}

Surroundings surroundingsFromEnvironment(const Environment& environment) {
  // An empty TMUX counts as unset. A TERM that begins with "tmux", such as tmux-256color, is
  // enough by itself.
  const char* tmux = environment("TMUX");
  const char* term = environment("TERM");
  // Only `inTmux` is found out here; `charset` keeps its default.
  Surroundings where;
  where.inTmux = (tmux != nullptr && *tmux != '\0') ||
                 (term != nullptr && std::string_view(term).rfind("tmux", 0) == 0);
  return where;
}

std::vector<std::string> tooSmallLines(render::Size now, Surroundings where) {
  // The needed size comes first because rows that do not fit are cut from the end.
  std::vector<std::string> paragraphs = {
      filledIn(hostWords("This program needs a window of at least %s characters (%s shows every "
                         "row)."),
               {sizeText(smallestView), sizeText({TextScreen::rows, TextScreen::columns})}),
      filledIn(hostWords("This window is %s."), {sizeText(now)}),
      hostWords("Please make the window larger, or its font smaller."),
  };
  if (oneRowShortInTmux(now, where)) {
    paragraphs.push_back(
        hostWords("The missing row is taken by tmux's status line. To give it to this window, "
                  "press tmux's prefix key (Ctrl+B unless changed) and then \":\", type \"set "
                  "status off\" and press Enter; \"set status on\" brings the status line "
                  "back."));
  } else if (where.inTmux) {
    paragraphs.push_back(
        hostWords("In tmux the status line takes a row: \"tmux set status off\" gives it back."));
  }
  std::vector<std::string> lines;
  // At least 1, since wrapInto() would not end at width 0 and a negative number would become a
  // huge width.
  const auto width = static_cast<std::size_t>(std::max(now.columns, 1));
  for (const std::string& paragraph : paragraphs) {
    // An empty row between paragraphs, none before the first.
    if (!lines.empty()) lines.emplace_back();
    wrapInto(lines, paragraph, width);
  }
  if (lines.size() > static_cast<std::size_t>(std::max(now.rows, 1))) {
    lines.resize(static_cast<std::size_t>(std::max(now.rows, 1)));
  }
  return lines;
}

void appendTooSmallMessage(render::Size now, Surroundings where, std::string& out) {
  out += "\x1b[0m\x1b[2J";  // SGR reset, erase the whole display
  const std::vector<std::string> lines = tooSmallLines(now, where);
  // Nine rows and eight lines give (9 - 8) / 2 = 0, the top row. Never negative, even for a window
  // of no rows.
  const int top = std::max(0, (now.rows - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The display has just been erased, so an empty line needs no bytes.
    if (lines[i].empty()) continue;
    // Measured on the UTF-8 text, before inCharset() changes its bytes.
    const int left = std::max(0, (now.columns - static_cast<int>(columnsOf(lines[i]))) / 2);
    // The terminal counts rows and columns from 1.
    out += "\x1b[" + std::to_string(top + static_cast<int>(i) + 1) + ';' +
           std::to_string(left + 1) + 'H';  // cursor to row;column
    out += inCharset(lines[i], messageCharsetOf(where.charset));
  }
}

ViewPlace cursorInView(const TextScreen& screen, render::Window window) noexcept {
  // Column 0 stands for a pending scroll and is taken as column 80, which becomes 79 below.
  const int column = screen.cursorColumn() == 0 ? TextScreen::columns : screen.cursorColumn();
  // Row 1 in a window with top 1 would be -1, and is put on row 0.
  return {std::max(0, screen.cursorRow() - 1 - window.top), column - 1};
}

ViewPlace readerInView(const TextScreen& screen, render::Window window) noexcept {
  const TextScreen::Place place = screen.readerPlace();
  // Row 25 in a window of rows 1 to 24 would be 24, and is put on 23, the window's last row.
  return {std::clamp(place.row - 1 - window.top, 0, window.rows - 1), place.column - 1};
}

void appendRelease(const TextScreen& screen, std::string_view releaseBytes,
                   render::Renderer& renderer, std::string& out) {
  // These bytes go first, so that the colours and the cursor set below are what the child finds.
  out += releaseBytes;
  const render::Vocabulary& vocabulary = renderer.options().vocabulary;
  if (vocabulary.colours != render::ColourMode::none) {
    render::appendSgr(out, render::sgrParameters(normalAttribute, vocabulary));
  }
  const ViewPlace place = cursorInView(screen, renderer.window());
  // The bytes above did not go through the renderer, so what it remembers of pen and cursor no
  // longer holds and must not shape the move.
  renderer.forgetPenAndCursor();
  renderer.moveTo(place.row, place.column, out);
  // Forgotten again, because moveTo() has given the renderer a position that the child will
  // change.
  renderer.forgetPenAndCursor();
}

}  // namespace zempral
