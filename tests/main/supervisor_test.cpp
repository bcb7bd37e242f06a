#include "src/main/supervisor.h"

#include <gtest/gtest.h>

#include "src/main/fatal.h"
#include "src/main/shutdown.h"
#include "tests/support/sidecar_fixtures.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::FakeProcessLog;

void poison(SidecarState& state) {
  try {
    auto guard = state.process.lock();
    throw std::runtime_error("stopped while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

// A world on a fake clock: time moves only when the supervisor probes, sleeps or starts
// something, by the costs set here.
struct FakeWorld {
  milliseconds now{0};
  milliseconds probe_cost{0};  // of a probe that gets no answer, up to the probe's limit
  milliseconds task_cost{0};
  std::function<bool(milliseconds)> answers = [](milliseconds) { return false; };
  std::optional<milliseconds> exits_at;  // of the started process, from the start of the world

  std::vector<milliseconds> probes;
  std::vector<milliseconds> probe_limits;
  std::vector<milliseconds> sleeps;
  std::optional<milliseconds> task_returned_at, spawned_at;
  std::vector<std::pair<std::string, framework::Json>> events;
  std::shared_ptr<FakeProcessLog> process = std::make_shared<FakeProcessLog>();
  std::optional<SidecarState> state{SidecarState{}};
  bool spawn_fails = false;

  void advance(milliseconds by) {
    now += by;
    if (exits_at && now >= *exits_at) process->state = platform::ExitState::Exited;
  }

  SupervisorServices services() {
    SupervisorServices s;
    s.now = [this] { return std::chrono::steady_clock::time_point(now); };
    s.sleep = [this](milliseconds pause) {
      sleeps.push_back(pause);
      advance(pause);
    };
    s.probe = [this](milliseconds limit) {
      probes.push_back(now);
      probe_limits.push_back(limit);
      const bool answered = answers(now);
      if (!answered) advance(std::min(probe_cost, limit));
      return answered;
    };
    s.start_task = [this] {
      EXPECT_FALSE(task_returned_at.has_value()) << "task run twice";
      advance(task_cost);
      task_returned_at = now;
    };
    s.start_sidecar = [this] {
      EXPECT_FALSE(spawned_at.has_value()) << "started twice";
      if (spawn_fails) stop_thread("failed to spawn sidecar: test");
      spawned_at = now;
      return SidecarProcess(std::make_unique<test::FakeProcess>(process));
    };
    s.send_event = [this](std::string name, framework::Json payload) {
      events.emplace_back(std::move(name), std::move(payload));
    };
    s.find_state = [this] { return state ? &*state : nullptr; };
    return s;
  }

  void run() { run_supervisor(services()); }

  bool stored() {
    auto guard = state->process.lock();
    return guard.value().has_value();
  }
  std::size_t probes_between(milliseconds from, milliseconds to) const {
    return static_cast<std::size_t>(std::count_if(
        probes.begin(), probes.end(), [&](milliseconds at) { return at >= from && at < to; }));
  }
};

const std::vector<std::pair<std::string, framework::Json>> READY{{"sidecar-ready", nullptr}};

TEST(Supervisor, SidecarAlreadyListening) {
  FakeWorld world;
  world.answers = [](milliseconds) { return true; };
  world.run();
  EXPECT_EQ(world.probes.size(), 1u);
  EXPECT_EQ(world.events, READY);
  EXPECT_FALSE(world.task_returned_at);
  EXPECT_FALSE(world.spawned_at);
  EXPECT_FALSE(world.stored());
}

TEST(Supervisor, TaskBringsItUp) {
  FakeWorld world;
  world.task_cost = 300ms;
  world.answers = [](milliseconds at) { return at >= 2500ms; };
  world.run();
  EXPECT_EQ(world.events, READY);
  EXPECT_FALSE(world.spawned_at);
  EXPECT_FALSE(world.stored());
  EXPECT_EQ(world.probes.back(), 2500ms);
}

// The waits test their deadline before each probe: with free probes the cycles fall exactly on
// the deadline, and none may start there.
TEST(Supervisor, NothingAnswersExactCycles) {
  FakeWorld world;
  world.task_cost = 300ms;
  world.run();
  EXPECT_EQ(world.task_returned_at, 300ms);
  EXPECT_EQ(world.probes_between(300ms, 4300ms), 40u);
  EXPECT_EQ(world.spawned_at, 4300ms);  // the task wait is timed from the task's return
  EXPECT_EQ(world.probes_between(4300ms, 34300ms), 300u);
  EXPECT_EQ(world.probes.size(), 1u + 40u + 300u);
  EXPECT_EQ(world.probes.back(), 34200ms);
  EXPECT_EQ(world.process->exit_tests, 300);  // one after each failed probe of the start wait
  EXPECT_TRUE(world.events.empty());
  EXPECT_TRUE(world.stored());
  EXPECT_FALSE(world.process->force_ended);
  for (auto pause : world.sleeps) EXPECT_EQ(pause, PROBE_PAUSE);
}

// A probe with no answer runs to its limit, a stranger that never accepts for the whole of it;
// the limit never reaches past the wait's deadline, so each wait still ends within one pause of
// it, however long a probe may wait for its answer.
TEST(Supervisor, SlowProbesNeverStartAtADeadline) {
  for (milliseconds probe_cost : {30ms, 70ms, 130ms, 450ms, PROBE_CONNECT_TIMEOUT}) {
    FakeWorld world;
    world.task_cost = 250ms;
    world.probe_cost = probe_cost;
    world.run();
    const milliseconds task_deadline = *world.task_returned_at + TASK_READY_WAIT;
    ASSERT_TRUE(world.spawned_at);
    const milliseconds start_deadline = *world.spawned_at + SPAWN_READY_WAIT;
    for (auto at : world.probes) {
      EXPECT_TRUE(at < task_deadline || (at >= *world.spawned_at && at < start_deadline))
          << "probe at " << at.count() << " ms, probes cost " << probe_cost.count();
    }
    EXPECT_EQ(world.probe_limits.front(), PROBE_CONNECT_TIMEOUT);  // the first has no deadline
    for (auto limit : world.probe_limits) EXPECT_LE(limit, PROBE_CONNECT_TIMEOUT);
    // At least the limit, overrun by at most one pause.
    EXPECT_GE(*world.spawned_at, task_deadline);
    EXPECT_LE(*world.spawned_at, task_deadline + PROBE_PAUSE);
    EXPECT_GE(world.now, start_deadline);
    EXPECT_LE(world.now, start_deadline + PROBE_PAUSE);
    EXPECT_TRUE(world.events.empty());
    EXPECT_TRUE(world.stored());
  }
}

TEST(Supervisor, StartedSidecarAnswers) {
  FakeWorld world;
  world.answers = [](milliseconds at) { return at >= 6000ms; };
  world.run();
  EXPECT_EQ(world.events, READY);
  EXPECT_EQ(world.probes.back(), 6000ms);
  EXPECT_TRUE(world.stored());
}

TEST(Supervisor, StartedSidecarExitsEarly) {
  FakeWorld world;
  world.exits_at = 5000ms;  // the direct start comes at 4000 ms
  world.run();
  EXPECT_EQ(world.spawned_at, 4000ms);
  EXPECT_EQ(world.probes.back(), 5000ms);  // the cycle that sees the end is the last
  EXPECT_EQ(world.now, 5000ms);
  EXPECT_TRUE(world.events.empty());
  EXPECT_TRUE(world.stored());
}

TEST(Supervisor, AnswerWinsOverTheEndInTheSameCycle) {
  FakeWorld world;
  world.exits_at = 5000ms;
  world.answers = [](milliseconds at) { return at >= 5000ms; };
  world.run();
  EXPECT_EQ(world.events, READY);
  EXPECT_TRUE(world.stored());
}

// The record exists only after the start wait, so a window destroyed during it ends nothing.
TEST(Supervisor, DestructionDuringTheStartWaitEndsNothing) {
  FakeWorld world;
  world.answers = [&world](milliseconds at) {
    if (at == 4500ms) end_recorded_sidecar(&*world.state);
    return false;
  };
  world.run();
  EXPECT_FALSE(world.process->force_ended);
  EXPECT_TRUE(world.stored());
}

TEST(Supervisor, FailedDirectStartStopsTheThread) {
  FakeWorld world;
  world.spawn_fails = true;
  EXPECT_THROW(world.run(), ThreadStop);
  EXPECT_TRUE(world.events.empty());
  EXPECT_FALSE(world.stored());
}

// The hand-over never stops a process: what it cannot record, or replaces, is only released.
TEST(Supervisor, HandOver) {
  {
    FakeWorld world;
    world.state.reset();
    world.run();
    EXPECT_TRUE(world.process->released);
    EXPECT_FALSE(world.process->force_ended);
  }
  {
    FakeWorld world;
    auto older = std::make_shared<FakeProcessLog>();
    world.state->process.lock().value().emplace(std::make_unique<test::FakeProcess>(older));
    world.run();
    EXPECT_TRUE(older->released);
    EXPECT_FALSE(older->force_ended);
    EXPECT_FALSE(world.process->released);
    EXPECT_TRUE(world.stored());
  }
  {
    FakeWorld world;
    auto older = std::make_shared<FakeProcessLog>();
    world.state->process.lock().value().emplace(std::make_unique<test::FakeProcess>(older));
    poison(*world.state);
    world.run();
    EXPECT_FALSE(older->released);  // the content is left alone
    EXPECT_TRUE(world.process->released);
    EXPECT_FALSE(world.process->force_ended);
  }
}

TEST(PoisonMutex, UnwindingPoisonsOnlyItsOwnLock) {
  SidecarState state;
  EXPECT_FALSE(state.process.lock().poisoned());

  // A guard taken and dropped while another exception is already unwinding does not poison.
  struct LocksWhileUnwinding {
    SidecarState& state;
    ~LocksWhileUnwinding() { auto guard = state.process.lock(); }
  };
  try {
    LocksWhileUnwinding locker{state};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.process.lock().poisoned());

  poison(state);
  auto guard = state.process.lock();  // still takes the lock
  EXPECT_TRUE(guard.poisoned());
}

TEST(PoisonMutex, MovesIntoItsFinalPlace) {
  SidecarState state;
  auto log = std::make_shared<FakeProcessLog>();
  state.process.lock().value().emplace(std::make_unique<test::FakeProcess>(log));
  SidecarState moved(std::move(state));
  EXPECT_TRUE(moved.process.lock().value().has_value());
  EXPECT_FALSE(log->released);
}

}  // namespace
}  // namespace kestrova
