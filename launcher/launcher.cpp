// SPDX-License-Identifier: MIT
#include "launcher/launcher.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "console/whole_number.hpp"
#include "screens/credits_box.hpp"
#include "screens/notice_screen.hpp"
#include "screens/title_picture.hpp"

namespace zempral {

namespace {

// The entries of the menu, in order, each 35 characters; "END" ends the list.
constexpr std::array<std::string_view, 5> entryTexts{
    " Spielercharakter Datenverwaltung  ",
    " Hilfe Während der Spielzeit       ",
    " Shareware-Meldung & Auskunft      ",
    " QUITT - Zurück zu MS-DOS Ebene    ",
    "END",
};
constexpr std::string_view endMark = "END";

constexpr std::string_view keyHint = " Mit Pfeiltasten wählen - Mit ENTER bestätigen ";
constexpr int hintRow = 24;
constexpr int hintColumn = 30;
constexpr int hintForeground = 26;  // blinking light green
constexpr int hintBackground = 0;

// The menu's place and colours, set at the start of every menu pass.
constexpr float menuTop = 1;
constexpr float menuLeft = 40;
constexpr float menuWidth = 37;
constexpr float menuForeground = 0;
constexpr float menuBackground = 7;

constexpr double introPause = 0.25;
constexpr double choicePause = 1.0;

// Menu entries by their number.
constexpr int playerData = 1;
constexpr int playHelp = 2;
constexpr int sharewareInfo = 3;
constexpr int quitToDos = 4;

// The module that entry `selection` chains to, if it chains.
std::optional<std::string_view> chainTargetOf(int selection) {
  if (selection == playerData) return "QX.LMD";
  if (selection == playHelp) return "KORBU.EXE";
  return std::nullopt;
}

// A label: one blank, then the text padded with blanks or cut to width - 1.
Text labelOf(const Text& text, int width) {
  return join(spaces(1), leftPart(join(text, spaces(width - 1)), width - 1));
}

}  // namespace

Launcher::Launcher(ModuleContext& context) : context_(context), console_(context.console()) {}

void Launcher::run() {
  context_.run([this] { start(); });
}

void Launcher::start() {
  context_.startProgram();
  menuItems_ = {};
  savedRows_ = {};
  context_.setErrorHandler([this] { ReturnToMenu(); });
  if (context_.common().introDone > 0.0F) ReturnToMenu();
  NoticeScreen(console_);
  TitlePicture(console_);
  CreditsBox(console_);
  console_.delaySeconds(introPause);
  MenuPass();
}

void Launcher::ReturnToMenu() {
  TitlePicture(console_);
  MenuPass();
}

void Launcher::MenuPass() {
  console_.moveCursor(hintRow, hintColumn);
  console_.setColour(hintForeground, hintBackground);
  console_.printText(textOf(keyHint));
  float top = menuTop;
  float left = menuLeft;
  float width = menuWidth;
  float foreground = menuForeground;
  float background = menuBackground;
  float count = static_cast<float>(buildLabels(static_cast<int>(wholeOf(width))));
  float selection = 0;
  MenuBox(console_, top, left, width, count, selection, foreground, background, menuItems_,
          savedRows_);
  context_.common().introDone = 1.0F;
  const int chosen = static_cast<int>(wholeOf(selection));
  if (const auto target = chainTargetOf(chosen)) {
    // The pause leaves time to make the hand-over ready, unseen.
    console_.delaySeconds(choicePause, [&] { context_.prepareChainTo(*target); });
  } else {
    console_.delaySeconds(choicePause);
  }
  dispatch(chosen);
}

int Launcher::buildLabels(int width) {
  int n = 1;
  for (std::size_t next = 0;; ++next) {
    if (next == entryTexts.size()) raiseError(errors::outOfData, CallSite::current());
    if (entryTexts[next] == endMark) break;
    menuItems_[static_cast<std::size_t>(n)] = labelOf(textOf(entryTexts[next]), width);
    ++n;
  }
  return n - 1;
}

void Launcher::dispatch(int selection) {
  if (const auto target = chainTargetOf(selection)) context_.chainTo(Text(*target));
  switch (selection) {
    case sharewareInfo:
      context_.runShell(Text("VARNOKI.BAT"));
      context_.endProgram();
    case quitToDos:
    default:
      console_.clearScreen();
      context_.endProgram();
  }
}

}  // namespace zempral
