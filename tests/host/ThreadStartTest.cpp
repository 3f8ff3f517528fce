// The routine beside the main routine runs with every signal but the faults blocked, and the
// thread that starts it keeps its own mask, also where the system refuses the change.
#include "host/ThreadStart.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>

#include "host/posix/ThreadStartCalls.h"

namespace qzx::host {
namespace {

sigset_t blockedNow() {
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  return blocked;
}

// The starter's mask for the test: one signal blocked, so that a mask put back wrong shows.
class ThreadStart : public testing::Test {
 protected:
  void SetUp() override {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGUSR1);
    ::pthread_sigmask(SIG_SETMASK, &one, &found_);
  }
  void TearDown() override {
    useThreadStartCalls(hostThreadStartCalls());
    ::pthread_sigmask(SIG_SETMASK, &found_, nullptr);
  }
  static void expectTheStartersMask() {
    const sigset_t now = blockedNow();
    EXPECT_EQ(sigismember(&now, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&now, SIGTERM), 0);
  }

 private:
  sigset_t found_{};
};

TEST_F(ThreadStart, TheRoutineTakesNoSignalButItsFaults) {
  sigset_t routines{};
  startThread([&routines] { routines = blockedNow(); }).join();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGRTMIN}) {
    EXPECT_EQ(sigismember(&routines, signal), 1) << "signal " << signal;
  }
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_EQ(sigismember(&routines, signal), 0) << "signal " << signal;
  }
  expectTheStartersMask();
}

int refuseToBlock(int how, const sigset_t* signals, sigset_t* found) {
  if (how == SIG_SETMASK && found != nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::pthread_sigmask(how, signals, found);
}

TEST_F(ThreadStart, ARefusedChangeStillStartsTheRoutineAndKeepsTheStartersMask) {
  useThreadStartCalls({&refuseToBlock});
  bool ran = false;
  startThread([&ran] { ran = true; }).join();
  EXPECT_TRUE(ran);
  expectTheStartersMask();
}

}  // namespace
}  // namespace qzx::host
