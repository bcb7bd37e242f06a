#include "src/main/forwarder.h"

#include <cstring>
#include <vector>

#include "commands/utf8_text.h"

namespace kestrova {
namespace {

class LineReader {
 public:
  enum class Outcome { Line, End, Error };

  explicit LineReader(platform::ByteSource& source)
      : source_(source), buffer_(FORWARD_BUFFER_SIZE) {}

  // A line is the bytes up to and including the next LF, or up to the end of the stream.
  Outcome read_line(std::string& line) {
    line.clear();
    for (;;) {
      if (start_ == end_) {
        const auto result = source_.read(buffer_);
        if (result.error) return Outcome::Error;
        if (result.count == 0) return line.empty() ? Outcome::End : Outcome::Line;
        start_ = 0;
        end_ = result.count;
      }
      const char* begin = buffer_.data() + start_;
      const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
      if (lf != nullptr) {
        line.append(begin, lf + 1);
        start_ = static_cast<std::size_t>(lf + 1 - buffer_.data());
        return Outcome::Line;
      }
      line.append(begin, end_ - start_);
      start_ = end_;
    }
  }

 private:
  platform::ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

void forward_lines(platform::ByteSource& source, SidecarStream stream,
                   const ForwarderSinks& sinks) {
  const std::string_view console_prefix =
      stream == SidecarStream::Out ? "[sidecar] " : "[sidecar:err] ";
  const std::string_view event_prefix = stream == SidecarStream::Out ? "[OUT] " : "[ERR] ";
  LineReader reader(source);
  std::string line;
  while (reader.read_line(line) == LineReader::Outcome::Line) {
    if (!is_valid_utf8(line)) return;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    std::string console_line(console_prefix);
    console_line += line;
    console_line += '\n';
    if (sinks.console(console_line) == platform::ConsoleWrite::Failed) return;
    sinks.send_event("sidecar-log", webapp::Json(std::string(event_prefix) + line));
  }
}

void forward_sidecar_stdout(ForwarderSinks sinks, std::unique_ptr<platform::ByteSource> pipe) {
  forward_lines(*pipe, SidecarStream::Out, sinks);
}

void forward_sidecar_stderr(ForwarderSinks sinks, std::unique_ptr<platform::ByteSource> pipe) {
  forward_lines(*pipe, SidecarStream::Err, sinks);
}

ForwarderSinks host_sinks(SidecarStream stream, webapp::FrameworkHandle handle) {
  const auto console_stream =
      stream == SidecarStream::Out ? platform::ConsoleStream::Out : platform::ConsoleStream::Err;
  return ForwarderSinks{[console_stream](std::string_view text) {
                          return platform::write_console(console_stream, text);
                        },
                        [handle = std::move(handle)](std::string name, webapp::Json payload) {
                          handle.send_host_event(std::move(name), std::move(payload));
                        }};
}

}  // namespace kestrova
