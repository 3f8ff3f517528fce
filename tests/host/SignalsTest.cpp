// Real faults, not signals sent from outside: a bad address, a stack that runs over, an abort,
// and a bad address in the routine beside the main routine. Each ends the process by its
// signal after the handler has put the terminal's modes back. Each runs in a child process
// with a pseudo-terminal in key mode. And the request that termination signals make, and the
// dispositions where the system refuses a change.
#include "host/Signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "failure/Termination.h"
#include "host/Terminal.h"
#include "host/Thread.h"
#include "host/posix/SignalCalls.h"
#include "host/posix/SignalWake.h"
#include "support/Launcher.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;

volatile int* volatile nowhere = nullptr;

__attribute__((no_sanitize("address", "undefined"))) void writeToNowhere() { *nowhere = 1; }

// Deeper than any stack, and never a loop: the volatile frame must stay.
volatile int stopDepth = 1 << 30;

__attribute__((no_sanitize("address", "undefined"), noinline)) int runOverTheStack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == stopDepth) return frame[0];
  return runOverTheStack(depth + 1) + frame[0];
}

void faultInTheOtherRoutine() {
  host::Thread beside;
  beside.start(&writeToNowhere);
  beside.join();
}

struct Fault {
  const char* name;
  void (*strike)();
  int signal;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class Signals_RealFault : public testing::TestWithParam<Fault> {};

TEST_P(Signals_RealFault, EndsTheProcessByItsSignalWithTheModesPutBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ::tcgetattr(slave, &before);
  // The terminal is the child's own, so that its process group has it.
  test::LaunchedProcess child({.input = test::Input::Nothing,
                               .output = test::Output::Nowhere,
                               .terminal = slave,
                               .inChild = [slave] {
                                 const rlimit smallStack{1 << 20, 1 << 20};
                                 ::setrlimit(RLIMIT_STACK, &smallStack);
                                 [[maybe_unused]] const auto undo = host::catchFaultSignals();
                                 if (!host::enterKeyMode(slave)) return 3;
                                 GetParam().strike();
                                 return 4;
                               }});
  const std::optional<int> status = child.wait(10s);
  ASSERT_TRUE(status.has_value()) << "the child did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().signal)
      << "status " << std::hex << *status << "\n"
      << child.errors();
  termios after{};
  ::tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << std::hex << after.c_lflag << " " << before.c_lflag;
  EXPECT_EQ(after.c_iflag, before.c_iflag) << std::hex << after.c_iflag << " " << before.c_iflag;
  ::close(master);
  ::close(slave);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Signals_RealFault,
    testing::Values(Fault{"BadAddress", &writeToNowhere, SIGSEGV},
                    Fault{"StackOverflow", [] { runOverTheStack(0); }, SIGSEGV},
                    Fault{"Abort", &std::abort, SIGABRT},
                    Fault{"BadAddressBeside", &faultInTheOtherRoutine, SIGSEGV}),
    [](const testing::TestParamInfo<Fault>& row) { return row.param.name; });

// A second signal while the run ends in order must not change the signal the process ends by.
TEST(Signals_Termination, TheFirstIsTheRequestAndWakesTheWaits) {
  test::LaunchedProcess child(
      {.input = test::Input::Nothing, .output = test::Output::Nowhere, .inChild = [] {
         [[maybe_unused]] const auto undo = host::catchTerminationSignals();
         const bool noneBefore = terminationSignal() == 0;
         ::raise(SIGHUP);
         ::raise(SIGTERM);
         pollfd wake{host::terminationWakeDescriptor(), POLLIN, 0};
         const bool woken = ::poll(&wake, 1, 0) == 1;
         return noneBefore && woken && terminationSignal() == SIGHUP ? 0 : 1;
       }});
  const std::optional<int> status = child.wait(10s);
  ASSERT_TRUE(status.has_value()) << "the child did not end";
  EXPECT_EQ(test::exitCodeOf(*status), 0) << "status " << std::hex << *status << "\n"
                                          << child.errors();
}

// The dispositions changed through a signal table that refuses some calls, in this process:
// what was refused stays as it was found, and the undo puts back only what was changed.
int refusedSignal = 0;
bool wakePipeRefused = false;
std::vector<int> signalsChanged;

int changeActionUnlessRefused(int signal, const struct sigaction* action, struct sigaction* found) {
  if (action != nullptr) {
    signalsChanged.push_back(signal);
    if (signal == refusedSignal) {
      errno = EINVAL;
      return -1;
    }
  }
  return host::hostSignalCalls().changeAction(signal, action, found);
}

int openWakePipeUnlessRefused(int ends[2]) {
  if (wakePipeRefused) {
    errno = EMFILE;
    return -1;
  }
  return host::hostSignalCalls().openWakePipe(ends);
}

bool isCaught(int signal) {
  struct sigaction found {};
  ::sigaction(signal, nullptr, &found);
  return found.sa_handler != SIG_DFL && found.sa_handler != SIG_IGN;
}

class Signals_RefusedCalls : public testing::Test {
 protected:
  void SetUp() override {
    host::SignalCalls calls = host::hostSignalCalls();
    calls.changeAction = &changeActionUnlessRefused;
    calls.openWakePipe = &openWakePipeUnlessRefused;
    host::useSignalCalls(calls);
    signalsChanged.clear();
  }
  void TearDown() override {
    host::useSignalCalls(host::hostSignalCalls());
    refusedSignal = 0;
    wakePipeRefused = false;
  }
};

TEST_F(Signals_RefusedCalls, ARefusedChangeLeavesThatSignalAsFoundAndTheOthersCaught) {
  refusedSignal = SIGUSR1;
  {
    const auto undo = host::catchTerminationSignals();
    EXPECT_FALSE(isCaught(SIGUSR1));
    EXPECT_TRUE(isCaught(SIGUSR2));
    EXPECT_GE(host::terminationWakeDescriptor(), 0);
    signalsChanged.clear();
    undo();
  }
  EXPECT_FALSE(isCaught(SIGUSR2));
  EXPECT_EQ(host::terminationWakeDescriptor(), -1);
  EXPECT_EQ(std::count(signalsChanged.begin(), signalsChanged.end(), SIGUSR1), 0)
      << "the undo put back a disposition it never changed";
  EXPECT_EQ(std::count(signalsChanged.begin(), signalsChanged.end(), SIGUSR2), 1);
}

// Without the wake pipe nothing would wake the waits for a request: nothing is caught.
TEST_F(Signals_RefusedCalls, NoWakePipeCatchesNoSignal) {
  wakePipeRefused = true;
  const auto undo = host::catchTerminationSignals();
  EXPECT_TRUE(signalsChanged.empty());
  EXPECT_FALSE(isCaught(SIGTERM));
  EXPECT_EQ(host::terminationWakeDescriptor(), -1);
  undo();
}

}  // namespace
}  // namespace qzx
