// SPDX-License-Identifier: MIT
// Console figures: bytes the renderer writes (full draw of a busy screen
// against the floor of the glyphs' own UTF-8 bytes, a two-row change, no
// change), the cost of printText on the headless host, the key decoder's
// throughput, and on a pseudo-terminal the processor time of a 3-second wait
// for a key and the latency from a key to the flushed screen change.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "terminal/key_decoder.hpp"
#include "terminal/posix/session.hpp"
#include "terminal/render.hpp"
#include "terminal/terminal_start.hpp"
#include "tests/support/headless.hpp"
#include "zempral/console.hpp"

namespace {

using namespace zempral;
using Clock = std::chrono::steady_clock;

// Every cell a different glyph than its neighbour, the colour changing
// every `runLength` cells (foreground and background both).
TextScreen busyScreen(int runLength = 250) {
  TextScreen screen;
  screen.moveCursor(1, 1);
  for (int cell = 0; cell < TextScreen::rows * TextScreen::columns; ++cell) {
    const int run = cell / runLength;
    // Runs 0 to 7 take foreground 7 to 14 and background 0 to 7, so both colours change at every
    // new run.
    screen.setColour(1 + (run + 6) % 15, run % 8);
    screen.moveCursor(1 + cell / 80, 1 + cell % 80);
    // Codes 1 to 254 in turn, leaving out 0 and 255, which both show as blanks: cell 253 gets 254,
    // cell 254 starts again at 1.
    screen.printText(std::string(1, static_cast<char>(1 + cell % 254)));
  }
  return screen;
}

std::size_t glyphFloor(const TextScreen& screen) {
  std::size_t bytes = 0;
  for (const Cell& cell : screen.state().cells)
    bytes += render::glyphOf(cell.character, render::Charset::utf8).size;
  return bytes;
}

// Argument: cells per colour run (250: eight runs; 20: four runs a row).
void fullDrawBytes(benchmark::State& state) {
  const TextScreen screen = busyScreen(static_cast<int>(state.range(0)));
  std::string bytes;
  for (auto _ : state) {
    // A new renderer has no earlier screen to compare with, so each iteration is a full draw; one
    // kept across iterations would write changes only.
    render::Renderer renderer;
    bytes.clear();
    renderer.render(screen, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  const auto floor = static_cast<double>(glyphFloor(screen));
  // The layout's moves: home, then CR LF to each of the 24 further rows.
  const double moves = 3 + 24 * 2;
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["floor"] = floor;
  state.counters["moves"] = moves;
  // The fixed 51 bytes of moves are taken off first, so what exceeds 1.0 is the cost of colour
  // changes and the like. With 5051 bytes and a floor of 4000 it is 5000 / 4000 = 1.25.
  state.counters["ratio"] = (static_cast<double>(bytes.size()) - moves) / floor;
}
BENCHMARK(fullDrawBytes)->Arg(250)->Arg(20);

void twoRowChangeBytes(benchmark::State& state) {
  TextScreen screen = busyScreen();
  render::Renderer renderer;
  std::string bytes;
  // Drawn once before the loop, so that the first round is already a change to a known screen and
  // not a full draw.
  renderer.render(screen, bytes);
  int round = 0;
  for (auto _ : state) {
    // The parity of the round flips the colour and both characters, so all 160 cells differ from
    // the round before: colour 7 with A and 0xB0, then colour 8 with B and 0xB1.
    screen.setColour(7 + round % 2, 0);
    screen.moveCursor(10, 1);
    screen.printText(std::string(80, static_cast<char>('A' + round % 2)));
    // Counts on the cursor having moved on to row 11 after the 80 characters of row 10.
    screen.printText(std::string(80, static_cast<char>(0xB0 + round % 2)));
    bytes.clear();
    renderer.render(screen, bytes);
    ++round;
  }
  // The string is cleared in each round, so this is the size of the last change and not a sum.
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["cells"] = 160;
}
BENCHMARK(twoRowChangeBytes);

void noChangeBytes(benchmark::State& state) {
  const TextScreen screen = busyScreen();
  render::Renderer renderer;
  std::string bytes;
  renderer.render(screen, bytes);
  for (auto _ : state) {
    bytes.clear();
    renderer.render(screen, bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(noChangeBytes);

void printText80(benchmark::State& state) {
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  Console console(display, keyboard, clock);
  const Text text(std::string(80, 'x'));
  int row = 0;
  for (auto _ : state) {
    // Rows 1 to 24 in turn; row 25 is left out because a full line there ends in the screen's last
    // cell, where it could scroll.
    console.moveCursor(1 + row++ % 24, 1);
    console.printText(text);
  }
}
BENCHMARK(printText80);

void decoderThroughput(benchmark::State& state) {
  const std::string keys = "abc\r\x1b[A\x1b[B \x1bOP\x1b[15~\x1b[1;5A\xc3\xa4\xc3\x9f\x7f\x1bx";
  // The 32 bytes of keys are repeated 2048 times, which makes exactly 65,536 bytes and ends on a
  // whole key.
  std::string stream;
  while (stream.size() < 1 << 16) stream += keys;
  std::size_t decoded = 0;
  for (auto _ : state) {
    KeyDecoder decoder;
    // One time serves feed and each next, so for the decoder no time passes, and reading the clock
    // adds little to the figure.
    const auto now = Clock::now();
    decoder.feed(stream, now);
    while (const auto key = decoder.next(now)) {
      benchmark::DoNotOptimize(key->key);
      ++decoded;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(decoded));
  // kIsRate divides by the measured seconds: 5,000,000 keys in 0.5 s give 5 / 0.5 = 10 keys per
  // microsecond.
  state.counters["keys/us"] =
      benchmark::Counter(static_cast<double>(decoded) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(decoderThroughput);

// A pseudo-terminal whose output a thread reads and keeps.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize size{25, 80, 0, 0};
    ::openpty(&master, &slave, nullptr, nullptr, &size);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // The destructor closes both descriptors, so a copy would close them a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

// Counts all threads of this process, but not its children.
std::clock_t cpuTicks() {
  tms now{};
  ::times(&now);
  return now.tms_utime + now.tms_stime;
}

// Reads and discards output so that the terminal's buffer does not fill up. The 10 ms poll keeps a
// silent terminal from blocking past the deadline by more than that.
void drainFor(int fd, std::chrono::milliseconds time) {
  const auto until = Clock::now() + time;
  char buffer[8192];
  while (Clock::now() < until) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 10) > 0) (void)!::read(fd, buffer, sizeof buffer);
  }
}

void cpuWhileWaiting3s(benchmark::State& state) {
  for (auto _ : state) {
    Pty pty;
    TerminalSession session(terminalStartOfProcess(), {pty.slave, pty.slave});
    session.present(TextScreen());
    // Lets the first draw finish, so that its cost stays out of the measured wait.
    drainFor(pty.master, std::chrono::milliseconds(50));
    // The wait below blocks this thread, so the key that ends it has to come from another.
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      (void)!::write(pty.master, "\r", 1);
    });
    const std::clock_t before = cpuTicks();
    session.waitForKey();
    const std::clock_t used = cpuTicks() - before;
    typist.join();
    state.counters["cpu_ticks"] = static_cast<double>(used);
    session.restore(TextScreen());
  }
}
// One iteration is a whole 3-second wait; real time is used because the processor time is meant to
// be near nothing.
BENCHMARK(cpuWhileWaiting3s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void keyToScreenLatency(benchmark::State& state) {
  for (auto _ : state) {
    Pty pty;
    std::thread program([&] {
      TerminalSession session(terminalStartOfProcess(), {pty.slave, pty.slave});
      TextScreen screen;
      for (;;) {
        session.waitForKey();
        const auto key = session.takeKey();
        // A wait may end without a complete key, so go back to waiting.
        if (!key) continue;
        if (key->character == 'q') break;
        screen.moveCursor(10, 10);
        screen.printText(std::string(1, static_cast<char>(key->character)));
        session.present(screen);
      }
      session.restore(screen);
    });
    std::vector<double> micros;
    char buffer[8192];
    for (int round = 0; round < 300; ++round) {
      // Letters alternate so that the cell changes in each round; the same letter again would
      // leave nothing to write, and the read below would wait for it.
      const char key = round % 2 == 0 ? 'a' : 'b';
      const auto start = Clock::now();
      (void)!::write(pty.master, &key, 1);
      for (bool seen = false; !seen;) {
        const ssize_t count = ::read(pty.master, buffer, sizeof buffer);
        seen = count > 0 && std::find(buffer, buffer + count, key) != buffer + count;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    (void)!::write(pty.master, "q", 1);
    // Takes up what restore writes, so that the program thread can finish before the join.
    drainFor(pty.master, std::chrono::milliseconds(50));
    program.join();
    std::sort(micros.begin(), micros.end());
    // Of 300 sorted times these are the entries at index 150 and 270.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  }
}
BENCHMARK(keyToScreenLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
