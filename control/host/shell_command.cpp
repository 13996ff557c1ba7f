// SPDX-License-Identifier: MIT
#include "control/host/shell_command.hpp"

#include <string_view>

namespace zempral {

namespace {
constexpr std::string_view comspecName = "COMSPEC";
constexpr std::string_view runOnce = "/C";
constexpr char carriageReturn = '\r';
}  // namespace

std::optional<std::string> comspecOf(const std::vector<std::string>& environment) {
  for (const std::string_view entry : environment) {
    if (!entry.starts_with(comspecName)) continue;
    std::string_view rest = entry.substr(comspecName.size());
    if (!rest.empty() && rest.front() != '=' && rest.front() != ' ') continue;
    if (!rest.empty()) rest.remove_prefix(1);
    const auto start = rest.find_first_not_of(' ');
    return std::string(start == std::string_view::npos ? std::string_view{} : rest.substr(start));
  }
  return std::nullopt;
}

std::string commandTail(const Text& command) {
  std::string tail;
  if (command.empty()) {
    tail.push_back('\0');
  } else {
    tail.push_back(static_cast<char>(static_cast<std::uint8_t>(command.length() + 3)));
    tail.append(runOnce);
    tail.push_back(' ');
    tail.append(command.bytes());
  }
  tail.push_back(carriageReturn);
  return tail;
}

std::vector<std::string> shellArguments(const std::string& tail) {
  // The command stands between "/C", its blank and the carriage return.
  constexpr std::size_t commandStart = 1 + runOnce.size() + 1;
  if (tail.size() <= commandStart) return {};
  return {std::string(runOnce), tail.substr(commandStart, tail.size() - commandStart - 1)};
}

}  // namespace zempral
