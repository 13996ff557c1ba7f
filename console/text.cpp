#include "console/text.hpp"

#include <algorithm>

#include "console/cp437.hpp"

namespace zempral {

TextSpace& TextSpace::process() noexcept {
  static TextSpace space;
  return space;
}

void TextSpace::take(std::size_t bytes, const CallSite& site) {
  if (bytes > available()) raiseError(errors::outOfTextSpace, site);
  used_ += bytes;
}

void TextSpace::giveBack(std::size_t bytes) noexcept {
  used_ -= std::min(bytes, used_);
}

Text::Text(std::string_view bytes, const CallSite& site) {
  if (bytes.size() > maxLength) raiseError(errors::textTooLong, site);
  TextSpace::process().take(bytes.size(), site);
  bytes_.assign(bytes);
}

Text::Text(const Text& other, const CallSite& site) : Text(other.bytes(), site) {}

Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

Text& Text::operator=(const Text& other) {
  if (this != &other) *this = Text(other);
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    TextSpace::process().giveBack(bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() {
  TextSpace::process().giveBack(bytes_.size());
}

Text join(const Text& a, const Text& b, const CallSite& site) {
  if (a.length() + b.length() > Text::maxLength) raiseError(errors::textTooLong, site);
  std::string joined;
  joined.reserve(a.length() + b.length());
  joined.append(a.bytes()).append(b.bytes());
  return Text(joined, site);
}

std::strong_ordering compareText(const Text& a, const Text& b) noexcept {
  const std::size_t common = std::min(a.length(), b.length());
  for (std::size_t i = 0; i < common; ++i) {
    if (a.at(i) != b.at(i)) return a.at(i) <=> b.at(i);
  }
  return a.length() <=> b.length();
}

namespace {

Text repeated(int n, char byte, const CallSite& site) {
  if (static_cast<std::size_t>(n) > Text::maxLength) raiseError(errors::textTooLong, site);
  return Text(std::string(static_cast<std::size_t>(n), byte), site);
}

}  // namespace

Text repeatCode(int n, int code, const CallSite& site) {
  if (n < 0 || code < 0 || code > 255) raiseError(errors::illegalCall, site);
  return repeated(n, static_cast<char>(code), site);
}

Text repeatFirst(int n, const Text& t, const CallSite& site) {
  if (n < 0 || t.empty()) raiseError(errors::illegalCall, site);
  return repeated(n, t.bytes().front(), site);
}

Text spaces(int n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  return repeated(n, ' ', site);
}

Text leftPart(const Text& t, int n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  return Text(t.bytes().substr(0, static_cast<std::size_t>(n)), site);
}

Text rightPart(const Text& t, int n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  const std::size_t keep = std::min(t.length(), static_cast<std::size_t>(n));
  return Text(t.bytes().substr(t.length() - keep), site);
}

int codeOf(const Text& t, const CallSite& site) {
  if (t.empty()) raiseError(errors::illegalCall, site);
  return t.at(0);
}

Text charFrom(int code, const CallSite& site) {
  if (code < 0 || code > 255) raiseError(errors::illegalCall, site);
  return Text(std::string(1, static_cast<char>(code)), site);
}

Text textOf(std::string_view utf8, const CallSite& site) {
  return Text(cp437::fromUtf8(utf8), site);
}

}  // namespace zempral
