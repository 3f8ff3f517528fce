#include "support/SystemCallFault.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TempDir.h"

namespace qzx::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kTracedCalls =
    "read,write,pwrite64,lseek,ftruncate,fsync,fdatasync,close,rename,linkat,openat,unlink,fchmod,"
    "fchown";

// The faulted call is traced too, where it is not among the usual ones.
std::string tracedCalls(const std::string& faulted) {
  const std::string usual = kTracedCalls;
  if (("," + usual + ",").find("," + faulted + ",") != std::string::npos) return usual;
  return usual + "," + faulted;
}

std::string fileNameFor(const std::string& pattern, pid_t pid) {
  if (pattern.find("%06X") == std::string::npos) return pattern;
  char name[64];
  std::snprintf(name, sizeof name, pattern.c_str(), static_cast<unsigned>(pid) & 0xFFFFFFu);
  return name;
}

bool traced(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t startStrace(std::vector<std::string> arguments, const std::filesystem::path& log) {
  std::vector<char*> argv = pointersTo(arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(kStrace, argv.data());
    ::_exit(127);
  }
  return pid;
}

// strace names the file by every spelling the program uses: as given, below the current
// directory, and by its full path (how a descriptor's file is known).
std::vector<std::string> pathArguments(const std::filesystem::path& directory,
                                       const std::string& name) {
  if (name == ".") return {"-P", ".", "-P", directory.string()};
  return {"-P", name, "-P", "./" + name, "-P", (directory / name).string()};
}

// Waits until strace has attached to the process; false when strace ended first (no
// permission to trace a process that is not its own child, for example) or took too long.
bool attached(pid_t pid, pid_t tracer) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!traced(pid)) {
    int status = 0;
    if (::waitpid(tracer, &status, WNOHANG) == tracer) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Attaches strace to a waiting process the way a faulted run does.
bool straceAttaches() {
  if (::access(kStrace, X_OK) != 0) return false;
  int hold[2];
  if (::pipe2(hold, O_CLOEXEC) != 0) return false;
  const pid_t waiting = ::fork();
  if (waiting == 0) {
    ::close(hold[1]);
    char go = 0;
    while (::read(hold[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(hold[0]);
  const pid_t tracer = startStrace(
      {kStrace, "-qq", "-o", "/dev/null", "-p", std::to_string(waiting)}, "/dev/null");
  const bool works = attached(waiting, tracer);
  ::close(hold[1]);
  int status = 0;
  ::waitpid(waiting, &status, 0);
  if (!works) ::kill(tracer, SIGKILL);
  ::waitpid(tracer, &status, 0);
  return works;
}

}  // namespace

bool systemCallFaultsAvailable() {
  static const bool available = straceAttaches();
  return available;
}

FaultedRun runWithSystemCallFault(RunRequest request, const SystemCallFault& fault) {
  TempDir logs;
  const std::filesystem::path trace = logs / "trace";
  const std::filesystem::path directory = std::filesystem::canonical(request.directory);
  pid_t tracer = -1;
  // A program built with the leak checker cannot check under a tracer; it would fail.
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  request.beforeStart = [&](pid_t pid) {
    std::string inject = fault.call + ":";
    if (fault.delayMicroseconds) {
      inject += "delay_enter=" + std::to_string(*fault.delayMicroseconds);
    } else if (!fault.signal.empty()) {
      inject += "signal=" + fault.signal;
    } else {
      inject += fault.returnValue ? "retval=" + std::to_string(*fault.returnValue)
                                  : "error=" + fault.error;
    }
    inject += ":when=" + std::to_string(fault.nth);
    std::vector<std::string> arguments{kStrace, "-f", "-qq", "-o", trace.string(),
                                       "-p", std::to_string(pid)};
    for (const std::string& argument : pathArguments(directory, fileNameFor(fault.file, pid))) {
      arguments.push_back(argument);
    }
    for (const std::string& argument : {std::string("-e"), "trace=" + tracedCalls(fault.call),
                                        std::string("-e"), "inject=" + inject}) {
      arguments.push_back(argument);
    }
    tracer = startStrace(arguments, logs / "strace.log");
    if (!attached(pid, tracer)) throw std::runtime_error("strace did not attach");
  };
  FaultedRun result;
  result.run = runRedirected(request);
  if (tracer > 0) {
    int status = 0;
    ::waitpid(tracer, &status, 0);
  }
  std::ifstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    result.trace += line + "\n";
    if (line.find("(INJECTED)") != std::string::npos) result.injected.push_back(line);
  }
  return result;
}

}  // namespace qzx::test
