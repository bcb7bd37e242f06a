// Our small web-app framework: one process, native windows each showing a web view with the
// embedded page, a bridge for page calls and host events, and hooks for the application.
// Nothing here knows about any particular application; the engine (GTK/WebKit) lives behind
// engine.h in a backend library of its own, and the application hands it in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/framework/context.h"
#include "src/framework/error.h"
#include "src/framework/state_store.h"

namespace framework {

using Json = nlohmann::json;

class FrameworkCore;    // the shared inside of an application
struct FrameworkParts;  // what the builder gathers for it
class Engine;

// Cloneable, usable from any thread. Keeps the application alive as long as it is held.
class FrameworkHandle {
 public:
  explicit FrameworkHandle(std::shared_ptr<FrameworkCore> core) : core_(std::move(core)) {}

  // Delivered on the main loop to every page listener of `event`; no listener is no error.
  void send_host_event(std::string event, Json payload) const;
  // Posted to the main loop; answers false when the application is already gone.
  bool show_developer_tools(std::string window_label) const;
  StateStore& state() const;

  const std::shared_ptr<FrameworkCore>& core() const { return core_; }

 private:
  std::shared_ptr<FrameworkCore> core_;
};

// The window that made a page call, or that an event is about.
class Window {
 public:
  Window(std::string label, FrameworkHandle handle)
      : label_(std::move(label)), handle_(std::move(handle)) {}
  const std::string& label() const { return label_; }
  const FrameworkHandle& handle() const { return handle_; }
  bool show_developer_tools() const { return handle_.show_developer_tools(label_); }

 private:
  std::string label_;
  FrameworkHandle handle_;
};

enum class WindowEventKind { Focused, Unfocused, Resized, Moved, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

// The one answer of a page call. Copies share the call: the first answer wins and later ones
// are dropped, so a call can never be answered twice. Any thread may answer; the answer reaches
// the page from the main loop.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  explicit Responder(Sink sink);

  void resolve(Json value) const;
  void reject(Json error) const;
  bool answered() const;
  // Called by a handler that hands its work on and answers after it has returned, so that the
  // framework keeps the call open instead of refusing it as unanswered. The handler then owes
  // the call exactly one answer on every path.
  void answer_later() const;
  bool answers_later() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct CommandInvocation {
  std::string command;
  Json arguments;  // always a JSON object
  Window window;
  Responder responder;

  // Reads a string argument by name. When it is missing or not a string, rejects the call with
  // the framework's argument error (naming the argument and the command) and answers nullopt.
  std::optional<std::string> string_argument(std::string_view name) const;
};

std::string argument_error_text(std::string_view command, std::string_view argument,
                                std::string_view problem);
std::string not_found_error_text(std::string_view command);

// A JSON integer that is not negative, whether the reader stored it signed or unsigned; nullopt
// for anything else.
std::optional<std::uint64_t> whole_number(const Json& value);

class FrameworkApp;

// Answers true when it took the call (and then it has answered it before returning, or has
// promised a later answer through Responder::answer_later).
using CommandHandler = std::function<bool(CommandInvocation)>;

using StartupHook = std::function<Status(FrameworkApp&)>;
using WindowHook = std::function<void(const Window&, const WindowEvent&)>;

enum class LoopEvent { Ready, Exit };
using LoopEventHook = std::function<void(FrameworkApp&, LoopEvent)>;

// Ends the process with `message`; must not return. The framework has no way of its own to end
// a process, so its fatal failures (a window that cannot be made, a failed start-up hook) go
// here; without a hook, or should it return, the process aborts.
using FatalHook = std::function<void(const std::string& message)>;

// A framework command family ("plugin:NAME|CMD"). Runs on the main thread; must answer through
// the responder before returning or from a later main-loop task.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void handle(FrameworkApp& app, std::string_view command, const Json& arguments,
                      const Window& window, const Responder& responder) = 0;
};

class FrameworkBuilder {
 public:
  FrameworkBuilder();
  FrameworkBuilder(FrameworkBuilder&&) noexcept;
  FrameworkBuilder& operator=(FrameworkBuilder&&) noexcept;
  ~FrameworkBuilder();

  FrameworkBuilder& add_plugin(std::unique_ptr<Plugin> plugin);
  FrameworkBuilder& set_command_handler(CommandHandler handler);
  FrameworkBuilder& set_startup_hook(StartupHook hook);
  FrameworkBuilder& add_window_event_hook(WindowHook hook);
  FrameworkBuilder& set_fatal_hook(FatalHook hook);
  // The window engine: the platform's (make_platform_engine, from the backend library the
  // application links) or a test's own. Required.
  FrameworkBuilder& set_engine(std::unique_ptr<Engine> engine);

 private:
  friend struct BuilderAccess;
  std::unique_ptr<FrameworkParts> parts_;
};

class FrameworkApp {
 public:
  explicit FrameworkApp(std::shared_ptr<FrameworkCore> core) : core_(std::move(core)) {}
  FrameworkHandle handle() const { return FrameworkHandle(core_); }
  StateStore& state() const;
  const std::shared_ptr<FrameworkCore>& core() const { return core_; }

 private:
  std::shared_ptr<FrameworkCore> core_;
};

Result<FrameworkApp> build_application(FrameworkBuilder builder, AppContext context);

// Runs the loop on the calling thread until the last window is gone, then returns. The caller
// should end the process at once, as it is: detached workers may still be running, and tearing
// down shared state under them would be worse than leaving it to the system.
void run_event_loop(FrameworkApp app, const LoopEventHook& hook);

}  // namespace framework
