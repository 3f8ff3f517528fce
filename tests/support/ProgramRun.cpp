#include "support/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace qzx::test {
namespace {

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::filesystem::path programPath() { return QZXCNVT_PROGRAM; }

RunResult runRedirected(const RunRequest& request) {
  int in[2], out[2], err[2];
  int hold[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  char reportName[] = "/tmp/qzx-peak-memory-XXXXXX";
  std::vector<std::string> argv;
  if (request.measureMemory) {
    const int report = ::mkstemp(reportName);
    if (report < 0) throw std::runtime_error("mkstemp failed");
    ::close(report);
    argv = {QZX_PEAK_MEMORY, reportName};
  }
  argv.insert(argv.end(), request.runUnder.begin(), request.runUnder.end());
  argv.push_back(programPath().string());
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = request.environment;
  env.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the program sees no console at all
    ::close(hold[1]);
    char go = 0;
    while (::read(hold[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(request.directory.c_str()) != 0) ::_exit(126);
    if (request.fileSizeLimit) {
      const rlimit limit{*request.fileSizeLimit, *request.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    for (const int fd : request.closedHandles) ::close(fd);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(hold[0]);
  if (request.beforeStart) request.beforeStart(pid);
  ::close(hold[1]);  // the end of the pipe lets the child start the program
  const auto started = std::chrono::steady_clock::now();
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int inFd = in[1];
  std::string pendingInput = request.standardInput.value_or("");
  if (!request.standardInput) closeIfOpen(inFd);
  ::signal(SIGPIPE, SIG_IGN);

  RunResult result;
  int outFd = out[0], errFd = err[0];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
  std::size_t inputAt = 0;
  while (outFd >= 0 || errFd >= 0) {
    if (inFd >= 0 && inputAt == pendingInput.size()) closeIfOpen(inFd);
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);  // the child leads its own process group
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          closeIfOpen(i == 0 ? outFd : errFd);
        } else {
          (i == 0 ? result.standardOutput : result.standardError).append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(inFd, pendingInput.data() + inputAt, pendingInput.size() - inputAt);
      if (put <= 0) {
        closeIfOpen(inFd);
      } else {
        inputAt += static_cast<std::size_t>(put);
      }
    }
  }
  closeIfOpen(inFd);
  closeIfOpen(outFd);
  closeIfOpen(errFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (request.measureMemory) {
    std::ifstream report(reportName);
    long milliseconds = 0;
    report >> result.maxResidentKilobytes >> milliseconds;
    result.processorTime = std::chrono::milliseconds(milliseconds);
    ::unlink(reportName);
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

BackgroundRun startInBackground(const std::filesystem::path& directory) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(in[0], 0);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, 1);
    ::dup2(nowhere, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execl(programPath().c_str(), "qzxcnvt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  return {pid, in[1]};
}

std::optional<int> waitForChild(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    ::usleep(10'000);
  }
  return status;
}

}  // namespace qzx::test
