// SPDX-License-Identifier: MIT
// The renderer's bytes for the start-up screens and for random screens,
// frame after frame, on every kind of terminal it knows. The renderer searches for the shortest
// frame; a faster search must still find exactly the same bytes, so each case's output is held to
// its recorded size and digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screens/golden_screen.hpp"
#include "terminal/render.hpp"

namespace zempral {
namespace {

using render::Charset;
using render::ColourMode;
using render::Options;
using render::Renderer;
using render::Vocabulary;

std::uint64_t digestOf(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

TextScreen screenOf(const TextScreen::Cells& cells) {
  TextScreen::State state;
  state.cells = cells;
  return *TextScreen::fromState(state);
}

// A fixed walk of small changes: blank runs in new colours, single cells,
// a text row, so that erases, rewrites and moves all get their turn.
TextScreen::Cells changed(TextScreen::Cells cells, std::uint32_t seed) {
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int change = 0; change < 12; ++change) {
    const std::size_t start = next() % cells.size();
    const std::size_t length = 1 + next() % 40;
    const auto attribute = static_cast<std::uint8_t>(next());
    const bool blankRun = next() % 2 == 0;
    for (std::size_t i = start; i < start + length && i < cells.size(); ++i) {
      cells[i] = Cell{blankRun ? std::uint8_t{' '} : static_cast<std::uint8_t>(next()), attribute};
    }
  }
  return cells;
}

// Every golden screen after every other, then each with changes.
std::vector<TextScreen::Cells> frames() {
  const char* names[] = {"notice_screen", "title_picture", "credits_box", "title_picture_reverse",
                         "notice_screen"};
  std::vector<TextScreen::Cells> out;
  for (const char* name : names) out.push_back(golden::load(name));
  const std::size_t goldens = out.size();
  for (std::size_t i = 0; i < goldens; ++i) {
    out.push_back(changed(out[i], static_cast<std::uint32_t>(i + 1)));
    out.push_back(changed(out.back(), static_cast<std::uint32_t>(i + 101)));
  }
  return out;
}

struct Case {
  const char* name;
  Options options;
  render::Size terminal;  // 0 x 0: the window's size
  render::Window window;
  std::size_t bytes;
  std::uint64_t digest;
};

// The frames drawn one after the other on the case's terminal, held to the
// case's size and digest.
void expectRecorded(const Case& c, const std::vector<TextScreen::Cells>& all) {
  Renderer renderer(c.options);
  renderer.setWindow(c.window);
  if (c.terminal.rows > 0) renderer.setTerminalSize(c.terminal);
  std::string out;
  renderer.repaint(screenOf(all.front()), out);
  for (std::size_t i = 1; i < all.size(); ++i) renderer.render(screenOf(all[i]), out);
  EXPECT_EQ(out.size(), c.bytes) << c.name;
  EXPECT_EQ(digestOf(out), c.digest) << c.name;
}

constexpr Vocabulary bce{.backColourErase = true, .eraseCharacters = true};
constexpr Vocabulary bceNoEch{.backColourErase = true};
constexpr Vocabulary plain{};
constexpr Vocabulary eight{.colours = ColourMode::eight, .blink = false};
constexpr Vocabulary mono{.colours = ColourMode::none};
constexpr Vocabulary monoEch{.colours = ColourMode::none, .eraseCharacters = true};
constexpr Vocabulary wrapping{.lastColumnKeepsRow = false};
constexpr Vocabulary trueColour{.colours = ColourMode::trueColour, .backColourErase = true};

TEST(RenderOutput, TheStartUpScreensDrawToTheirRecordedBytes) {
  const Case cases[] = {
      {"bce and ech", {Charset::utf8, bce}, {}, {}, 21995, 17077290094720157157ULL},
      {"bce without ech", {Charset::utf8, bceNoEch}, {}, {}, 22634, 6259014208679256994ULL},
      {"no erase", {Charset::utf8, plain}, {}, {}, 25112, 995443048444065028ULL},
      {"eight colours, Latin-1", {Charset::latin1, eight}, {}, {}, 16361, 16762340393265044946ULL},
      {"no colours, ASCII", {Charset::ascii, mono}, {}, {}, 12687, 1391155478135484006ULL},
      {"no colours, erase characters",
       {Charset::utf8, monoEch},
       {},
       {},
       21268,
       8398591980996398614ULL},
      {"wrapping last column", {Charset::utf8, wrapping}, {}, {}, 25429, 9789828696568022389ULL},
      {"true colour, wider terminal",
       {Charset::utf8, trueColour},
       {30, 100},
       {},
       26110,
       15320917739939657377ULL},
      {"bce, 24 rows", {Charset::utf8, bce}, {24, 80}, {1, 24}, 21036, 15354643368657893980ULL},
  };
  const std::vector<TextScreen::Cells> all = frames();
  for (const Case& c : cases) expectRecorded(c, all);
}

// Random screens from few characters and colours, so that equal looks,
// blank runs and colour runs come often, each followed by sparse changes.
std::vector<TextScreen::Cells> randomFrames() {
  constexpr std::uint8_t characters[] = {' ', ' ', ' ', 0, 0xFF, 'a', 'b', 0xC4, 0xDB, 0xB0};
  constexpr std::uint8_t attributes[] = {0x07, 0x07, 0x70, 0x17, 0x8A, 0x0F, 0x87, 0x77};
  std::uint32_t state = 7;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::vector<TextScreen::Cells> out;
  for (int screen = 0; screen < 12; ++screen) {
    TextScreen::Cells cells{};
    for (std::size_t i = 0; i < cells.size();) {
      const Cell cell{characters[next() % std::size(characters)],
                      attributes[next() % std::size(attributes)]};
      for (std::size_t run = 1 + next() % 12; run > 0 && i < cells.size(); --run) cells[i++] = cell;
    }
    out.push_back(cells);
    for (int change = 0; change < 3; ++change) {
      for (int cell = 0; cell < 30; ++cell) {
        // The place first, then the cell: in one statement the order of
        // the draws would be the compiler's.
        const std::size_t at = next() % cells.size();
        cells[at] = Cell{characters[next() % std::size(characters)],
                         attributes[next() % std::size(attributes)]};
      }
      out.push_back(cells);
    }
  }
  return out;
}

TEST(RenderOutput, RandomScreensDrawToTheirRecordedBytes) {
  const Case cases[] = {
      {"bce and ech", {Charset::utf8, bce}, {}, {}, 59646, 18262745575454425869ULL},
      {"bce without ech", {Charset::utf8, bceNoEch}, {}, {}, 60353, 14704492280992144211ULL},
      {"no erase", {Charset::utf8, plain}, {}, {}, 66910, 2980319899923410144ULL},
      {"eight colours, Latin-1", {Charset::latin1, eight}, {}, {}, 51895, 15581179889178865218ULL},
      {"no colours, ASCII", {Charset::ascii, mono}, {}, {}, 32906, 3856671831640799227ULL},
      {"no colours, erase characters",
       {Charset::utf8, monoEch},
       {},
       {},
       47608,
       6902808554310498888ULL},
      {"wrapping last column", {Charset::utf8, wrapping}, {}, {}, 67599, 11904187411194077244ULL},
      {"true colour, wider terminal",
       {Charset::utf8, trueColour},
       {30, 100},
       {},
       98836,
       3337560404332831351ULL},
      {"bce, 24 rows", {Charset::utf8, bce}, {24, 80}, {1, 24}, 57283, 17100754179106841287ULL},
  };
  const std::vector<TextScreen::Cells> all = randomFrames();
  for (const Case& c : cases) expectRecorded(c, all);
}

}  // namespace
}  // namespace zempral
