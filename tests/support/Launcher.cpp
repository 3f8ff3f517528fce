#include "support/Launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace qzx::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose ends are not inherited by the program: the child dups the end it needs.
struct Pipe {
  int read = -1;
  int write = -1;
  void open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = ends[0];
    write = ends[1];
  }
  bool made() const { return read >= 0; }
  void close() {
    closeIfOpen(read);
    closeIfOpen(write);
  }
};

// Every pipe of one start, so that the child, which may run on without an exec, can close
// the ones it does not keep.
struct Pipes {
  Pipe input, output, errors, hold, job;
  void closeAll() {
    for (Pipe* pipe : {&input, &output, &errors, &hold, &job}) pipe->close();
  }
};

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void waitForTheEndOf(int fd) {
  char byte = 0;
  while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

int waitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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

[[noreturn]] void execute(std::vector<char*>& argv, std::vector<char*>& envp) {
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// In the shell of a job: the program in a process group of its own that has the terminal;
// its process id goes to the test through the job pipe.
[[noreturn]] void runAsAJob(int terminal, int report, std::vector<char*>& argv,
                            std::vector<char*>& envp) {
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) ::_exit(124);
  const pid_t program = ::fork();
  if (program == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    waitForTheEndOf(go[0]);
    execute(argv, envp);
  }
  ::setpgid(program, program);
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(terminal, program);
  [[maybe_unused]] const ssize_t sent = ::write(report, &program, sizeof program);
  ::close(go[1]);
  endAsTheProgramDid(waitStatusOf(program));
}

// The descriptor that stands in a standard handle, or -1 for none.
int inputSource(const LaunchRequest& request, const Pipes& pipes, int nowhere) {
  switch (request.input) {
    case Input::Bytes:
    case Input::OpenPipe: return pipes.input.read;
    case Input::Nothing: return nowhere;
    case Input::Closed: return -1;
    case Input::Terminal: return request.terminal;
  }
  return -1;
}

int outputSource(Output output, const LaunchRequest& request, const Pipe& pipe, int nowhere) {
  switch (output) {
    case Output::Captured: return pipe.write;
    case Output::Nowhere: return nowhere;
    case Output::Closed: return -1;
    case Output::Terminal: return request.terminal;
    case Output::File: {
      const int file =
          ::open(request.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0) ::_exit(125);
      return file;
    }
  }
  return -1;
}

void putStandardHandles(const LaunchRequest& request, const Pipes& pipes) {
  const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int output = outputSource(request.output, request, pipes.output, nowhere);
  const bool sameFile = request.output == Output::File && request.errors == Output::File;
  const int sources[3] = {
      inputSource(request, pipes, nowhere), output,
      sameFile ? output : outputSource(request.errors, request, pipes.errors, nowhere)};
  for (int handle = 0; handle < 3; ++handle) {
    if (sources[handle] >= 0) ::dup2(sources[handle], handle);
  }
  for (int handle = 0; handle < 3; ++handle) {
    if (sources[handle] < 0) ::close(handle);
  }
  if (nowhere > 2) ::close(nowhere);
}

// The program starts with the signal state a shell gives it, whatever the test process has
// changed: nothing blocked, a broken pipe ending it by default, only the asked-for signals
// ignored.
void putSignalState(const std::vector<int>& ignored) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  for (const int signal : ignored) ::signal(signal, SIG_IGN);
}

void putLimits(const LaunchRequest& request) {
  // A program ended by a fault signal leaves no core file in the run's directory.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  if (request.fileSizeLimit) {
    const rlimit limit{*request.fileSizeLimit, *request.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
  }
}

[[noreturn]] void startChild(const LaunchRequest& request, Pipes& pipes, std::vector<char*>& argv,
                             std::vector<char*>& envp) {
  // The test's ends: a copy kept here would hold the program's input open, or its output.
  for (int* end : {&pipes.input.write, &pipes.output.read, &pipes.errors.read, &pipes.hold.write,
                   &pipes.job.read}) {
    closeIfOpen(*end);
  }
  ::setsid();  // a session of its own: no controlling terminal but the request's
  if (request.terminal >= 0) ::ioctl(request.terminal, TIOCSCTTY, 0);
  putStandardHandles(request, pipes);
  for (int* end : {&pipes.input.read, &pipes.output.write, &pipes.errors.write}) {
    closeIfOpen(*end);
  }
  if (::chdir(request.directory.c_str()) != 0) ::_exit(126);
  putLimits(request);
  putSignalState(request.ignoredSignals);
  if (request.user && (::setgroups(0, nullptr) != 0 || ::setgid(*request.user) != 0 ||
                       ::setuid(*request.user) != 0)) {
    ::_exit(124);
  }
  // The last thing before the program, so that a tracer attached while the child waited
  // sees the same calls in every run: no call at all before the exec (the exec closes the
  // hold).
  if (pipes.hold.made()) waitForTheEndOf(pipes.hold.read);
  if (request.inChild) {
    closeIfOpen(pipes.hold.read);
    ::_exit(request.inChild());
  }
  if (request.asAJob) runAsAJob(request.terminal, pipes.job.write, argv, envp);
  execute(argv, envp);
}

std::vector<std::string> commandLine(const LaunchRequest& request) {
  if (!request.command.empty()) return request.command;
  std::vector<std::string> command = request.runUnder;
  for (std::string& word : commandOf(QZXCNVT_PROGRAM)) command.push_back(std::move(word));
  command.insert(command.end(), request.arguments.begin(), request.arguments.end());
  return command;
}

int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

}  // namespace

std::vector<std::string> commandOf(const std::string& program) {
  std::vector<std::string> command;
#ifdef QZX_PROGRAM_EMULATOR
  std::istringstream words(QZX_PROGRAM_EMULATOR);
  for (std::string word; words >> word;) command.push_back(word);
#endif
  command.push_back(program);
  return command;
}

std::vector<std::string> asUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(gid)};
  if (groups.empty()) {
    command.emplace_back("--clear-groups");
  } else {
    std::string list;
    for (const unsigned group : groups) list += (list.empty() ? "" : ",") + std::to_string(group);
    command.push_back("--groups=" + list);
  }
  command.emplace_back("--");
  return command;
}

std::vector<std::string> inMountNamespace(std::string_view shellCommand) {
  return {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", std::string(shellCommand), "sh"};
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

LaunchedProcess::LaunchedProcess(const LaunchRequest& request) {
  // The test writes to pipes whose reader may have gone; it sees the error, not the signal.
  ::signal(SIGPIPE, SIG_IGN);
  start(request);
}

void LaunchedProcess::start(const LaunchRequest& request) {
  std::vector<std::string> command = commandLine(request);
  std::vector<std::string> environment = request.environment;
  environment.emplace_back("PATH=/usr/bin:/bin");
  std::vector<char*> argv = pointersTo(command);
  std::vector<char*> envp = pointersTo(environment);

  Pipes pipes;
  if (request.input == Input::Bytes || request.input == Input::OpenPipe) pipes.input.open();
  if (request.output == Output::Captured) pipes.output.open();
  if (request.errors == Output::Captured) pipes.errors.open();
  if (request.beforeStart) pipes.hold.open();
  if (request.asAJob) pipes.job.open();
  pid_ = ::fork();
  if (pid_ < 0) {
    pipes.closeAll();
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) startChild(request, pipes, argv, envp);
  programPid_ = pid_;
  pidHandle_ = openProcessHandle(pid_);
  std::swap(input_, pipes.input.write);
  std::swap(output_, pipes.output.read);
  std::swap(errors_, pipes.errors.read);
  closeIfOpen(pipes.hold.read);
  closeIfOpen(pipes.job.write);
  if (request.beforeStart) {
    try {
      request.beforeStart(pid_);
    } catch (...) {
      pipes.closeAll();
      killAndReap();
      throw;
    }
  }
  closeIfOpen(pipes.hold.write);  // the end of the hold lets the child start the program
  started_ = Clock::now();
  if (request.asAJob &&
      ::read(pipes.job.read, &programPid_, sizeof programPid_) != sizeof programPid_) {
    programPid_ = -1;
  }
  pipes.closeAll();
  if (request.input == Input::Bytes) {
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    pendingInput_ = request.inputBytes;
    if (pendingInput_.empty()) closeInput();
    pump(milliseconds(0));
  }
}

LaunchedProcess::~LaunchedProcess() {
  if (!status_) killAndReap();
  closeIfOpen(input_);
  closeIfOpen(output_);
  closeIfOpen(errors_);
  closeIfOpen(pidHandle_);
}

void LaunchedProcess::signal(int number) const {
  if (programPid_ > 0 && !status_) ::kill(programPid_, number);
}

bool LaunchedProcess::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t put = ::write(input_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void LaunchedProcess::closeInput() { closeIfOpen(input_); }

void LaunchedProcess::closeOutput() { closeIfOpen(output_); }

bool LaunchedProcess::pump(milliseconds wait, int also) {
  const bool feeding = input_ >= 0 && !pendingInput_.empty();
  pollfd waits[5] = {{output_, POLLIN, 0},
                     {errors_, POLLIN, 0},
                     {feeding ? input_ : -1, POLLOUT, 0},
                     {also, POLLIN, 0},
                     {outputsOpen() || feeding || also >= 0 ? -1 : pidHandle_, POLLIN, 0}};
  if (::poll(waits, 5, static_cast<int>(wait.count())) <= 0) return false;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? output_ : errors_;
    if (fd < 0 || !(waits[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      (i == 0 ? outputText_ : errorText_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closeIfOpen(fd);
    }
  }
  if (feeding && (waits[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
    const ssize_t put =
        ::write(input_, pendingInput_.data() + inputAt_, pendingInput_.size() - inputAt_);
    if (put > 0) inputAt_ += static_cast<std::size_t>(put);
    if ((put < 0 && errno != EINTR && errno != EAGAIN) || inputAt_ == pendingInput_.size()) {
      closeInput();
    }
  }
  return also >= 0 && (waits[3].revents & (POLLIN | POLLHUP | POLLERR));
}

std::optional<int> LaunchedProcess::status() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    ended_ = Clock::now();
  }
  return status_;
}

std::optional<int> LaunchedProcess::wait(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (outputsOpen() || !status()) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut_ = true;
      killAndReap();
      return std::nullopt;
    }
    // Without a process handle, the end of the process is looked for every few milliseconds.
    const milliseconds step = pidHandle_ >= 0 || outputsOpen() ? left : milliseconds(10);
    pump(std::min(left, step));
  }
  return status_;
}

std::chrono::milliseconds LaunchedProcess::elapsed() const {
  return std::chrono::duration_cast<milliseconds>((status_ ? ended_ : Clock::now()) - started_);
}

// The process leads its group, and a job's program leads one of its own: each group is
// killed, so that nothing the run started outlives it.
void LaunchedProcess::killAndReap() {
  if (pid_ <= 0 || status_) return;
  if (programPid_ > 0 && programPid_ != pid_) ::kill(-programPid_, SIGKILL);
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  status_ = waitStatusOf(pid_);
  ended_ = Clock::now();
}

}  // namespace qzx::test
