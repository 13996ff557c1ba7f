// SPDX-License-Identifier: MIT
#include "zempral/text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "zempral/cp437.hpp"

namespace zempral {

TextSpace& TextSpace::process() noexcept {
  // Built at the first call, so a text made during static initialisation finds it ready.
  static TextSpace space;
  return space;
}

void TextSpace::take(std::size_t bytes, const CallSite& site) {
  // Tested before the addition: a refused request leaves the count as it was.
  if (bytes > available()) raiseError(errors::outOfTextSpace, site);
  used_ += bytes;
}

void TextSpace::giveBack(std::size_t bytes) noexcept {
  // Held to used_, so the unsigned count cannot wrap round below zero.
  used_ -= std::min(bytes, used_);
}

Text::Text(std::size_t length, const CallSite& site) {
  if (length > maxLength) raiseError(errors::textTooLong, site);
  // The block comes before the space is taken: if `new` throws, nothing has been counted, and if
  // `take` raises, the unique_ptr frees the block. Up to heldInside bytes stay in the object
  // itself but count as text space just the same.
  std::unique_ptr<char[]> block(length > heldInside ? new char[length] : nullptr);
  TextSpace::process().take(length, site);
  outside_ = block.release();
  length_ = static_cast<std::uint16_t>(length);
}

Text::Text(std::string_view bytes, const CallSite& site) : Text(bytes.size(), site) {
  std::copy(bytes.begin(), bytes.end(), data());
}

Text::Text(const Text& other, const CallSite& site) : Text(other.bytes(), site) {}

Text::Text(Text&& other) noexcept {
  takeBytesOf(other);
}

Text& Text::operator=(const Text& other) {
  // The copy is complete before the old value is let go, so a failed copy leaves this text
  // unchanged. For that moment both values count in the text space.
  if (this != &other) *this = Text(other);
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  // Without this test a self-move would release the very bytes it is about to take.
  if (this != &other) {
    release();
    takeBytesOf(other);
  }
  return *this;
}

Text::~Text() {
  release();
}

// Takes over the bytes and the space of `other`, which is left empty.
void Text::takeBytesOf(Text& other) noexcept {
  length_ = other.length_;
  outside_ = std::exchange(other.outside_, nullptr);
  // A null pointer means that the bytes lie inside the other object, where they cannot be handed
  // over and must be copied.
  if (outside_ == nullptr) std::copy_n(other.inside_.begin(), length_, inside_.begin());
  // With length 0 the destructor of `other` gives back no space; the count now belongs to this
  // text alone.
  other.length_ = 0;
}

void Text::release() noexcept {
  TextSpace::process().giveBack(length_);
  delete[] outside_;
  outside_ = nullptr;
  length_ = 0;
}

Text join(const Text& a, const Text& b, const CallSite& site) {
  return Text::made(a.length() + b.length(), site, [&](char* out) {
    // The inner copy returns the place after the bytes of `a`, which is where `b` begins.
    std::copy(b.bytes().begin(), b.bytes().end(),
              std::copy(a.bytes().begin(), a.bytes().end(), out));
  });
}

std::strong_ordering compareText(const Text& a, const Text& b) noexcept {
  const std::size_t common = std::min(a.length(), b.length());
  for (std::size_t i = 0; i < common; ++i) {
    if (a.at(i) != b.at(i)) return a.at(i) <=> b.at(i);
  }
  // With no difference in the common part the shorter text comes first: "ab" before "abc".
  return a.length() <=> b.length();
}

namespace {

Text repeated(int n, char byte, const CallSite& site) {
  // Callers have ruled out a negative `n`, which would become a huge length here.
  const auto length = static_cast<std::size_t>(n);
  return Text::made(length, site, [&](char* out) { std::fill_n(out, length, byte); });
}

}  // namespace

Text repeatCode(int n, int code, const CallSite& site) {
  if (n < 0 || code < 0 || code > 255) raiseError(errors::illegalCall, site);
  return repeated(n, static_cast<char>(code), site);
}

Text repeatFirst(int n, const Text& t, const CallSite& site) {
  // An empty text is refused even when `n` is 0, since there is no first byte to repeat.
  if (n < 0 || t.empty()) raiseError(errors::illegalCall, site);
  return repeated(n, t.bytes().front(), site);
}

Text spaces(int n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  return repeated(n, ' ', site);
}

Text leftPart(const Text& t, int n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  // substr stops at the end of the text, so 9 bytes of "ab" are just "ab".
  return Text(t.bytes().substr(0, static_cast<std::size_t>(n)), site);
}

Text rightPart(const Text& t, int n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  // Limited to the length so that the start cannot fall below zero: for "ab" and 9, `keep` is 2
  // and the start 0.
  const std::size_t keep = std::min(t.length(), static_cast<std::size_t>(n));
  return Text(t.bytes().substr(t.length() - keep), site);
}

int codeOf(const Text& t, const CallSite& site) {
  if (t.empty()) raiseError(errors::illegalCall, site);
  return t.at(0);
}

Text charFrom(int code, const CallSite& site) {
  if (code < 0 || code > 255) raiseError(errors::illegalCall, site);
  const char byte = static_cast<char>(code);
  return Text(std::string_view(&byte, 1), site);
}

Text textOf(std::string_view utf8, const CallSite& site) {
  // Never more codes than bytes: a short text is converted on the stack.
  std::array<char, 256> codes;  // written before it is read
  if (utf8.size() > codes.size()) return Text(cp437::fromUtf8(utf8), site);
  return Text(std::string_view(codes.data(), cp437::convertUtf8(utf8, codes.data())), site);
}

}  // namespace zempral
