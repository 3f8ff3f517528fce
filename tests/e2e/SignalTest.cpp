// Signals at the key read when standard input is a pipe that stays open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;

// Starts the program with standard input a pipe that nobody writes to, so that it waits at
// the key read; gives the process id and the pipe's write end.
std::pair<pid_t, int> startWaitingAtThePrompt(const test::TempDir& dir) {
  int in[2];
  if (::pipe(in) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(in[0], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(in[1]);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(test::programPath().c_str(), "qzxcnvt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  return {pid, in[1]};
}

int statusAfter(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

TEST(SignalAtThePrompt, TerminationEndsTheRunBySignalWhileAPipeStaysOpen) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    test::TempDir dir;
    const auto [pid, input] = startWaitingAtThePrompt(dir);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(300ms);
    ::kill(pid, signal);
    const int status = statusAfter(pid, 5s);
    ::close(input);
    ASSERT_NE(status, -1) << "the program did not end on signal " << signal;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
  }
}

TEST(SignalAtThePrompt, AnInterruptDoesNotEndTheRun) {
  test::TempDir dir;
  const auto [pid, input] = startWaitingAtThePrompt(dir);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(300ms);
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(300ms);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended on an interrupt";
  ASSERT_EQ(::write(input, "q", 1), 1);
  ::close(input);
  status = statusAfter(pid, 5s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace qzx
