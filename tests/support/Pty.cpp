#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "support/ProgramRun.h"

namespace qzx::test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A child that ended by a signal ends its shell by the same signal, so that the status the
// test sees is the program's.
[[noreturn]] void endAsTheProgramDid(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);
}

// In the shell of a job: the program in a process group of its own that has the terminal;
// its process id goes to the test through report.
[[noreturn]] void runAsAJob(int slave, int report, std::vector<char*>& argv,
                            std::vector<char*>& envp) {
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) ::_exit(124);
  const pid_t program = ::fork();
  if (program == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    char byte = 0;
    while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(program, program);
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(slave, program);
  [[maybe_unused]] const ssize_t sent = ::write(report, &program, sizeof program);
  ::close(go[1]);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  endAsTheProgramDid(status);
}

// In the child: make the pty slave the controlling terminal and the standard handles.
[[noreturn]] void startChild(const PtyRequest& request, int slave, int stdinPipe, int report,
                             std::vector<char*>& argv, std::vector<char*>& envp) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  ::dup2(stdinPipe >= 0 ? stdinPipe : slave, 0);
  if (request.standardOutputFile) {
    const int out = ::open(request.standardOutputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) ::_exit(125);
    ::dup2(out, 1);
  } else {
    ::dup2(slave, 1);
  }
  ::dup2(slave, 2);
  if (::chdir(request.directory.c_str()) != 0) ::_exit(126);
  // A program ended by a fault signal leaves no core file in the run's directory.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (const int signal : request.ignoredSignals) ::signal(signal, SIG_IGN);
  if (request.asAJob) runAsAJob(slave, report, argv, envp);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// The state letter of /proc/PID/stat: R, S, T (stopped), ...
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

}  // namespace

PtyRun::PtyRun(const PtyRequest& request)
    : screen_(request.rows, request.columns), answerCursorQuery_(request.answerCursorQuery) {
  screen_.feed(request.screenBefore);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(request.rows);
  size.ws_col = static_cast<unsigned short>(request.columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::tcgetattr(slave_, &modesBefore_);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  int input[2] = {-1, -1};
  if (request.standardInput && ::pipe2(input, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  std::vector<std::string> arguments{programPath().string()};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = request.environment;
  environment.push_back("PATH=/usr/bin:/bin");
  environment.push_back("TERM=xterm");
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) startChild(request, slave_, input[0], report[1], argv, envp);
  ::close(report[1]);
  programPid_ = pid_;
  if (request.asAJob && ::read(report[0], &programPid_, sizeof programPid_) != sizeof programPid_) {
    programPid_ = -1;
  }
  ::close(report[0]);
  if (request.standardInput) {
    ::close(input[0]);
    // Small enough for the pipe's buffer: written at once, then the end of input.
    [[maybe_unused]] const ssize_t put =
        ::write(input[1], request.standardInput->data(), request.standardInput->size());
    ::close(input[1]);
  }
}

PtyRun::~PtyRun() {
  if (programPid_ > 0 && programPid_ != pid_ && !exitCode_) ::kill(programPid_, SIGKILL);
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtyRun::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PtyRun::signal(int number) {
  if (programPid_ > 0 && !exitCode_) ::kill(programPid_, number);
}

bool PtyRun::waitUntilStopped(bool stopped, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while ((processState(programPid_) == 'T') != stopped) {
    if (Clock::now() >= deadline) return false;
    pumpOnce(std::chrono::milliseconds(10));
  }
  return true;
}

// Reads what the program wrote, draws it, and sends back the terminal's answers. False when
// nothing came within the wait.
bool PtyRun::pumpOnce(std::chrono::milliseconds wait) {
  pollfd entry{master_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(wait.count()));
  if (ready <= 0 || !(entry.revents & POLLIN)) return false;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(got));
  screen_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  const std::string replies = screen_.takeReplies();
  if (answerCursorQuery_) send(replies);
  return true;
}

void PtyRun::reapIfEnded() {
  if (exitCode_ || pid_ <= 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) endingSignal_ = WTERMSIG(status);
  }
}

bool PtyRun::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (const std::string& row : screen_.text()) {
      if (row.find(text) != std::string::npos) return true;
    }
    if (Clock::now() >= deadline) return false;
    pumpOnce(std::chrono::milliseconds(20));
  }
}

void PtyRun::pumpFor(std::chrono::milliseconds span) {
  const auto deadline = Clock::now() + span;
  while (Clock::now() < deadline) pumpOnce(std::chrono::milliseconds(10));
}

std::optional<int> PtyRun::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exitCode_ && Clock::now() < deadline) {
    pumpOnce(std::chrono::milliseconds(10));
    reapIfEnded();
  }
  if (!exitCode_) return std::nullopt;
  while (pumpOnce(std::chrono::milliseconds(0))) {
  }
  return exitCode_;
}

termios PtyRun::modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

}  // namespace qzx::test
