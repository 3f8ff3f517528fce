#include "support/SystemCallFault.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/Launcher.h"
#include "support/TempDir.h"

namespace qzx::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kTracedCalls =
    "read,write,pwrite64,lseek,ftruncate,fsync,fdatasync,close,rename,renameat,renameat2,linkat,"
    "openat,unlink,fchmod,fchown";

// A call as the tests name it, and the system calls that make it on one machine or another:
// the C library renames by rename on amd64 but by renameat2 on arm64, which has no rename,
// and qemu-user makes an emulated program's renameat2 as the build machine's renameat. A
// program makes only one of them, so a count among them all is a count of its renames.
std::string systemCallsOf(const std::string& call) {
  return call == "rename" ? "rename,renameat,renameat2" : call;
}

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

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using Tracer = std::unique_ptr<LaunchedProcess>;

// A tracer ends soon after the traced run; one that does not is killed at this limit.
constexpr auto kTracerEnd = 60s;

// strace with its own messages in the log.
Tracer startStrace(std::vector<std::string> arguments, const std::filesystem::path& log) {
  return std::make_unique<LaunchedProcess>(LaunchRequest{.input = Input::Nothing,
                                                         .output = Output::File,
                                                         .errors = Output::File,
                                                         .outputFile = log,
                                                         .command = std::move(arguments)});
}

// Waits for the tracer's end (or kills it at the limit) and lets it go.
void reap(Tracer& tracer) {
  if (tracer) tracer->wait(kTracerEnd);
  tracer.reset();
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
bool attached(pid_t pid, LaunchedProcess& tracer) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!traced(pid)) {
    if (tracer.status()) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Attaches strace to a waiting process the way a faulted run does.
bool straceAttaches() {
  if (::access(kStrace, X_OK) != 0) return false;
  // A child that waits for the end of its input.
  LaunchedProcess waiting{{.input = Input::OpenPipe, .inChild = [] {
                             char go = 0;
                             while (::read(STDIN_FILENO, &go, 1) < 0 && errno == EINTR) {
                             }
                             return 0;
                           }}};
  Tracer tracer = startStrace(
      {kStrace, "-qq", "-o", "/dev/null", "-p", std::to_string(waiting.pid())}, "/dev/null");
  const bool works = attached(waiting.pid(), *tracer);
  waiting.closeInput();
  waiting.wait(kTracerEnd);
  if (!works) tracer->signal(SIGKILL);
  reap(tracer);
  return works;
}

bool namesANewFile(const std::string& pattern) { return pattern.find("%06X") != std::string::npos; }

std::string injection(const SystemCallFault& fault, unsigned nth) {
  std::string inject = systemCallsOf(fault.call) + ":";
  if (fault.delayMicroseconds) {
    inject += "delay_enter=" + std::to_string(*fault.delayMicroseconds);
  } else if (!fault.signal.empty()) {
    inject += "signal=" + fault.signal;
  } else {
    inject +=
        fault.returnValue ? "retval=" + std::to_string(*fault.returnValue) : "error=" + fault.error;
  }
  return inject + ":when=" + std::to_string(nth);
}

// The same files, links between them kept (a hard-linked file is written another way).
void copyDirectory(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::map<std::pair<dev_t, ino_t>, std::filesystem::path> copied;
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    const std::filesystem::path target = to / entry.path().filename();
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (const auto found = copied.find(key); found != copied.end()) {
      std::filesystem::create_hard_link(found->second, target);
      continue;
    }
    std::filesystem::copy(
        entry.path(), target,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    copied[key] = target;
  }
}

// A new file is made without a name (openat of the directory with O_TMPFILE) and named at the
// commit (linkat of its descriptor's /proc entry). Its making is an openat that strace's
// path filter for the directory picks: the directory as "." or by its full path, or a
// descriptor of it where the path starts.
bool opensInDirectory(const std::string& line, const std::string& directory) {
  static const std::regex call{R"re(^openat\((?:\d+<([^>]*)>|AT_FDCWD(?:<[^>]*>)?), "([^"]*)")re"};
  std::smatch m;
  if (!std::regex_search(line, m, call)) return false;
  return (m[1].matched && m[1] == directory) || m[2] == "." || m[2] == directory;
}

// Which of the openat calls on the directory makes the new file that is later given the name.
unsigned makingOf(const std::string& trace, const std::string& directory, const std::string& name) {
  static const std::regex link{
      R"re(^linkat\(AT_FDCWD(?:<[^>]*>)?, "/proc/self/fd/(\d+)", AT_FDCWD(?:<[^>]*>)?, "([^"]*)")re"};
  static const std::regex made{R"re(^openat\(.*O_TMPFILE.*\)\s+= (\d+)<)re"};
  std::istringstream lines{trace};
  std::map<int, unsigned> unnamed;  // descriptor -> which openat on the directory made it
  unsigned openings = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (opensInDirectory(line, directory)) {
      ++openings;
      if (std::regex_search(line, m, made)) unnamed[std::stoi(m[1])] = openings;
    }
    if (std::regex_search(line, m, link) && m[2].str().ends_with("/" + name)) {
      if (const auto found = unnamed.find(std::stoi(m[1])); found != unnamed.end()) {
        return found->second;
      }
    }
  }
  throw std::runtime_error("the rehearsal made no new file " + name + ":\n" + trace);
}

// Which openat on the directory makes the new file: a rehearsal of the run on a copy of its
// directory, traced with every descriptor decoded, tells. Only the program's own calls on
// its directory are counted, which every run makes alike; a count among all calls of a kind
// would also take in the sanitizer runtime's, whose number changes from run to run (its
// type check cache depends on where things lie in memory and on the tone player's timing).
unsigned rehearsedMaking(const RunRequest& request, const SystemCallFault& fault) {
  TempDir copy;
  copyDirectory(request.directory, copy.path());
  TempDir logs;
  const std::filesystem::path trace = logs / "trace";
  RunRequest rehearsal = request;
  rehearsal.directory = copy.path();
  std::string name;
  Tracer tracer;
  rehearsal.beforeStart = [&](pid_t pid) {
    name = fileNameFor(fault.file, pid);
    tracer = startStrace({kStrace, "-qq", "-y", "-o", trace.string(), "-p", std::to_string(pid),
                          "-e", "trace=openat,linkat"},
                         logs / "strace.log");
    if (!attached(pid, *tracer)) throw std::runtime_error("strace did not attach");
  };
  runRedirected(rehearsal);
  reap(tracer);
  return makingOf(readWhole(trace), std::filesystem::canonical(copy.path()).string(), name);
}

// The state letter of a process: 'T' stopped, 't' held by its tracer.
char stateOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0 && line.size() > 7) return line[7];
  }
  return '?';
}

bool waitUntil(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<std::string> concatenated(std::vector<std::string> first,
                                      const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Whether the nth call of the kind in a trace of the calls on one file is the one the fault
// met: strace marks a failed or held call, and a signal's line follows the call it came at.
bool faultedAt(const std::string& trace, const SystemCallFault& fault, unsigned nth) {
  std::istringstream lines{trace};
  unsigned seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!isCallOf(line, fault.call) || ++seen != nth) continue;
    if (fault.signal.empty()) {
      return line.find(fault.delayMicroseconds ? "(DELAYED)" : "(INJECTED)") != std::string::npos;
    }
    std::string next;
    std::getline(lines, next);
    return next.starts_with("--- SIG" + fault.signal + " ") ||
           next.starts_with("+++ killed by SIG" + fault.signal + " ");
  }
  return false;
}

// How long the first tracer holds the run at the new file's making: the handover ends the
// hold long before, and a handover that fails ends the run by this at the latest.
constexpr long kHoldMicroseconds = 30'000'000;

// A fault on a new file, which has no name while it is written, so that no path filter can
// pick out its calls from the start. The first tracer counts only the openat calls on the
// directory and holds the run just after the one that makes the new file; that call's
// decoded descriptor gives the path of the file without a name. The run is then stopped, the
// first tracer ends, and a second one attaches with that path and the name the file gets at
// its commit as its filter, and counts the faulted call's kind among the calls on the file
// alone, as for a named file. Neither tracer counts the calls of the tone player or of the
// sanitizer runtime.
class NewFileFault {
 public:
  NewFileFault(const SystemCallFault& fault, std::filesystem::path directory, unsigned making)
      : fault_(fault), directory_(std::move(directory)), making_(making) {}
  NewFileFault(const NewFileFault&) = delete;
  NewFileFault& operator=(const NewFileFault&) = delete;
  ~NewFileFault() {
    if (handover_.joinable()) handover_.join();
    reap(first_);
    reap(second_);
  }

  // Attaches the first tracer to the process before it starts the program.
  void attach(pid_t pid) {
    pid_ = pid;
    name_ = fileNameFor(fault_.file, pid);
    const bool atMaking = fault_.call == "openat";
    const std::string inject = atMaking ? injection(fault_, making_)
                                        : "openat:delay_exit=" + std::to_string(kHoldMicroseconds) +
                                              ":when=" + std::to_string(making_);
    first_ = startStrace(
        concatenated({kStrace, "-qq", "-y", "-o", firstLog().string(), "-p", std::to_string(pid)},
                     concatenated(pathArguments(directory_, "."),
                                  {"-e", "trace=openat", "-e", "inject=" + inject})),
        logs_ / "first.log");
    if (!attached(pid, *first_)) throw std::runtime_error("strace did not attach");
    if (!atMaking) handover_ = std::thread([this] { failure_ = handOver(); });
  }

  // Once the run has ended: both tracers' lines, each with the process id, as strace -f
  // writes them, and whether the fault met the planned call.
  std::string trace() {
    if (handover_.joinable()) handover_.join();
    reap(first_);
    reap(second_);
    if (!failure_.empty()) throw std::runtime_error(failure_ + ":\n" + readWhole(firstLog()));
    placed_ = fault_.call == "openat" ? faultedAt(readWhole(firstLog()), fault_, making_)
                                      : faultedAt(readWhole(secondLog()), fault_, fault_.nth);
    std::istringstream lines{readWhole(firstLog()) + readWhole(secondLog())};
    std::string traced;
    for (std::string line; std::getline(lines, line);) {
      traced += std::to_string(pid_) + " " + line + "\n";
    }
    return traced;
  }
  bool placed() const { return placed_; }

 private:
  std::filesystem::path firstLog() const { return logs_ / "first"; }
  std::filesystem::path secondLog() const { return logs_ / "second"; }

  // The held making's line in the first tracer's trace, and the path of the file it made.
  std::string heldPath() const {
    static const std::regex held{R"re(= \d+<([^>]*)>.*\(DELAYED\))re"};
    std::smatch m;
    const std::string traced = readWhole(firstLog());
    return std::regex_search(traced, m, held) ? m[1].str() : std::string{};
  }

  bool firstTracerEnded() {
    if (!first_->status()) return false;
    first_.reset();
    return true;
  }

  // 1. Wait until the first tracer holds the run just after the making.
  // 2. Stop the run (the stop comes before the program's next step) and end the first tracer.
  // 3. Attach the second tracer, and let the run go on once it holds the stopped run.
  std::string handOver() {
    std::string unnamed;
    if (!waitUntil([&] { return !(unnamed = heldPath()).empty() || firstTracerEnded(); }) ||
        unnamed.empty()) {
      return "the run made no new file by openat number " + std::to_string(making_);
    }
    ::kill(pid_, SIGSTOP);
    if (first_) first_->signal(SIGKILL);
    reap(first_);
    if (!waitUntil([&] { return stateOf(pid_) == 'T' && !traced(pid_); })) {
      return "the run did not stop at its new file";
    }
    std::vector<std::string> arguments{
        kStrace, "-qq",  "-y", "-o", secondLog().string(), "-p", std::to_string(pid_),
        "-P",    unnamed};
    arguments = concatenated(arguments, pathArguments(directory_, name_));
    arguments = concatenated(arguments, {"-e", "trace=" + tracedCalls(fault_.call), "-e",
                                         "inject=" + injection(fault_, fault_.nth)});
    second_ = startStrace(arguments, logs_ / "second.log");
    const bool holds = attached(pid_, *second_) && waitUntil([&] { return stateOf(pid_) == 't'; });
    ::kill(pid_, SIGCONT);
    return holds ? std::string{} : "the second strace did not attach";
  }

  const SystemCallFault& fault_;
  const std::filesystem::path directory_;
  const unsigned making_;
  TempDir logs_;
  pid_t pid_ = -1;
  std::string name_;
  Tracer first_;
  Tracer second_;
  std::thread handover_;
  std::string failure_;
  bool placed_ = false;
};

// How long strace holds a run at a held call at most: the test lets it go long before.
constexpr long kHeldCallMicroseconds = 30'000'000;

}  // namespace

bool isCallOf(std::string_view line, const std::string& call) {
  std::istringstream names{systemCallsOf(call)};
  for (std::string name; std::getline(names, name, ',');) {
    if (line.starts_with(name + "(")) return true;
  }
  return false;
}

bool systemCallFaultsAvailable() {
  static const bool available = straceAttaches();
  return available;
}

Unavailable tracingUnavailable() {
  if (::access(kStrace, X_OK) != 0) return {"no strace", false};
  if (!systemCallFaultsAvailable()) return {"strace cannot trace here", true};
  return {};
}

// A data file's or the directory's calls are picked out by their path from the start; a new
// file's, by a handover between two tracers of the main routine.
FaultedRun runWithSystemCallFault(RunRequest request, const SystemCallFault& fault) {
  // A program built with the leak checker cannot check under a tracer; it would fail.
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const std::filesystem::path directory = std::filesystem::canonical(request.directory);
  FaultedRun result;
  if (namesANewFile(fault.file)) {
    NewFileFault newFile(fault, directory, rehearsedMaking(request, fault));
    request.beforeStart = [&](pid_t pid) { newFile.attach(pid); };
    result.run = runRedirected(request);
    result.trace = newFile.trace();
    result.placed = newFile.placed();
  } else {
    TempDir logs;
    const std::filesystem::path trace = logs / "trace";
    Tracer tracer;
    request.beforeStart = [&](pid_t pid) {
      std::vector<std::string> arguments{
          kStrace, "-f", "-qq", "-o", trace.string(), "-p", std::to_string(pid)};
      arguments = concatenated(arguments, pathArguments(directory, fault.file));
      arguments = concatenated(arguments, {"-e", "trace=" + tracedCalls(fault.call), "-e",
                                           "inject=" + injection(fault, fault.nth)});
      tracer = startStrace(arguments, logs / "strace.log");
      if (!attached(pid, *tracer)) throw std::runtime_error("strace did not attach");
    };
    result.run = runRedirected(request);
    reap(tracer);
    result.trace = readWhole(trace);
  }
  std::istringstream lines{result.trace};
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(INJECTED)") != std::string::npos) result.injected.push_back(line);
  }
  return result;
}

}  // namespace qzx::test

namespace qzx::test {

std::string traceOfCalls(RunRequest request, const std::vector<std::string>& files) {
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const std::filesystem::path directory = std::filesystem::canonical(request.directory);
  TempDir logs;
  const std::filesystem::path trace = logs / "trace";
  Tracer tracer;
  request.beforeStart = [&](pid_t pid) {
    std::vector<std::string> arguments{kStrace, "-f",           "-qq", "-y",
                                       "-o",    trace.string(), "-p",  std::to_string(pid)};
    for (const std::string& file : files) {
      arguments = concatenated(arguments, pathArguments(directory, file));
    }
    arguments = concatenated(arguments,
                             {"-e", std::string("trace=") + kTracedCalls + ",pread64,newfstatat"});
    tracer = startStrace(arguments, logs / "strace.log");
    if (!attached(pid, *tracer)) throw std::runtime_error("strace did not attach");
  };
  runRedirected(request);
  reap(tracer);
  return readWhole(trace);
}

// strace holds the call on its way back (its line, marked, is in the trace by then); the
// tracer's end lets the run go on from there, untraced.
HeldRun runHeldAt(RunRequest request, const HeldCall& at, const std::function<void()>& whileHeld) {
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const std::filesystem::path directory = std::filesystem::canonical(request.directory);
  TempDir logs;
  const std::filesystem::path trace = logs / "trace";
  Tracer tracer;
  std::thread watcher;
  HeldRun result;
  request.beforeStart = [&](pid_t pid) {
    std::vector<std::string> arguments{
        kStrace, "-f", "-qq", "-o", trace.string(), "-p", std::to_string(pid)};
    arguments = concatenated(arguments, pathArguments(directory, at.file));
    arguments = concatenated(
        arguments, {"-e", "trace=" + tracedCalls(at.call), "-e",
                    "inject=" + at.call + ":delay_exit=" + std::to_string(kHeldCallMicroseconds) +
                        ":when=" + std::to_string(at.nth)});
    tracer = startStrace(arguments, logs / "strace.log");
    if (!attached(pid, *tracer)) throw std::runtime_error("strace did not attach");
    watcher = std::thread([&] {
      waitUntil([&] {
        return readWhole(trace).find("(DELAYED)") != std::string::npos || tracer->status();
      });
      if (readWhole(trace).find("(DELAYED)") == std::string::npos) return;
      result.held = true;
      whileHeld();
      tracer->signal(SIGKILL);
    });
  };
  result.run = runRedirected(request);
  if (watcher.joinable()) watcher.join();
  reap(tracer);
  return result;
}

}  // namespace qzx::test
