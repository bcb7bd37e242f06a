#include "src/main/sidecar_spawn.h"

#include <memory>
#include <thread>

#include "src/main/fatal.h"

namespace kestrova {
namespace {

using ForwarderBody = void (*)(const ForwarderSinks&, std::unique_ptr<platform::ByteSource>);

void start_forwarder(ForwarderBody body, ForwarderSinks sinks,
                     std::unique_ptr<platform::ByteSource> pipe,
                     const ThreadStarter& start_thread) {
  // std::function must be copyable; the pipe is shared only until the thread takes it. If the
  // thread cannot be made, the body is dropped here and the pipe with it.
  auto shared_pipe = std::make_shared<std::unique_ptr<platform::ByteSource>>(std::move(pipe));
  auto error = start_thread([body, sinks = std::move(sinks), shared_pipe]() mutable {
    run_worker([&] { body(sinks, std::move(*shared_pipe)); });
  });
  if (error) stop_thread(with_system_error("failed to spawn thread", error));
}

}  // namespace

std::error_code start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& error) {
    return error.code();
  }
}

SidecarProcess spawn_sidecar_with(const std::string& sidecar_path, const SinksFor& sinks_for,
                                  const ThreadStarter& start_thread) {
  auto started = platform::spawn_with_output(sidecar_path);
  if (!started) stop_thread(with_system_error("failed to spawn sidecar", started.error()));
  auto& spawned = *started;
  // Should a forwarder fail to start, unwinding releases the record without stopping the
  // sidecar and closes the pipe that no thread took.
  SidecarProcess process(std::move(spawned.process));
  start_forwarder(&forward_sidecar_stdout, sinks_for(SidecarStream::Out),
                  std::move(spawned.stdout_pipe), start_thread);
  start_forwarder(&forward_sidecar_stderr, sinks_for(SidecarStream::Err),
                  std::move(spawned.stderr_pipe), start_thread);
  return process;
}

SidecarProcess spawn_sidecar(const std::string& sidecar_path,
                             const framework::FrameworkHandle& handle) {
  return spawn_sidecar_with(
      sidecar_path, [&handle](SidecarStream stream) { return host_sinks(stream, handle); },
      &start_detached_thread);
}

}  // namespace kestrova
