#include "src/framework/testing.h"

#include <algorithm>
#include <stdexcept>

namespace framework::testing {

namespace {

class RecordingEngine final : public Engine {
 public:
  explicit RecordingEngine(std::shared_ptr<Recording> r) : r_(std::move(r)) {}

  Status start(EngineHost&, const EngineStart& start) override {
    scheme_ = start.page.scheme;
    return {};
  }
  ParsedUrl page_origin() const override { return ParsedUrl{scheme_, "localhost", {}, "/"}; }

  void post(std::function<void()> task) override {
    std::lock_guard lock(task_mutex_);
    task();
  }

  Status create_window(const WindowDefinition& def, const std::optional<IconImage>&,
                       const PageSetup&) override {
    std::lock_guard lock(r_->mutex);
    r_->windows.push_back(def.label);
    return {};
  }

  void evaluate_script(const std::string& label, const std::string& script) override {
    std::lock_guard lock(r_->mutex);
    r_->scripts.emplace_back(label, script);
    r_->changed.notify_all();
  }

  void show_inspector(const std::string& label) override {
    std::lock_guard lock(r_->mutex);
    r_->inspected.push_back(label);
  }

  Status set_overlay_icon(const std::string& label,
                          const std::optional<RgbaImage>& badge) override {
    std::lock_guard lock(r_->mutex);
    if (std::find(r_->windows.begin(), r_->windows.end(), label) == r_->windows.end())
      return fail(Error{"no window labelled " + label});
    r_->overlays.emplace_back(label, badge);
    return {};
  }

  void run() override {}
  void quit() override {}

 private:
  std::shared_ptr<Recording> r_;
  std::recursive_mutex task_mutex_;
  std::string scheme_;
};

constexpr GlobPattern MAIN[] = {glob("main")};
const CommandRule FROM_MAIN[] = {{{}, MAIN, {}, std::nullopt}};
// "plugin:image|size" is allowed without being implemented.
const CommandEntry IMPLEMENTED[] = {
    {"plugin:event|listen", FROM_MAIN},
    {"plugin:event|unlisten", FROM_MAIN},
    {"plugin:image|new", FROM_MAIN},
    {"plugin:image|size", FROM_MAIN},
    {"plugin:shell|execute", FROM_MAIN},
    {"plugin:shell|spawn", FROM_MAIN},
    {"plugin:window|set_overlay_icon", FROM_MAIN},
};

}  // namespace

AppContext minimal_context() {
  AppContext context;
  context.config.identity = {"Test", "0.0.1", "com.example.test"};
  WindowDefinition main;
  main.title = "Test";
  context.config.windows.push_back(main);
  context.authority.allowed = AllowedCommandTable(IMPLEMENTED);
  return context;
}

TestApp::TestApp(FrameworkBuilder builder, AppContext context)
    : recording_(std::make_shared<Recording>()) {
  builder.set_engine(std::make_unique<RecordingEngine>(recording_));
  auto built = build_application(std::move(builder), std::move(context));
  if (!built) throw std::runtime_error(built.error().message);
  app_ = std::make_unique<FrameworkApp>(std::move(*built));
  auto recording = recording_;
  app_->core()->set_event_observer([recording](const std::string& name, const Json& payload) {
    std::lock_guard lock(recording->mutex);
    recording->host_events.emplace_back(name, payload);
    recording->changed.notify_all();
  });
  if (auto created = app_->core()->create_configured_windows(); !created)
    throw std::runtime_error(created.error().message);
}

std::string TestApp::page_address() const {
  const auto origin = core().engine().page_origin();
  return origin.scheme + "://" + origin.host + "/index.html";
}

Json TestApp::raw_message(const std::string& message_json,
                          std::optional<std::string> document_url) {
  if (!document_url) document_url = page_address();
  Json answer;
  app_->core()->handle_page_message(
      "main", *document_url, message_json,
      [&answer](const std::string& envelope) { answer = Json::parse(envelope); });
  return answer;
}

struct TestApp::PendingCall::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::optional<Json> answer;
};

TestApp::PendingCall TestApp::start_call(const std::string& command, Json arguments) {
  PendingCall pending;
  pending.state_ = std::make_shared<PendingCall::State>();
  Json message = {{"key", core().bridge_key()}, {"cmd", command}, {"args", std::move(arguments)}};
  app_->core()->handle_page_message("main", page_address(), message.dump(),
                                    [state = pending.state_](const std::string& envelope) {
                                      std::lock_guard lock(state->mutex);
                                      state->answer = Json::parse(envelope);
                                      state->changed.notify_all();
                                    });
  return pending;
}

Json TestApp::PendingCall::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, timeout, [&] { return state_->answer.has_value(); });
  return state_->answer.value_or(Json());
}

bool TestApp::PendingCall::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer.has_value();
}

Json TestApp::call(const std::string& command, Json arguments) {
  Json message = {{"key", core().bridge_key()}, {"cmd", command}, {"args", std::move(arguments)}};
  return raw_message(message.dump());
}

std::vector<std::pair<std::string, Json>> TestApp::host_events() const {
  std::lock_guard lock(recording_->mutex);
  return recording_->host_events;
}

bool TestApp::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(recording_->mutex);
  return recording_->changed.wait_for(lock, timeout,
                                      [&] { return recording_->host_events.size() >= count; });
}

std::vector<std::pair<std::string, std::string>> TestApp::scripts() const {
  std::lock_guard lock(recording_->mutex);
  return recording_->scripts;
}

std::vector<std::string> TestApp::inspected() const {
  std::lock_guard lock(recording_->mutex);
  return recording_->inspected;
}

std::vector<std::pair<std::string, std::optional<RgbaImage>>> TestApp::overlays() const {
  std::lock_guard lock(recording_->mutex);
  return recording_->overlays;
}

}  // namespace framework::testing
