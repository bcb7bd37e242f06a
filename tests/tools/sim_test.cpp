// The sidecar simulator, run as the program runs it: a child process on the fixed address, asked
// over HTTP. Each test runs in its own network namespace, so the address is always free.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/sidecar-sim/http.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// HOST and PORT must equal LISTEN_HOST and LISTEN_PORT in tools/sidecar-sim/main.cpp, because the
// simulator has no variable to move its address. If they drift apart, wait_listening gets no
// answer and gives up after its 10 seconds.
const char* const HOST = "127.0.0.1";
const int PORT = 47821;

// One simulator process; killed and reaped when the test is done with it.
class SimProcess {
 public:
  // Starts the simulator at once, with `extra_env` entries of the form NAME=value. KSIM_ variables
  // of the surrounding shell are left out, so a knob set there cannot change a test; the rest of
  // the environment is passed on. A failed start shows up in started() and makes wait_listening
  // return false.
  explicit SimProcess(std::vector<std::string> extra_env = {}) {
    // A folder of its own: every test runs as the first process of its own process namespace,
    // so a name made from the pid would be the same for all of them.
    log_path_ = log_dir_.path() / "sim.log";
    std::vector<std::string> env_text(std::move(extra_env));
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("KSIM_", 0) != 0) env_text.emplace_back(*entry);
    }
    // The pointers lead into the strings of env_text, so they are taken only after that vector has
    // stopped growing: a reallocation would move the strings and leave the pointers dangling.
    // posix_spawn needs the closing null to find the end of the list.
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Has to follow the open above, since it copies descriptor 1 as it is by then. Both streams
    // share one file offset this way, so output and errors land one after the other instead of
    // overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string path = KSIM_PATH;
    char* argv[] = {path.data(), nullptr};
    const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno, and pid_ holds nothing usable after
    // a failure. With -1 in it the destructor neither signals nor waits for a process.
    if (error != 0) pid_ = -1;
  }

  // SIGKILL cannot be ignored, so the blocking waitpid comes to an end, and the fixed port is free
  // for the next simulator of the same test. The check on pid_ matters because wait_exit sets it
  // to -1 after reaping; by then the system may have given the number to another process.
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(log_path_);
  }

  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The exit code, once the process has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    // Polls waitpid every 10 ms without blocking. The first poll comes before the deadline is
    // checked, so a limit of 0ms still asks once. Death by a signal is reported the way a shell
    // does it, as 128 plus the signal number: SIGKILL, 9, gives 137. The result is empty if the
    // process still runs, was never started, or was already reaped by an earlier call.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Any HTTP answer counts as listening, whatever its status. A process that ends meanwhile stops
  // the wait early, but the wait_exit used for that also reaps it, so a later wait_exit can no
  // longer tell the exit code.
  bool wait_listening() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      httplib::Client client(HOST, PORT);
      if (client.Get("/status")) return true;
      if (wait_exit(0ms)) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Reads the log from its start at every call, standard output and standard error together. It
  // can be used while the simulator runs, because the simulator flushes each line as it writes it.
  std::string output() const {
    std::ifstream file(log_path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  kestrova::test::TempDir log_dir_;
  pid_t pid_ = -1;
  std::filesystem::path log_path_;
};

std::string lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char may hold for bytes above 0x7f.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A bare TCP connection to the simulator, for requests sent byte for byte as the host sends them;
// -1 when it cannot be made.
int connect_raw() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(PORT));
  inet_pton(AF_INET, HOST, &address.sin_addr);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Gives null when there is no answer or the status is not 200. Indexing that null with "P" yields
// another null, which equals neither 0 nor 1, so a failed ping cannot pass for a link state in the
// checks below.
Json ping(httplib::Client& client) {
  auto res = client.Post("/ping", "", "text/plain");
  if (!res || res->status != 200) return Json();
  return Json::parse(res->body, nullptr, false);
}

TEST(SidecarSim, CorsAllowsThePageOriginsAndNoOther) {
  // The blank after the comma is deliberate input: split_list in the simulator has to trim it. The
  // two kestrova origins are not listed here, because the simulator allows them by itself.
  SimProcess sim({"KSIM_ALLOW_ORIGINS=http://127.0.0.1:4173, http://localhost:5173"});
  ASSERT_TRUE(sim.wait_listening()) << sim.output();
  httplib::Client client(HOST, PORT);

  struct Case {
    const char* origin;
    bool allowed;
  };
  // The first two come from the built-in origins and the next two from the variable. The refused
  // ones are near misses: another port, https instead of http, and an allowed origin with a
  // suffix, which a prefix comparison would let through. "null" is what browsers send for an
  // opaque origin.
  const Case cases[] = {
      {"kestrova://localhost", true},       {"http://kestrova.localhost", true},
      {"http://127.0.0.1:4173", true},      {"http://localhost:5173", true},
      {"http://127.0.0.1:4174", false},     {"https://kestrova.localhost", false},
      {"kestrova://localhost.evil", false}, {"null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    // An allowed origin must come back literally, not as "*"; for a refused one the header must be
    // missing altogether, which differs from being empty.
    const std::optional<std::string> expected =
        c.allowed ? std::optional<std::string>(c.origin) : std::nullopt;
    auto allow_origin = [](const httplib::Result& res) -> std::optional<std::string> {
      if (!res->has_header("Access-Control-Allow-Origin")) return std::nullopt;
      return res->get_header_value("Access-Control-Allow-Origin");
    };

    auto simple = client.Get("/status", {{"Origin", c.origin}});
    ASSERT_TRUE(simple);
    EXPECT_EQ(allow_origin(simple), expected);
    // Expected for refused origins too: the answer depends on the Origin header either way, so a
    // cache must not hand one origin's answer to another.
    EXPECT_EQ(simple->get_header_value("Vary"), "Origin");

    auto post = client.Post("/ping", {{"Origin", c.origin}}, "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(allow_origin(post), expected);

    for (const char* path : {"/node", "/credentials"}) {
      SCOPED_TRACE(path);
      auto preflight = client.Options(path, {{"Origin", c.origin},
                                             {"Access-Control-Request-Method", "POST"},
                                             {"Access-Control-Request-Headers", "content-type"}});
      ASSERT_TRUE(preflight);
      EXPECT_EQ(allow_origin(preflight), expected);
      // A refused preflight gets a success status as well, since the OPTIONS handler answers 204
      // to everyone. What tells the two apart is the missing allow-origin header, so the remaining
      // checks apply to allowed origins alone.
      if (c.allowed) {
        EXPECT_GE(preflight->status, 200);
        EXPECT_LT(preflight->status, 300);
        EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("POST"),
                  std::string::npos);
        EXPECT_NE(
            lower(preflight->get_header_value("Access-Control-Allow-Headers")).find("content-type"),
            std::string::npos);
      }
    }
  }
}

TEST(SidecarSim, DemoAccountGetsNestedDeviceListsAndOthersGet401) {
  const std::string good =
      "method=getClient&email=demo%40kestrova.test&password=demo-password"
      "&rememberMe=true";
  // Differs from the accepted password in its last letter only. Both therefore share the beginning
  // "demo-passw", and the log check further down catches either of them with one search.
  const std::string bad =
      "method=getClient&email=demo%40kestrova.test&password=demo-passwort"
      "&rememberMe=true";
  const char* const form = "application/x-www-form-urlencoded";
  {
    SimProcess sim;
    ASSERT_TRUE(sim.wait_listening()) << sim.output();
    httplib::Client client(HOST, PORT);

    auto res = client.Post("/cloud/getClient", good, form);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const Json lists = Json::parse(res->body, nullptr, false);
    ASSERT_TRUE(lists.is_array());
    ASSERT_FALSE(lists.empty());
    bool nested = false, online = false, offline = false, other_type = false;
    for (const auto& list : lists) {
      ASSERT_TRUE(list.is_array());
      for (const auto& item : list) {
        ASSERT_TRUE(item.is_object());
        if (item.value("type", "") != "box") {
          other_type = true;
          continue;
        }
        for (const char* member : {"name", "link", "ip", "status"}) {
          EXPECT_TRUE(item[member].is_string()) << item.dump();
        }
        // The path may be null, as for the "Test bench" item, and value() then returns that null
        // rather than the default. Such a device is valid but says nothing about nesting.
        const auto path = item.value("path", Json());
        if (path.is_string()) {
          // Two separators: a group inside a group, under the ignored first component.
          const auto& text = path.get_ref<const std::string&>();
          const auto first = text.find("||");
          nested |= first != std::string::npos && text.find("||", first + 2) != std::string::npos;
        }
        online |= item["status"] == "1";
        offline |= item["status"] == "0";
      }
    }
    EXPECT_TRUE(nested);
    EXPECT_TRUE(online);
    EXPECT_TRUE(offline);
    EXPECT_TRUE(other_type);

    auto refused = client.Post("/cloud/getClient", bad, form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);

    const auto log = sim.output();
    EXPECT_NE(log.find("demo@kestrova.test"), std::string::npos) << log;
    // The search covers the accepted and the refused attempt together, so it has to come after
    // both requests.
    EXPECT_EQ(log.find("demo-passw"), std::string::npos) << log;
  }
  {
    // The page encodes a space as "+" and every other special byte as %XX.
    SimProcess sim({"KSIM_DEMO_PASSWORD=p&ss =+1\xc3\xbc"});
    // The simulator of the block above is already killed and reaped here; with both alive, this
    // one could not bind the address.
    ASSERT_TRUE(sim.wait_listening()) << sim.output();
    httplib::Client client(HOST, PORT);
    // The password p&ss =+1ü in its encoded form: "&" becomes %26, the blank "+", "=" %3D, "+"
    // %2B, and the two UTF-8 bytes of ü %C3%BC.
    auto res = client.Post("/cloud/getClient",
                           "method=getClient&email=demo%40kestrova.test"
                           "&password=p%26ss+%3D%2B1%C3%BC&rememberMe=true",
                           form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The default password must fail now, which shows that the variable replaces it instead of
    // adding a second one.
    auto refused = client.Post("/cloud/getClient", good, form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
  }
}

TEST(SidecarSim, DialRaisesOThenPAndHangupDropsP) {
  // With stages of 800 ms, O rises about 800 ms after the dial and P about 1600 ms after it.
  // Polling every 20 ms gives some 40 chances to see O alone.
  SimProcess sim({"KSIM_STAGE_MS=800"});
  ASSERT_TRUE(sim.wait_listening()) << sim.output();
  httplib::Client client(HOST, PORT);

  EXPECT_EQ(ping(client)["P"], 0);
  auto dial = client.Post("/node", R"({"command":"dial","ip":"10.20.0.11"})", "application/json");
  ASSERT_TRUE(dial);
  EXPECT_EQ(dial->status, 200);

  // Polled far faster than a stage lasts, so the stage with O alone cannot slip by unseen.
  bool saw_o_alone = false;
  Json status;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    status = ping(client);
    ASSERT_TRUE(status.is_object());
    // Checked on every poll, not just at the end: P without O would be a state the link must not
    // pass through even briefly.
    ASSERT_FALSE(status["P"] == 1 && status["O"] != 1) << status.dump();
    if (status["O"] == 1 && status["P"] == 0) saw_o_alone = true;
    if (status["P"] == 1) break;
    std::this_thread::sleep_for(20ms);
  }
  // Also reached when the 15 seconds have run out, and then it reports the last status seen.
  ASSERT_EQ(status["P"], 1) << status.dump();
  EXPECT_TRUE(saw_o_alone);
  EXPECT_EQ(status["deviceIp"], "10.20.0.11");
  // N is a string that holds JSON text, not a nested object, so it needs a parse of its own.
  const Json interfaces = Json::parse(status.value("N", ""), nullptr, false);
  ASSERT_TRUE(interfaces.is_object()) << status.dump();
  EXPECT_GT(interfaces.size(), 1u);  // more than the tunnel, which the page leaves out

  auto device_ping = client.Get("/device-ping");
  ASSERT_TRUE(device_ping);
  const Json ms = Json::parse(device_ping->body, nullptr, false);
  ASSERT_TRUE(ms.is_object());
  EXPECT_TRUE(ms["ms"].is_number()) << device_ping->body;

  auto hangup = client.Post("/node", R"({"command":"hangup","ip":""})", "application/json");
  ASSERT_TRUE(hangup);
  EXPECT_EQ(hangup->status, 200);
  const auto hangup_deadline = std::chrono::steady_clock::now() + 15s;
  // P stays 1 for one more stage after a hang-up, so the drop has to be waited for. The loop also
  // ends at its deadline, which is why the check after it asks once more.
  while (std::chrono::steady_clock::now() < hangup_deadline && ping(client)["P"] != 0) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ping(client)["P"], 0);
}

TEST(SidecarSim, KeyUploadSetsTheCertificateFlagOnlyWithContent) {
  SimProcess sim;
  ASSERT_TRUE(sim.wait_listening()) << sim.output();
  httplib::Client client(HOST, PORT);
  auto has_certificate = [&client] {
    auto res = client.Get("/hascertificate");
    return res ? Json::parse(res->body, nullptr, false).value("certificate", Json()) : Json();
  };
  // Returns 0 when no answer came. The check on the empty upload thus demands an answer but leaves
  // its status open.
  auto upload = [&client](const std::string& content) {
    httplib::MultipartFormDataItems items = {
        {"filetoupload", content, "key.zip", "application/zip"}};
    auto res = client.Post("/uploadcertificate", items);
    return res ? res->status : 0;
  };

  EXPECT_EQ(has_certificate(), false);
  EXPECT_NE(upload(""), 0);
  EXPECT_EQ(has_certificate(), false);
  EXPECT_EQ(upload(std::string("PK\x03\x04 key", 8)), 200);
  EXPECT_EQ(has_certificate(), true);
}

TEST(SidecarSim, RawShutdownRequestOfTheHostEndsTheProcess) {
  SimProcess sim;
  ASSERT_TRUE(sim.wait_listening()) << sim.output();

  // What the host sends when its window goes away; it never reads the answer.
  static const char REQUEST[] =
      "POST /shutdown HTTP/1.0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  static_assert(sizeof REQUEST - 1 == 65);
  const int fd = connect_raw();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(send(fd, REQUEST, sizeof REQUEST - 1, MSG_NOSIGNAL), 65);
  std::this_thread::sleep_for(600ms);
  close(fd);

  EXPECT_EQ(sim.wait_exit(5s), 0) << sim.output();
}

}  // namespace

namespace {

// Each failure knob breaks exactly the answer it names and leaves the rest working.
TEST(SidecarSim, FailureKnobsBreakTheirOwnAnswer) {
  {
    SimProcess sim({"KSIM_DIAL_NEVER_UP=1", "KSIM_STAGE_MS=100"});
    ASSERT_TRUE(sim.wait_listening()) << sim.output();
    httplib::Client client(HOST, PORT);
    ASSERT_TRUE(
        client.Post("/node", R"({"command":"dial","ip":"10.20.0.11"})", "application/json"));
    // Six stages of 100 ms. Without the knob P would have risen after two, so finding it 0 here is
    // not a matter of asking too early.
    std::this_thread::sleep_for(600ms);
    const Json status = ping(client);
    EXPECT_EQ(status["O"], 1) << status.dump();
    EXPECT_EQ(status["P"], 0) << status.dump();
  }
  {
    SimProcess sim({"KSIM_DEVICE_PING_FAIL=1", "KSIM_STAGE_MS=50"});
    ASSERT_TRUE(sim.wait_listening()) << sim.output();
    httplib::Client client(HOST, PORT);
    ASSERT_TRUE(
        client.Post("/node", R"({"command":"dial","ip":"10.20.0.11"})", "application/json"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ping(client)["P"], 1);
    auto device_ping = client.Get("/device-ping");
    ASSERT_TRUE(device_ping);
    EXPECT_EQ(device_ping->status, 500);
    EXPECT_TRUE(Json::parse(device_ping->body, nullptr, false).is_discarded()) << device_ping->body;
  }
  {
    // The count covers answers that report P as 1. The two pings below raise it to 2, and the
    // third finds the limit reached and fails.
    SimProcess sim({"KSIM_PING_FAIL_AFTER_UP=2", "KSIM_STAGE_MS=50"});
    ASSERT_TRUE(sim.wait_listening()) << sim.output();
    httplib::Client client(HOST, PORT);
    ASSERT_TRUE(
        client.Post("/node", R"({"command":"dial","ip":"10.20.0.11"})", "application/json"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ping(client)["P"], 1);
    EXPECT_EQ(ping(client)["P"], 1);
    auto failed = client.Post("/ping", "", "text/plain");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_TRUE(Json::parse(failed->body, nullptr, false).is_discarded()) << failed->body;
  }
  {
    SimProcess sim({"KSIM_IGNORE_SHUTDOWN=1"});
    ASSERT_TRUE(sim.wait_listening()) << sim.output();
    httplib::Client client(HOST, PORT);
    auto shutdown = client.Post("/shutdown", "", "text/plain");
    ASSERT_TRUE(shutdown);
    EXPECT_EQ(shutdown->status, 200);
    // Without the knob the process ends about 100 ms after the request, so a full second without
    // an exit shows that it was ignored.
    EXPECT_FALSE(sim.wait_exit(1s)) << sim.output();
    EXPECT_TRUE(client.Get("/status"));
  }
}

}  // namespace

namespace {

// A second simulator refuses a taken address; a new one binds at once after the last one ended,
// even though the connections it closed itself still linger.
TEST(SidecarSim, AddressIsExclusiveButFreeAgainAtOnce) {
  {
    SimProcess first;
    ASSERT_TRUE(first.wait_listening()) << first.output();
    SimProcess second;
    EXPECT_EQ(second.wait_exit(5s), 1) << second.output();

    // HTTP/1.0 without keep-alive: the simulator closes first, leaving TIME_WAIT on its side.
    httplib::Client client(HOST, PORT);
    client.set_keep_alive(false);
    const int fd = connect_raw();
    ASSERT_GE(fd, 0);
    static const char REQUEST[] = "GET /status HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(fd, REQUEST, sizeof REQUEST - 1, MSG_NOSIGNAL), 24);
    char buffer[512];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    close(fd);
    ASSERT_TRUE(client.Post("/shutdown", "", "text/plain"));
    EXPECT_EQ(first.wait_exit(5s), 0);
  }
  SimProcess next;
  EXPECT_TRUE(next.wait_listening()) << next.output();
}

}  // namespace
