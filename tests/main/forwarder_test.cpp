#include "src/main/forwarder.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "src/main/fatal.h"
#include "src/main/sidecar_spawn.h"
#include "tests/support/sidecar_fixtures.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::ConsoleWrite;

// Hands out its chunks one read at a time, then the end of the stream (or a read error).
class ChunkSource final : public platform::ByteSource {
 public:
  ChunkSource(std::vector<std::string> chunks, bool fail_at_end)
      : chunks_(chunks.begin(), chunks.end()), fail_at_end_(fail_at_end) {}
  base::Result<std::size_t, std::error_code> read(std::span<char> buffer) override {
    ++reads;
    if (chunks_.empty()) {
      if (fail_at_end_) return base::fail(std::make_error_code(std::errc::io_error));
      return std::size_t{0};
    }
    std::string& chunk = chunks_.front();
    const std::size_t n = std::min(chunk.size(), buffer.size());
    std::copy_n(chunk.begin(), n, buffer.begin());
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    return n;
  }
  int reads = 0;

 private:
  std::deque<std::string> chunks_;
  bool fail_at_end_;
};

// One log of both sinks, so the order of console lines and events shows.
struct SinkLog {
  std::vector<std::string> entries;
  ConsoleWrite console_answer = ConsoleWrite::Written;
  // With SIZE_MAX no write is ever chosen to fail.
  std::size_t fail_console_at = SIZE_MAX;  // index of the console write that fails

  ForwarderSinks sinks() {
    return ForwarderSinks{[this](std::string_view text) {
                            const std::size_t index = console_writes++;
                            if (index == fail_console_at) return ConsoleWrite::Failed;
                            entries.push_back("console " + std::string(text));
                            return console_answer;
                          },
                          [this](std::string name, framework::Json payload) {
                            entries.push_back("event " + name + " " + payload.get<std::string>());
                          }};
  }
  std::size_t console_writes = 0;
};

std::vector<std::string> forwarded(SidecarStream stream, std::vector<std::string> chunks,
                                   bool fail_at_end = false) {
  ChunkSource source(std::move(chunks), fail_at_end);
  SinkLog log;
  forward_lines(source, stream, log.sinks());
  return log.entries;
}

// Builds what a log must hold for standard output: for each line the console text with an LF
// added, then the event without one.
std::vector<std::string> out_lines(std::initializer_list<std::string> lines) {
  std::vector<std::string> entries;
  for (const auto& line : lines) {
    entries.push_back("console [sidecar] " + line + "\n");
    entries.push_back("event sidecar-log [OUT] " + line);
  }
  return entries;
}

TEST(Forwarder, LineRules) {
  // Three buffer lengths and 17 bytes more, so no single buffer holds the line and its parts must
  // be joined.
  const std::string long_line(3 * FORWARD_BUFFER_SIZE + 17, 'x');
  const std::string limit_text(FORWARD_LINE_LIMIT, 'a');
  // One byte under the limit, so the two-byte character placed after it would straddle the limit.
  // The piece must end before that character, which then starts the next piece whole.
  const std::string cut_text(FORWARD_LINE_LIMIT - 1, 'c');
  // A CR is dropped only directly before an LF, even when a read ends between them: "llo\r" and
  // "\nwo" still end "hello". The line end does not count towards the limit, so a line of exactly
  // that length gives one piece and no empty one after it. Bytes that are not UTF-8 end the
  // forwarding at that line, whether or not an LF follows.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  } cases[] = {
      {"CR LF and LF end lines", {"a\r\nb\n"}, out_lines({"a", "b"})},
      {"a CR elsewhere stays", {"x\ry\n\rlead\n"}, out_lines({"x\ry", "\rlead"})},
      {"only one CR before LF goes", {"a\r\r\n"}, out_lines({"a\r"})},
      {"last line without LF", {"one\ntail"}, out_lines({"one", "tail"})},
      {"last line keeps its CR", {"tail\r"}, out_lines({"tail\r"})},
      {"empty lines", {"\n\r\n\n"}, out_lines({"", "", ""})},
      {"nothing at all", {}, {}},
      {"lines across reads", {"he", "llo\r", "\nwo", "rld"}, out_lines({"hello", "world"})},
      {"character across reads", {"caf\xC3", "\xA9\n"}, out_lines({"caf\xC3\xA9"})},
      {"longer than the buffer", {long_line + "\nend\n"}, out_lines({long_line, "end"})},
      {"not UTF-8 stops the stream", {"ok\n\xFF bad\nafter\n"}, out_lines({"ok"})},
      {"not UTF-8 in a last line", {"ok\nbad\xC3"}, out_lines({"ok"})},
      {"a line past the limit comes in pieces",
       {limit_text + "tail\nnext\n"},
       out_lines({limit_text, "tail", "next"})},
      {"a line of the limit keeps its CR LF",
       {limit_text + "\r\nnext\n"},
       out_lines({limit_text, "next"})},
      {"pieces without a line end",
       {limit_text, limit_text, "x"},
       out_lines({limit_text, limit_text, "x"})},
      {"no character is cut", {cut_text + "\xC3\xA9\r\r\n"}, out_lines({cut_text, "\xC3\xA9\r"})},
      {"a CR before the cut stays", {cut_text + "\rxy\n"}, out_lines({cut_text + "\r", "xy"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forwarded(SidecarStream::Out, c.chunks), c.expected) << c.name;
  }
}

// A stopped forwarder still reads its stream to the end, so the writer never meets a closed pipe.
TEST(Forwarder, StopDrainsTheRest) {
  // The forwarder is stopped in two ways: by the bad byte after "ok", or by the console refusing
  // the very first write, which leaves the log empty.
  for (const bool console_fails : {false, true}) {
    ChunkSource source({"ok\n\xFF\n", "more\n", "and more\n"}, false);
    SinkLog log;
    if (console_fails) log.fail_console_at = 0;
    forward_lines(source, SidecarStream::Out, log.sinks());
    EXPECT_EQ(log.entries, console_fails ? std::vector<std::string>{} : out_lines({"ok"}));
    // Three chunks and the end of the stream make four reads; a smaller count would mean that the
    // forwarder left its loop when it stopped.
    EXPECT_EQ(source.reads, 4) << "console fails: " << console_fails;
  }
}

// The console prefix and the event tag both differ from those of standard output. The empty second
// line is still forwarded, with the space after its prefix kept.
TEST(Forwarder, StandardErrorPrefixes) {
  EXPECT_EQ(forwarded(SidecarStream::Err, {"e\n\n"}),
            (std::vector<std::string>{"console [sidecar:err] e\n", "event sidecar-log [ERR] e",
                                      "console [sidecar:err] \n", "event sidecar-log [ERR] "}));
}

// At a normal end an unfinished last line is forwarded, but after a read error "part" is dropped
// because the rest of it may be lost.
TEST(Forwarder, ReadErrorDropsThePartialLine) {
  EXPECT_EQ(forwarded(SidecarStream::Out, {"whole\npart"}, /*fail_at_end=*/true),
            out_lines({"whole"}));
}

TEST(Forwarder, ConsoleFailureStopsWithoutTheEvent) {
  ChunkSource source({"a\nb\nc\nd\n"}, false);
  SinkLog log;
  // Index 1 is the write of "b". It fails, so "b" gets no event, and "c" and "d" are not tried,
  // which leaves the count at 2.
  log.fail_console_at = 1;
  forward_lines(source, SidecarStream::Out, log.sinks());
  EXPECT_EQ(log.entries, out_lines({"a"}));
  EXPECT_EQ(log.console_writes, 2u);
}

TEST(Forwarder, NoConsoleStillSendsEvents) {
  ChunkSource source({"a\nb\n"}, false);
  SinkLog log;
  // NoConsole, unlike Failed, does not stop the forwarding. The console entries still appear
  // because the log records the text before it answers.
  log.console_answer = ConsoleWrite::NoConsole;
  forward_lines(source, SidecarStream::Out, log.sinks());
  EXPECT_EQ(log.entries, out_lines({"a", "b"}));
}

// Events of one real stream, recorded from its forwarder thread.
struct StreamEvents {
  // Guards both maps, which the two forwarder threads fill while the test thread reads them.
  std::mutex mutex;
  std::map<SidecarStream, std::vector<std::string>> payloads;
  std::map<SidecarStream, std::vector<std::string>> console;

  SinksFor sinks_for() {
    return [this](SidecarStream stream) {
      return ForwarderSinks{[this, stream](std::string_view text) {
                              std::lock_guard lock(mutex);
                              console[stream].emplace_back(text);
                              return ConsoleWrite::Written;
                            },
                            [this, stream](std::string name, framework::Json payload) {
                              std::lock_guard lock(mutex);
                              payloads[stream].push_back(name + " " + payload.get<std::string>());
                            }};
    };
  }
  std::vector<std::string> of(SidecarStream stream) {
    std::lock_guard lock(mutex);
    return payloads[stream];
  }
};

// The real pipes: a stream that meets a line that is not UTF-8 stops, the other goes on to its
// last line.
TEST(Forwarder, RealSidecarOutput) {
  test::TempDir dir;
  test::write_file(dir.file("sidecar"), test::double_script("print", dir.str()), 0755);
  StreamEvents events;
  SidecarProcess process =
      spawn_sidecar_with(dir.file("sidecar"), events.sinks_for(), &start_detached_thread);
  // By the line rules a CR survives inside a line and at the end of a last line without an LF, and
  // a blank line still gives an event.
  const std::vector<std::string> expected_out{"sidecar-log [OUT] alpha", "sidecar-log [OUT] ",
                                              "sidecar-log [OUT] mid\rdle",
                                              "sidecar-log [OUT] last\r"};
  ASSERT_TRUE(test::eventually([&] { return events.of(SidecarStream::Out).size() == 4; }));
  EXPECT_TRUE(
      test::eventually([&] { return process.exit_state() == platform::ExitState::Exited; }));
  // Both waits can succeed while a surplus line is still on its way; the pause gives it time to
  // arrive and fail the exact comparisons.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.of(SidecarStream::Out), expected_out);
  EXPECT_EQ(events.of(SidecarStream::Err), std::vector<std::string>{"sidecar-log [ERR] e1"});
  // The console map is read directly, so the lock is taken here. It must come after the calls to
  // of, which lock the same non-recursive mutex.
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.console[SidecarStream::Err], std::vector<std::string>{"[sidecar:err] e1\n"});
}

// A byte that is not UTF-8 ends that stream's forwarding, never the sidecar: it writes on to
// both streams, and the other stream is still forwarded.
TEST(Forwarder, SidecarOutlivesABadByte) {
  test::TempDir dir;
  // The script writes the byte 0xFF first, then ten lines to each stream over about a second, and
  // the file "alive" last. Were the output pipe closed after the bad byte, a later echo would
  // normally end the shell by SIGPIPE and the file would be missing.
  test::write_file(dir.file("sidecar"),
                   "#!/bin/sh\n"
                   "printf 'bad \\377\\n'\n"
                   "for i in 1 2 3 4 5 6 7 8 9 10; do\n"
                   "  echo \"out $i\"; echo \"err $i\" >&2; sleep 0.1\n"
                   "done\n"
                   "echo alive > '" +
                       dir.file("alive") + "'\n",
                   0755);
  StreamEvents events;
  SidecarProcess process =
      spawn_sidecar_with(dir.file("sidecar"), events.sinks_for(), &start_detached_thread);
  ASSERT_TRUE(
      test::eventually([&] { return process.exit_state() == platform::ExitState::Exited; }));
  EXPECT_EQ(test::read_file(dir.file("alive")), "alive\n");
  // The process can be gone before its last lines have been forwarded, so the count is polled even
  // after the exit.
  ASSERT_TRUE(test::eventually([&] { return events.of(SidecarStream::Err).size() == 10; }));
  EXPECT_EQ(events.of(SidecarStream::Err).back(), "sidecar-log [ERR] err 10");
  // The bad line comes first, so none of the ten "out" lines that follow it may be forwarded.
  EXPECT_TRUE(events.of(SidecarStream::Out).empty());
}

TEST(Spawn, MissingExecutableStopsTheThread) {
  StreamEvents events;
  try {
    spawn_sidecar_with("/nonexistent/rer2-evuder", events.sinks_for(), &start_detached_thread);
    FAIL() << "no stop";
  } catch (const ThreadStop& stop) {
    // The failure reaches the caller as an exception that carries the system's text and error
    // number, here 2 for a file that does not exist.
    EXPECT_STREQ(stop.what(), "failed to spawn sidecar: No such file or directory (os error 2)");
  }
}

// The second forwarder cannot start: the thread stops, the first forwarder goes on, and the
// sidecar keeps running, unrecorded.
TEST(Spawn, ForwarderThreadFailure) {
  test::TempDir dir;
  test::write_file(dir.file("sidecar"),
                   "#!/bin/sh\necho hello\n" + test::double_command("silent", dir.str()), 0755);
  StreamEvents events;
  int starts = 0;
  // Only the second call fails, without running its body. The first one belongs to standard
  // output, as the arrival of "hello" below shows.
  ThreadStarter second_fails = [&starts](std::function<void()> body) {
    if (++starts == 2) return std::make_error_code(std::errc::resource_unavailable_try_again);
    return start_detached_thread(std::move(body));
  };
  try {
    spawn_sidecar_with(dir.file("sidecar"), events.sinks_for(), second_fails);
    FAIL() << "no stop";
  } catch (const ThreadStop& stop) {
    // rfind with position 0 tests for a prefix; the rest of the message is the system's own
    // wording and is left open.
    EXPECT_EQ(std::string(stop.what()).rfind("failed to spawn thread: ", 0), 0u) << stop.what();
  }
  // The exception left no SidecarProcess behind to ask, so the running sidecar is found through
  // its pid file.
  test::WatchedProcess sidecar(dir.file("pid"));
  EXPECT_TRUE(test::eventually([&] {
    return events.of(SidecarStream::Out) == std::vector<std::string>{"sidecar-log [OUT] hello"};
  }));
  EXPECT_FALSE(sidecar.ended());
}

}  // namespace
}  // namespace kestrova
