// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_environment.hpp"

namespace zempral {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<KeyCode>;

constexpr KeyCode n(int character) {
  return KeyCode::normal(static_cast<std::uint8_t>(character));
}
constexpr KeyCode x(int scan) {
  return KeyCode::extended(static_cast<std::uint8_t>(scan));
}

const KeyDecoder::TimePoint t0{std::chrono::seconds(100)};

// Feeds the parts at t0 (no escape delay passes between them), takes every
// item ready after each part, and finally takes what the delay settles.
// Gives the keys; checks that every byte went into exactly one item.
Keys decode(const std::vector<std::string>& parts) {
  KeyDecoder decoder;
  Keys keys;
  std::size_t fed = 0;
  std::size_t taken = 0;
  auto takeAll = [&](KeyDecoder::TimePoint now) {
    while (const auto item = decoder.next(now)) {
      if (item->key) keys.push_back(*item->key);
      taken += item->length;
    }
  };
  for (const std::string& part : parts) {
    decoder.feed(part, t0);
    fed += part.size();
    takeAll(t0);
  }
  takeAll(t0 + defaultEscapeDelay);
  EXPECT_EQ(taken, fed);
  EXPECT_TRUE(decoder.pending().empty());
  return keys;
}

std::string show(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + std::to_string(byte);
  }
  return out;
}

struct Case {
  std::string bytes;
  Keys keys;
};

const std::vector<Case>& table() {
  static const std::vector<Case> cases = {
      // Arrows in both cursor modes.
      {"\x1b[A", {x(72)}},
      {"\x1b[B", {x(80)}},
      {"\x1b[C", {x(77)}},
      {"\x1b[D", {x(75)}},
      {"\x1bOA", {x(72)}},
      {"\x1bOB", {x(80)}},
      {"\x1bOC", {x(77)}},
      {"\x1bOD", {x(75)}},
      // Home, End, Insert, Delete, Page Up, Page Down.
      {"\x1b[H", {x(71)}},
      {"\x1bOH", {x(71)}},
      {"\x1b[1~", {x(71)}},
      {"\x1b[7~", {x(71)}},
      {"\x1b[F", {x(79)}},
      {"\x1bOF", {x(79)}},
      {"\x1b[4~", {x(79)}},
      {"\x1b[8~", {x(79)}},
      {"\x1b[2~", {x(82)}},
      {"\x1b[3~", {x(83)}},
      {"\x1b[5~", {x(73)}},
      {"\x1b[6~", {x(81)}},
      // F1 to F12 in the xterm, VT220 and Linux console forms.
      {"\x1bOP", {x(59)}},
      {"\x1bOQ", {x(60)}},
      {"\x1bOR", {x(61)}},
      {"\x1bOS", {x(62)}},
      {"\x1b[11~", {x(59)}},
      {"\x1b[12~", {x(60)}},
      {"\x1b[13~", {x(61)}},
      {"\x1b[14~", {x(62)}},
      {"\x1b[15~", {x(63)}},
      {"\x1b[17~", {x(64)}},
      {"\x1b[18~", {x(65)}},
      {"\x1b[19~", {x(66)}},
      {"\x1b[20~", {x(67)}},
      {"\x1b[21~", {x(68)}},
      {"\x1b[23~", {x(133)}},
      {"\x1b[24~", {x(134)}},
      {"\x1b[[A", {x(59)}},
      {"\x1b[[E", {x(63)}},
      // Modifiers: the PC's own code where it has one, else the plain key.
      {"\x1b[1;5A", {x(141)}},
      {"\x1b[1;5B", {x(145)}},
      {"\x1b[1;5D", {x(115)}},
      {"\x1b[1;5C", {x(116)}},
      {"\x1b[1;3A", {x(152)}},
      {"\x1b[1;3B", {x(160)}},
      {"\x1b[1;2A", {x(72)}},
      {"\x1b[1;5H", {x(119)}},
      {"\x1b[1;5F", {x(117)}},
      {"\x1b[3;2~", {x(83)}},
      {"\x1b[3;5~", {x(147)}},
      {"\x1b[2;3~", {x(162)}},
      {"\x1b[5;5~", {x(132)}},
      {"\x1b[6;5~", {x(118)}},
      {"\x1b[1;7A", {x(152)}},
      {"\x1b[1;2P", {x(84)}},
      {"\x1bO2P", {x(84)}},
      {"\x1b[15;5~", {x(98)}},
      {"\x1b[21;3~", {x(113)}},
      {"\x1b[24;2~", {x(136)}},
      {"\x1b[23;5~", {x(137)}},
      {"\x1b[Z", {x(15)}},
      {"\x1b[a", {x(72)}},
      {"\x1bOa", {x(141)}},
      {"\x1b[2^", {x(146)}},
      {"\x1b[3$", {x(83)}},
      {"\x1b[5A", {x(141)}},
      // Alt with a letter or digit.
      {"\x1b"
       "a",
       {x(30)}},
      {"\x1b"
       "A",
       {x(30)}},
      {"\x1bq", {x(16)}},
      {"\x1bz", {x(44)}},
      {"\x1bm", {x(50)}},
      {"\x1b"
       "1",
       {x(120)}},
      {"\x1b"
       "9",
       {x(128)}},
      {"\x1b"
       "0",
       {x(129)}},
      {"\x1b-", {x(130)}},
      {"\x1b\r", {x(28)}},
      {"\x1b\x7f", {x(14)}},
      {"\x1b?", {n('?')}},
      // Plain keys.
      {"\r", {n(13)}},
      {"\t", {n(9)}},
      {"\x7f", {n(8)}},
      {"\x08", {n(8)}},
      {" ", {n(32)}},
      {"H", {n(72)}},
      {"\x01", {n(1)}},
      {"\x1a", {n(26)}},
      {std::string(1, '\0'), {x(3)}},
      {"\x1bOM", {n(13)}},
      {"\x1bOp", {n('0')}},
      // UTF-8 characters: their code page 437 code, or some key.
      {"ä", {n(132)}},
      {"Ä", {n(142)}},
      {"ß", {n(225)}},
      {"é", {n(130)}},
      {"½", {n(171)}},
      {"☺", {n(1)}},
      {"€", {unknownKey}},
      {"😀", {unknownKey}},
      {"\x1bö", {n(148)}},
      // A lone ESC, and ESC before a sequence.
      {"\x1b", {n(27)}},
      {"\x1b\x1b[A", {n(27), x(72)}},
      // Reports that carry no key: X10, SGR and urxvt mouse, focus, the
      // bracketed-paste markers (what is pasted between them are keys).
      {"\x1b[M !!", {}},
      {"\x1b[M\x1b\xc3\xff", {}},
      {"\x1b[<0;10;5M", {}},
      {"\x1b[<0;10;5m", {}},
      {"\x1b[<64;200;60M", {}},
      {"\x1b[32;10;5M", {}},
      {"\x1b[I", {}},
      {"\x1b[O", {}},
      {"\x1b[200~", {}},
      {"\x1b[201~", {}},
      {"\x1b[200~a\r\x1b[201~", {n('a'), n(13)}},
      {"\x1b[<0;10M", {unknownKey}},
      {"\x1b[1;5M", {unknownKey}},
      {"\x1b[202~", {unknownKey}},
      // Unknown and broken sequences: consumed whole, one key each.
      {"\x1b[?1;2c", {unknownKey}},
      {"\x1b[99~", {unknownKey}},
      {"\x1b[1 q", {unknownKey}},
      {"\x1b[1\x1b[B", {unknownKey, x(80)}},
      {"\xc3(", {unknownKey, n('(')}},
      {"\xe2\x82", {unknownKey}},
      {"\xe4", {n(132)}},
      {"\xed\xa0\x80", {unknownKey}},
      {"\xc0\xaf", {unknownKey, unknownKey}},
  };
  return cases;
}

TEST(KeyDecoder, EverySequenceWholeSplitAndAmongPlainKeys) {
  for (const Case& c : table()) {
    SCOPED_TRACE(show(c.bytes));
    EXPECT_EQ(decode({c.bytes}), c.keys);
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys) << "cut " << cut;
    }
    Keys around = {n('a')};
    around.insert(around.end(), c.keys.begin(), c.keys.end());
    around.push_back(n('b'));
    if (c.bytes != "\x1b" && c.bytes.back() != '\x1b') {
      EXPECT_EQ(decode({"a" + c.bytes + "b"}), around);
    }
  }
}

TEST(KeyDecoder, TheWholeTableInOneStreamByteByByte) {
  std::vector<std::string> parts;
  Keys expected;
  for (const Case& c : table()) {
    if (c.bytes == "\x1b") continue;  // needs the delay to end
    for (const char byte : c.bytes) parts.emplace_back(1, byte);
    parts.emplace_back("\r");
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    expected.push_back(n(13));
  }
  EXPECT_EQ(decode(parts), expected);
}

TEST(KeyDecoder, LoneEscapeWaitsForTheDelay) {
  KeyDecoder decoder(40ms);
  decoder.feed("\x1b", t0);
  EXPECT_FALSE(decoder.next(t0 + 39ms));
  EXPECT_EQ(decoder.deadline(), t0 + 40ms);
  decoder.feed("[", t0 + 30ms);  // more bytes push the deadline on
  EXPECT_FALSE(decoder.ready(t0 + 60ms));
  decoder.feed("A", t0 + 60ms);
  EXPECT_EQ(decoder.next(t0 + 60ms), (DecodedKey{x(72), 3}));
  EXPECT_FALSE(decoder.deadline());

  decoder.feed("\x1b", t0 + 100ms);
  EXPECT_EQ(decoder.next(t0 + 140ms), (DecodedKey{n(27), 1}));
  decoder.feed("x", t0 + 150ms);  // came after the delay: a key of its own
  EXPECT_EQ(decoder.next(t0 + 150ms), (DecodedKey{n('x'), 1}));
}

// A delay of 0 decides from the bytes already there: the bytes of one
// sequence, read one by one right after each other, still make one key;
// a lone Escape comes at once after them.
TEST(KeyDecoder, ZeroDelayTakesTheBytesAlreadyThere) {
  using std::chrono::microseconds;
  KeyDecoder decoder(0ms);
  decoder.feed("\x1b", t0);
  EXPECT_FALSE(decoder.ready(t0 + microseconds(5)));
  decoder.feed("[", t0 + microseconds(10));
  EXPECT_FALSE(decoder.ready(t0 + microseconds(15)));
  decoder.feed("A", t0 + microseconds(20));
  EXPECT_EQ(decoder.next(t0 + microseconds(25)), (DecodedKey{x(72), 3}));
  decoder.feed("\x1b", t0 + 10ms);
  EXPECT_EQ(decoder.deadline(), t0 + 10ms + bytesAlreadyThere);
  EXPECT_EQ(decoder.next(t0 + 10ms + bytesAlreadyThere), (DecodedKey{n(27), 1}));
}

TEST(KeyDecoder, PartialSequencesSettleAsOneItem) {
  const struct {
    std::string bytes;
    std::optional<KeyCode> key;
  } cases[] = {
      {"\x1b[", x(26)},            // Alt+[
      {"\x1bO", x(24)},            // Alt+O
      {"\x1b[1;", unknownKey},     // cut short
      {"\x1b[[", unknownKey},      // half a Linux console function key
      {"\xe2\x82", unknownKey},    // half a UTF-8 character
      {"\x1b\xc3", unknownKey},    // ESC and half a character
      {"\x1b[M", std::nullopt},    // a mouse report cut short
      {"\x1b[M !", std::nullopt},  // carries no key either
      {"\x1b[<0;1", unknownKey},   // SGR mouse cut short: not known to be one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.bytes));
    KeyDecoder decoder;
    decoder.feed(c.bytes, t0);
    EXPECT_FALSE(decoder.next(t0 + defaultEscapeDelay - 1ms));
    const auto item = decoder.next(t0 + defaultEscapeDelay);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->key, c.key);
    EXPECT_EQ(item->length, c.bytes.size());
  }
}

// The bytes of one key may arrive well apart over ssh; an arrow whose bytes
// come 80 ms apart is still one arrow, not Escape, '[' and 'B'.
TEST(KeyDecoder, DefaultDelayHoldsAKeyWhoseBytesArriveApart) {
  KeyDecoder decoder;
  decoder.feed("\x1b", t0);
  decoder.feed("[", t0 + 80ms);
  EXPECT_FALSE(decoder.ready(t0 + 160ms));
  decoder.feed("B", t0 + 160ms);
  EXPECT_EQ(decoder.next(t0 + 160ms), (DecodedKey{x(80), 3}));
}

// What the session asks for: keys only, reports dropped on the way, and a
// report alone is no key to wait for.
TEST(KeyDecoder, TakeKeyDropsWhatCarriesNoKey) {
  KeyDecoder decoder;
  decoder.feed("\x1b[M !!\x1b[<0;3;4m", t0);
  EXPECT_FALSE(decoder.keyReady(t0));
  EXPECT_TRUE(decoder.pending().empty()) << "the complete reports are gone";
  decoder.feed("\x1b[M", t0);
  EXPECT_FALSE(decoder.keyReady(t0)) << "half a report waits";
  decoder.feed("#!!\x1b[B\x1b[32;1;1M\r", t0);
  EXPECT_TRUE(decoder.keyReady(t0));
  EXPECT_EQ(decoder.takeKey(t0), x(80));
  EXPECT_EQ(decoder.takeKey(t0), n(13));
  EXPECT_FALSE(decoder.takeKey(t0));
}

TEST(KeyDecoder, OverlongSequenceDoesNotStall) {
  const std::string sequence = "\x1b[" + std::string(100, '1');
  KeyDecoder decoder;
  decoder.feed(sequence, t0);
  std::size_t taken = 0;
  while (const auto key = decoder.next(t0)) taken += key->length;
  EXPECT_GE(taken, 90u) << "a long run of parameters is not held back";
}

TEST(KeyDecoder, EscapeDelayFromEnvironment) {
  const struct {
    const char* value;
    std::chrono::milliseconds delay;
  } cases[] = {{nullptr, defaultEscapeDelay},
               {"100", 100ms},
               {"0", 0ms},
               {"abc", defaultEscapeDelay},
               {"-5", defaultEscapeDelay},
               {"20000", defaultEscapeDelay},
               {"", defaultEscapeDelay}};
  for (const auto& c : cases) {
    const Environment environment =
        c.value != nullptr ? environmentOf({{"ESCDELAY", c.value}}) : environmentOf({});
    EXPECT_EQ(escapeDelayFromEnvironment(environment), c.delay) << (c.value ? c.value : "unset");
  }
}

// Random bytes, random cuts, random pauses: every byte ends up in exactly
// one key, in order, and a settled decoder always gives a key.
TEST(KeyDecoder, RandomBytesAreNeverLostOrStuck) {
  std::mt19937 random(42);
  const std::string alphabet =
      "\x1b\x1b\x1b[[O;;0123456789~~$^<ABCDHMPZaqx\r\x7f\xc3\xa4\xe2\x82\xac\xf0\x9f\x80";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> any(0, 255);
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder decoder;
    std::string input;
    std::size_t taken = 0;
    auto now = t0;
    const int parts = 1 + round % 5;
    for (int part = 0; part < parts; ++part) {
      std::string bytes;
      for (int k = any(random) % 12; k >= 0; --k) {
        bytes += any(random) < 32 ? static_cast<char>(any(random)) : alphabet[pick(random)];
      }
      input += bytes;
      decoder.feed(bytes, now);
      now += defaultEscapeDelay * (any(random) % 8) / 5;  // 0 to 1.4 delays
      while (const auto item = decoder.next(now)) {
        ASSERT_GE(item->length, 1u);
        taken += item->length;
      }
      ASSERT_EQ(input.substr(taken), decoder.pending());
    }
    now += defaultEscapeDelay;
    while (!decoder.pending().empty()) {
      const auto item = decoder.next(now);
      ASSERT_TRUE(item) << "settled bytes must give an item: "
                        << show(std::string(decoder.pending()));
      taken += item->length;
    }
    ASSERT_EQ(taken, input.size());
  }
}

}  // namespace
}  // namespace zempral
