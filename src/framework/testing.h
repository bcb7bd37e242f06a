// An application on a recording engine, for tests: no toolkit, no display. Posted tasks run at
// once on the posting thread (serialised), windows are records, scripts and inspector requests
// are remembered, and every host event the application sends is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/framework/framework.h"
#include "src/framework/framework_core.h"

namespace framework::testing {

struct Recording {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Json>> host_events;
  std::vector<std::pair<std::string, std::string>> scripts;  // (window, script)
  std::vector<std::string> inspected;
  std::vector<std::string> windows;
  std::vector<std::pair<std::string, std::optional<RgbaImage>>> overlays;  // (window, badge)
};

// One window, `main`, allowed the framework commands it implements and nothing else.
AppContext minimal_context();

class TestApp {
 public:
  explicit TestApp(FrameworkBuilder builder = FrameworkBuilder(),
                   AppContext context = minimal_context());

  FrameworkApp& app() { return *app_; }
  FrameworkHandle handle() const { return app_->handle(); }
  FrameworkCore& core() const { return *app_->core(); }

  // A page message from window `main` showing the page origin (or `document_url`); answers the
  // envelope, or an empty value when the call has not been answered yet.
  Json call(const std::string& command, Json arguments = Json::object());
  Json raw_message(const std::string& message_json,
                   std::optional<std::string> document_url = std::nullopt);

  // A call that may be answered later, from another thread.
  class PendingCall {
   public:
    // The envelope once answered, or an empty value when `timeout` passed first.
    Json wait(std::chrono::milliseconds timeout) const;
    bool answered() const;

   private:
    friend class TestApp;
    struct State;
    std::shared_ptr<State> state_;
  };
  PendingCall start_call(const std::string& command, Json arguments = Json::object());

  std::vector<std::pair<std::string, Json>> host_events() const;
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const;
  std::vector<std::pair<std::string, std::string>> scripts() const;
  std::vector<std::string> inspected() const;
  std::vector<std::pair<std::string, std::optional<RgbaImage>>> overlays() const;

 private:
  std::string page_address() const;

  std::shared_ptr<Recording> recording_;
  std::unique_ptr<FrameworkApp> app_;
};

}  // namespace framework::testing
