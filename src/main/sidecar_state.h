// The record of a sidecar that the host started itself, and the shared state that holds it from
// the supervisor's hand-over until the window is destroyed.
#pragma once

#include <memory>
#include <optional>

#include "src/main/poison_mutex.h"
#include "src/platform/process.h"

namespace kestrova {

// Releasing the record closes the host's handle of the process and never stops it. (On Windows
// the record also carries the handle of the process's first thread; a pidfd has no companion.)
class SidecarProcess {
 public:
  explicit SidecarProcess(std::unique_ptr<platform::ChildProcess> process)
      : process_(std::move(process)) {}

  platform::ExitState exit_state() { return process_->exit_state(); }
  void force_end() { process_->force_end(); }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
};

// Kept in the StateStore under its own type; empty unless the supervisor started the sidecar.
struct SidecarState {
  PoisonMutex<std::optional<SidecarProcess>> process;
};

}  // namespace kestrova
