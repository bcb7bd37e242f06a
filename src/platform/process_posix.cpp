#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <thread>

#include "src/platform/fd.h"
#include "src/platform/process.h"

namespace kestrova::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Collects the child's end so it never lingers as a zombie. Nothing else in the host waits for
// arbitrary children, so the pid stays ours until this collects it.
void collect_child(pid_t pid, UniqueFd pidfd) {
  siginfo_t info{};
  for (;;) {
    const int rc = pidfd.valid() ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED)
                                 : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    if (rc == 0 || errno != EINTR) return;
  }
}

bool collect_in_background(pid_t pid, UniqueFd pidfd) {
  try {
    std::thread(collect_child, pid, std::move(pidfd)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

class PidfdProcess final : public ChildProcess {
 public:
  PidfdProcess(Pidfd pidfd, bool collected_in_background)
      : pidfd_(std::move(pidfd)), collected_in_background_(collected_in_background) {}

  ~PidfdProcess() override {
    // Without a background collector, at least collect a child that has already ended.
    if (!collected_in_background_) {
      siginfo_t info{};
      ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
    }
  }

  // A pidfd turns readable once its process has ended, whether or not it has been collected
  // yet, so the test does not race with the background collector.
  ExitState exit_state() override {
    pollfd entry{pidfd_.get(), POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&entry, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return ExitState::Unknown;
    if (rc == 0) return ExitState::Running;
    return (entry.revents & (POLLIN | POLLHUP)) != 0 ? ExitState::Exited : ExitState::Unknown;
  }

  void force_end() override { ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0); }

 private:
  Pidfd pidfd_;
  bool collected_in_background_;
};

class PipeSource final : public ByteSource {
 public:
  explicit PipeSource(UniqueFd fd) : fd_(std::move(fd)) {}

  base::Result<std::size_t, std::error_code> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return base::fail(last_error());
    }
  }

 private:
  UniqueFd fd_;
};

// What a write into a pipe without a reader does to the child: end it by the signal, as for any
// program, or only fail, as on Windows; for the latter it inherits the host's ignored SIGPIPE.
enum class BrokenPipe { Ends, Fails };

// posix_spawn can hand on an ignored signal but not make one ignored, so the host ignores SIGPIPE
// itself, for good. GIO has the whole process ignore it as soon as it makes a socket anyway, and
// every write of the host's already treats a reader that went away as a failure.
void ignore_broken_pipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

// The child starts with a clean signal mask whatever the spawning thread had, with default
// SIGPIPE when a broken pipe is to end it, and with no descriptor of the host beyond its three
// standard streams.
class SpawnSetup {
 public:
  explicit SpawnSetup(BrokenPipe broken_pipe) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (broken_pipe == BrokenPipe::Ends) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      ::posix_spawnattr_setsigdefault(&attributes_, &pipe_only);
      flags |= POSIX_SPAWN_SETSIGDEF;
    }
    ::posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  int close_the_rest() { return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

  base::Result<pid_t, std::error_code> spawn(const std::string& program,
                                             const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ);
    if (rc != 0) return base::fail(std::error_code(rc, std::system_category()));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The posix_spawn set-up calls answer their error number instead of setting errno.
int first_failure(std::initializer_list<int> results) {
  for (const int rc : results) {
    if (rc != 0) return rc;
  }
  return 0;
}

base::Result<void, std::error_code> open_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::fail(last_error());
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
  return {};
}

}  // namespace

base::Result<SpawnedWithOutput, std::error_code> spawn_with_output(const std::string& program) {
  // Close-on-exec from the start: a child that another thread spawns meanwhile inherits no end
  // of these pipes, and ours gets only the two writing ends, through the dup2 below.
  UniqueFd out_read, out_write, err_read, err_write;
  if (auto opened = open_pipe(out_read, out_write); !opened) return base::fail(opened.error());
  if (auto opened = open_pipe(err_read, err_write); !opened) return base::fail(opened.error());

  // The sidecar outlives the host, and with it the reading ends of these pipes.
  ignore_broken_pipes();
  SpawnSetup setup(BrokenPipe::Fails);
  if (const int rc = first_failure(
          {::posix_spawn_file_actions_adddup2(setup.actions(), out_write.get(), STDOUT_FILENO),
           ::posix_spawn_file_actions_adddup2(setup.actions(), err_write.get(), STDERR_FILENO),
           setup.close_the_rest()})) {
    return base::fail(std::error_code(rc, std::system_category()));
  }
  const auto spawned_pid = setup.spawn(program, {});
  if (!spawned_pid) return base::fail(spawned_pid.error());
  const pid_t pid = *spawned_pid;
  out_write.reset();
  err_write.reset();

  // This glibc has no spawn call that answers a pidfd, and clone3 would mean writing our own
  // spawn. Opening one now is as safe: the child cannot have been collected yet (only we would
  // collect it), so its pid still names it here; from now on only the descriptor reaches it.
  const int raw_pidfd = ::pidfd_open(pid, 0);
  if (raw_pidfd < 0) {
    const auto error = last_error();
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return base::fail(error);
  }
  Pidfd pidfd(pid, UniqueFd(raw_pidfd));
  UniqueFd collector_fd(::fcntl(raw_pidfd, F_DUPFD_CLOEXEC, 0));
  const bool collected = collect_in_background(pid, std::move(collector_fd));

  SpawnedWithOutput spawned;
  spawned.process = std::make_unique<PidfdProcess>(std::move(pidfd), collected);
  spawned.stdout_pipe = std::make_unique<PipeSource>(std::move(out_read));
  spawned.stderr_pipe = std::make_unique<PipeSource>(std::move(err_read));
  return spawned;
}

base::Result<void, std::error_code> start_detached(const std::string& program,
                                                   const std::vector<std::string>& args) {
  // The tool shares the host's standard streams; where the host started without one, it has
  // the null device that took its place.
  SpawnSetup setup(BrokenPipe::Ends);
  if (const int rc = setup.close_the_rest())
    return base::fail(std::error_code(rc, std::system_category()));
  const auto spawned_pid = setup.spawn(program, args);
  if (!spawned_pid) return base::fail(spawned_pid.error());
  const pid_t pid = *spawned_pid;
  // Should the collector thread not start, the tool stays a zombie until the host ends; waiting
  // for it here instead would hold up the caller for as long as the tool runs.
  collect_in_background(pid, UniqueFd(::pidfd_open(pid, 0)));
  return {};
}

namespace {
// Set once, before any other thread exists, and only read afterwards.
bool no_console[3] = {false, false, false};
}  // namespace

void settle_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower descriptors are open by now, so the null device lands on `fd` itself.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    no_console[fd] = true;
  }
}

ConsoleWrite write_console(ConsoleStream stream, std::string_view text) {
  const int fd = stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  if (no_console[fd]) return ConsoleWrite::NoConsole;

  // A reader that went away must fail this write, not end the process: SIGPIPE is held back for
  // this thread while writing, and the one the failed write raised is taken off again.
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);

  ConsoleWrite result = ConsoleWrite::Written;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) {
      result = ConsoleWrite::NoConsole;
    } else {
      if (n < 0 && errno == EPIPE && !was_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
      result = ConsoleWrite::Failed;
    }
    break;
  }

  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace kestrova::platform
