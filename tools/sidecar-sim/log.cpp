#include "tools/sidecar-sim/log.h"

#include <mutex>

namespace kestrova::sim {

namespace {

// Lines of the request threads and of start-up never interleave.
std::mutex log_mutex;

}  // namespace

void log_to(std::FILE* stream, const std::string& line) {
  const std::string text = "[ksim] " + line + "\n";
  std::lock_guard lock(log_mutex);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void info(const std::string& line) { log_to(stdout, line); }
void warn(const std::string& line) { log_to(stderr, "warning: " + line); }

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace kestrova::sim
