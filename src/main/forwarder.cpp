#include "src/main/forwarder.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "src/base/utf8_text.h"

namespace kestrova {
namespace {

class LineReader {
 public:
  enum class Outcome { Line, End, Error };

  explicit LineReader(platform::ByteSource& source)
      : source_(source), buffer_(FORWARD_BUFFER_SIZE) {}

  // A line is the bytes up to and including the next LF, or up to the end of the stream. A line
  // whose text would pass FORWARD_LINE_LIMIT comes as pieces of at most that many bytes, each
  // ending at a character boundary; the last piece carries the line end.
  Outcome read_line(std::string& line) {
    line = std::move(carry_);
    carry_.clear();
    bool complete = std::exchange(carry_complete_, false);
    // Two bytes past the limit are enough to tell a longer text from one that ends in CR LF.
    while (!complete && line.size() < FORWARD_LINE_LIMIT + 2) {
      if (start_ == end_) {
        if (ended_) break;
        const auto count = source_.read(buffer_);
        if (!count) return Outcome::Error;
        if (*count == 0) {
          ended_ = true;
          break;
        }
        start_ = 0;
        end_ = *count;
      }
      const std::size_t room = FORWARD_LINE_LIMIT + 2 - line.size();
      const std::size_t available = std::min(end_ - start_, room);
      const char* begin = buffer_.data() + start_;
      const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
      const char* stop = lf != nullptr ? lf + 1 : begin + available;
      line.append(begin, stop);
      start_ = static_cast<std::size_t>(stop - buffer_.data());
      complete = lf != nullptr;
    }
    complete = complete || ended_;
    if (line.empty()) return Outcome::End;
    std::size_t text = line.size();
    if (complete && line.back() == '\n') {
      --text;
      if (text > 0 && line[text - 1] == '\r') --text;
    }
    if (text > FORWARD_LINE_LIMIT) {
      const std::size_t cut = piece_end(line);
      carry_.assign(line, cut);
      carry_complete_ = complete;
      line.resize(cut);
    }
    return Outcome::Line;
  }

  // Reads and drops everything up to the end of the stream, so a writer is never left with a
  // pipe that nobody reads.
  void drain() {
    carry_.clear();
    while (!ended_) {
      const auto count = source_.read(buffer_);
      if (!count) return;
      ended_ = *count == 0;
    }
  }

 private:
  // The limit, moved back over continuation bytes so that no character is cut; bytes that are
  // no UTF-8 at all are cut anywhere and then fail the check.
  static std::size_t piece_end(const std::string& line) {
    std::size_t end = FORWARD_LINE_LIMIT;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80; ++back) {
      --end;
    }
    return (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80 ? FORWARD_LINE_LIMIT : end;
  }

  platform::ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::string carry_;            // the rest of a line that was cut into pieces
  bool carry_complete_ = false;  // whether the carry holds that line's end
};

// One line or piece: both sinks get it, the console first. False when forwarding must stop.
bool forward_one(std::string& line, SidecarStream stream, const ForwarderSinks& sinks) {
  const std::string_view console_prefix =
      stream == SidecarStream::Out ? "[sidecar] " : "[sidecar:err] ";
  const std::string_view event_prefix = stream == SidecarStream::Out ? "[OUT] " : "[ERR] ";
  if (!base::is_valid_utf8(line)) return false;
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  std::string console_line(console_prefix);
  console_line += line;
  console_line += '\n';
  if (sinks.console(console_line) == platform::ConsoleWrite::Failed) return false;
  sinks.send_event("sidecar-log", framework::Json(std::string(event_prefix) + line));
  return true;
}

}  // namespace

void forward_lines(platform::ByteSource& source, SidecarStream stream,
                   const ForwarderSinks& sinks) {
  LineReader reader(source);
  std::string line;
  for (;;) {
    const auto outcome = reader.read_line(line);
    if (outcome != LineReader::Outcome::Line) return;
    if (!forward_one(line, stream, sinks)) break;
  }
  // Closing the pipe now would fail every further write of the sidecar to it, for one stray byte.
  reader.drain();
}

void forward_sidecar_stdout(const ForwarderSinks& sinks,
                            std::unique_ptr<platform::ByteSource> pipe) {
  forward_lines(*pipe, SidecarStream::Out, sinks);
}

void forward_sidecar_stderr(const ForwarderSinks& sinks,
                            std::unique_ptr<platform::ByteSource> pipe) {
  forward_lines(*pipe, SidecarStream::Err, sinks);
}

ForwarderSinks host_sinks(SidecarStream stream, framework::FrameworkHandle handle) {
  const auto console_stream =
      stream == SidecarStream::Out ? platform::ConsoleStream::Out : platform::ConsoleStream::Err;
  return ForwarderSinks{[console_stream](std::string_view text) {
                          return platform::write_console(console_stream, text);
                        },
                        [handle = std::move(handle)](std::string name, framework::Json payload) {
                          handle.send_host_event(std::move(name), std::move(payload));
                        }};
}

}  // namespace kestrova
