// The main routine's waits on the tones' schedule, and the pause before the key wait, end as
// soon as a termination signal arrives: a sleep or a condition variable would go on through
// it. Each case runs in a forked child, which installs the program's signal handling, starts
// a wait of about a minute and is sent SIGTERM a moment later by a thread of its own (so the
// signal may well be taken by that thread, not by the waiting one).
#include <gtest/gtest.h>

#include "support/Launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "console/ToneService.h"
#include "failure/RaiseError.h"
#include "failure/Termination.h"
#include "host/Clock.h"
#include "host/Rendezvous.h"
#include "host/Signals.h"
#include "host/Thread.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;

constexpr int kWokenBySignal = 0;
constexpr int kWaitedToTheEnd = 1;
constexpr int kNoSignalSeen = 2;

// In the child: the wait, then what ended it.
int waitThroughASignal(void (*wait)(ToneService&)) {
  [[maybe_unused]] const auto undo = host::catchTerminationSignals();
  auto rendezvous = host::makeRendezvous();
  ToneService service{host::monotonicClock(), *rendezvous};
  host::Thread player;
  player.start([&service] { service.runPlayer(); });
  std::thread sender([] {
    std::this_thread::sleep_for(50ms);
    ::kill(::getpid(), SIGTERM);
  });
  int result = kWaitedToTheEnd;
  try {
    wait(service);
    if (terminationSignal() != SIGTERM) result = kNoSignalSeen;
  } catch (const RunEnd& end) {
    result = end.signal == SIGTERM ? kWokenBySignal : kNoSignalSeen;
  }
  sender.join();
  service.stop();
  service.quitPlayer();
  player.join();
  return result;
}

// The child's exit code, or -1 when it was still waiting after the limit.
int exitCodeOf(void (*wait)(ToneService&)) {
  test::LaunchedProcess child({.input = test::Input::Nothing,
                               .output = test::Output::Nowhere,
                               .errors = test::Output::Nowhere,
                               .inChild = [wait] { return waitThroughASignal(wait); }});
  const std::optional<int> status = child.wait(10s);
  return status ? test::exitCodeOf(*status) : -1;
}

constexpr Integer kLowTone = 100;
constexpr Single kAboutAMinute = 1000.0f;  // clock ticks

struct WaitCase {
  const char* name;
  void (*wait)(ToneService&);
  int expected;
};

const WaitCase kWaits[] = {
    {"the wait for the tones to end",
     [](ToneService& s) {
       s.play(kLowTone, kAboutAMinute);
       s.waitUntilQuiet();
     },
     kWokenBySignal},
    {"the foreground wait of a second tone",
     [](ToneService& s) {
       s.play(kLowTone, kAboutAMinute);
       s.play(kLowTone, kAboutAMinute);
     },
     kWokenBySignal},
    // The pause ends early and leaves the signal for the next step of the run to act on.
    {"the pause before the key wait",
     [](ToneService& s) {
       s.play(kLowTone, kAboutAMinute);
       host::pauseFor(60s);
     },
     kWaitedToTheEnd},
};

TEST(ToneSignal, EndAtATerminationSignal) {
  for (const WaitCase& row : kWaits) {
    EXPECT_EQ(exitCodeOf(row.wait), row.expected) << row.name;
  }
}

}  // namespace
}  // namespace qzx
