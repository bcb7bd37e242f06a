// Starting child processes, testing whether they ended, ending them, and reading their output.
// Shared by every operating system; the implementation is picked by the build.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/base/result.h"

namespace kestrova::platform {

enum class ExitState { Running, Exited, Unknown };

// A child process that the host started. Destroying the object closes the host's handles of it
// and never stops the process.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Answers at once; never waits for the process.
  virtual ExitState exit_state() = 0;
  // Asks the system to end the process now and does not wait for it to go. A process that has
  // already ended is left alone; failures are dropped.
  virtual void force_end() = 0;
};

// The host's reading end of a pipe; closed when destroyed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits until bytes arrive or the stream ends; an interrupted read is repeated. Answers the
  // count of bytes read, 0 when the stream has ended.
  virtual base::Result<std::size_t, std::error_code> read(std::span<char> buffer) = 0;
};

struct SpawnedWithOutput {
  std::unique_ptr<ChildProcess> process;
  std::unique_ptr<ByteSource> stdout_pipe;
  std::unique_ptr<ByteSource> stderr_pipe;
};

// Starts `program` (a full path, run as given, never searched for) without arguments, with the
// host's standard input, current folder and environment, and its standard output and error on
// two new pipes. Only the child gets the pipes' writing ends; the reading ends are handed back.
// The child may outlive them: its writes into a pipe whose reader has gone then fail, on every
// system, and never end it. (On Linux the host ignores SIGPIPE from the first call on, and the
// child inherits that.)
base::Result<SpawnedWithOutput, std::error_code> spawn_with_output(const std::string& program);

// Starts `program` with `args`, hidden from the user, with the host's own standard streams
// (none where the host has none). It is never waited for, and its end is collected in the
// background so it leaves nothing behind. Fails with the start's error.
base::Result<void, std::error_code> start_detached(const std::string& program,
                                                   const std::vector<std::string>& args);

enum class ConsoleStream { Out, Err };
enum class ConsoleWrite { Written, NoConsole, Failed };

// Called first thing in the process, before anything opens a descriptor. A host started without
// standard input, output or error gets a null device in each missing place, so the descriptor
// that the window system or the engine opens next never takes it; a stream found missing counts
// as no console from then on.
void settle_standard_streams();

// Writes `text` whole to the host's standard output or error, unbuffered. A host started without
// that stream answers NoConsole and writes nothing; any other failure (a reader that went away
// included) answers Failed and never ends the process.
ConsoleWrite write_console(ConsoleStream stream, std::string_view text);

}  // namespace kestrova::platform
