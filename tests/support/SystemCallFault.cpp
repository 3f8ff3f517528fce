#include "support/SystemCallFault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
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
// strace ends with the process it traces; this long is left for it to write its last lines.
constexpr std::chrono::seconds kTracerEnd{10};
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

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// strace in a session of its own, what it says itself going to the log.
std::unique_ptr<LaunchedProcess> startStrace(std::vector<std::string> arguments,
                                             const std::filesystem::path& log) {
  return std::make_unique<LaunchedProcess>(LaunchRequest{.input = Input::Nothing,
                                                         .output = Output::File,
                                                         .errors = Output::File,
                                                         .outputFile = log,
                                                         .command = std::move(arguments)});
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
  int hold[2];
  if (::pipe2(hold, O_CLOEXEC) != 0) return false;
  LaunchedProcess waiting({.input = Input::Nothing,
                           .output = Output::Nowhere,
                           .errors = Output::Nowhere,
                           .inChild = [&hold] {
                             ::close(hold[1]);
                             char go = 0;
                             while (::read(hold[0], &go, 1) < 0 && errno == EINTR) {
                             }
                             return 0;
                           }});
  ::close(hold[0]);
  const auto tracer = startStrace(
      {kStrace, "-qq", "-o", "/dev/null", "-p", std::to_string(waiting.pid())}, "/dev/null");
  const bool works = attached(waiting.pid(), *tracer);
  ::close(hold[1]);
  waiting.wait(10s);
  tracer->wait(works ? 10s : 0s);
  return works;
}

bool namesANewFile(const std::string& pattern) { return pattern.find("%06X") != std::string::npos; }

std::string injection(const SystemCallFault& fault, unsigned nth) {
  std::string inject = fault.call + ":";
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
// commit (linkat of its descriptor's /proc entry): its descriptor is known from the link, and
// by the decoded path of that descriptor every call on the file is found.
std::string unnamedPathOf(const std::string& trace, const std::string& name) {
  static const std::regex link{
      R"re(^linkat\(AT_FDCWD(?:<[^>]*>)?, "/proc/self/fd/(\d+)", AT_FDCWD(?:<[^>]*>)?, "([^"]*)")re"};
  static const std::regex made{R"re(^openat\(.*O_TMPFILE.*\)\s+= (\d+)<([^>]*)>)re"};
  std::istringstream lines{trace};
  std::map<int, std::string> unnamed;  // descriptor -> its decoded path while unnamed
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, made)) unnamed[std::stoi(m[1])] = m[2];
    if (std::regex_search(line, m, link) && m[2].str().ends_with("/" + name)) {
      return unnamed[std::stoi(m[1])];
    }
  }
  return {};
}

// Which of the traced calls of that kind, counted from the start, is the nth one on the new
// file (named or not yet), in a run that made it as planned; nothing when the trace has no
// such call.
std::optional<unsigned> placeAmongItsKind(const std::string& traced, const std::string& name,
                                          const std::filesystem::path& directory,
                                          const SystemCallFault& fault) {
  const std::string unnamed = unnamedPathOf(traced, name);
  const std::string named = (std::filesystem::canonical(directory) / name).string();
  std::istringstream lines{traced};
  unsigned kind = 0;
  unsigned onFile = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(fault.call + "(")) continue;
    ++kind;
    const bool touches = line.find("\"" + name + "\"") != std::string::npos ||
                         line.find("/" + name + "\"") != std::string::npos ||
                         line.find("<" + named + ">") != std::string::npos ||
                         (!unnamed.empty() && line.find("<" + unnamed + ">") != std::string::npos);
    if (touches && ++onFile == fault.nth) return kind;
  }
  return std::nullopt;
}

// The nth traced call of the kind as the trace shows it, without what differs between two
// runs of the same calls: its result, the directory, inode, pipe and process numbers, and the
// process id in the new files' names.
std::string callWithoutRunDetails(const std::string& traced, const std::string& kind, unsigned nth,
                                  const std::filesystem::path& directory) {
  std::istringstream lines{traced};
  unsigned seen = 0;
  std::string call;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kind + "(") && ++seen == nth) {
      call = line;
      break;
    }
  }
  if (const std::size_t cut = call.find(" <unfinished"); cut != std::string::npos) {
    call.resize(cut);
  } else if (const std::size_t result = call.rfind(" = "); result != std::string::npos) {
    call.resize(result);
  }
  const std::string place = std::filesystem::canonical(directory).string();
  for (std::size_t at = call.find(place); at != std::string::npos; at = call.find(place, at)) {
    call.replace(at, place.size(), "DIR");
  }
  static const std::regex details{R"re(#\d+|pipe:\[\d+\]|/proc/\d+/|QZ[0-9A-F]{6}\.)re"};
  return std::regex_replace(call, details, "*");
}

// The call a fault on a new file is planned for: its place among the main routine's calls of
// that kind, counted from the start, and the call itself.
struct PlannedCall {
  unsigned nth = 0;
  std::string call;
};

// A rehearsal of the run on a copy of its directory, traced with every descriptor decoded,
// tells which call of its kind is the nth one on the new file. The run does the same calls in
// the same order up to the fault, but for the calls of a sanitizer's own checks, which the
// run's check below finds.
PlannedCall rehearsedCall(const RunRequest& request, const SystemCallFault& fault) {
  TempDir copy;
  copyDirectory(request.directory, copy.path());
  TempDir logs;
  const std::filesystem::path trace = logs / "trace";
  RunRequest rehearsal = request;
  rehearsal.directory = copy.path();
  std::string name;
  std::unique_ptr<LaunchedProcess> tracer;
  rehearsal.beforeStart = [&](pid_t pid) {
    name = fileNameFor(fault.file, pid);
    tracer = startStrace({kStrace, "-qq", "-y", "-o", trace.string(), "-p", std::to_string(pid),
                          "-e", "trace=" + tracedCalls(fault.call)},
                         logs / "strace.log");
    if (!attached(pid, *tracer)) throw std::runtime_error("strace did not attach");
  };
  runRedirected(rehearsal);
  if (tracer) tracer->wait(kTracerEnd);
  const std::string traced = readWhole(trace);
  if (const auto place = placeAmongItsKind(traced, name, copy.path(), fault)) {
    return {*place, callWithoutRunDetails(traced, fault.call, *place, copy.path())};
  }
  throw std::runtime_error("the rehearsal made no " + fault.call + " number " +
                           std::to_string(fault.nth) + " on " + name + ":\n" + traced);
}

// One traced run with the fault at the nth call of its kind (a new file's) or on the file.
struct TracedRun {
  FaultedRun faulted;
  std::string trace;  // as strace wrote it
};

TracedRun tracedRun(RunRequest request, const SystemCallFault& fault, unsigned nth) {
  TempDir logs;
  const std::filesystem::path trace = logs / "trace";
  const std::filesystem::path directory = std::filesystem::canonical(request.directory);
  const bool newFile = namesANewFile(fault.file);
  std::unique_ptr<LaunchedProcess> tracer;
  pid_t traced = -1;
  request.beforeStart = [&](pid_t pid) {
    traced = pid;
    std::vector<std::string> arguments{kStrace,        "-qq", "-o",
                                       trace.string(), "-p",  std::to_string(pid)};
    if (newFile) {
      arguments.push_back("-y");
    } else {
      arguments.insert(arguments.begin() + 1, "-f");
      for (const std::string& argument : pathArguments(directory, fault.file)) {
        arguments.push_back(argument);
      }
    }
    for (const std::string& argument : {std::string("-e"), "trace=" + tracedCalls(fault.call),
                                        std::string("-e"), "inject=" + injection(fault, nth)}) {
      arguments.push_back(argument);
    }
    tracer = startStrace(arguments, logs / "strace.log");
    if (!attached(pid, *tracer)) throw std::runtime_error("strace did not attach");
  };
  TracedRun result;
  result.faulted.run = runRedirected(request);
  if (tracer) tracer->wait(kTracerEnd);
  result.trace = readWhole(trace);
  std::istringstream lines{result.trace};
  for (std::string line; std::getline(lines, line);) {
    if (newFile) line = std::to_string(traced) + " " + line;
    result.faulted.trace += line + "\n";
    if (line.find("(INJECTED)") != std::string::npos) result.faulted.injected.push_back(line);
  }
  return result;
}

// The directory as it was before a run, to start a run again from.
void putBack(const std::filesystem::path& saved, const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::remove_all(entry.path());
  }
  copyDirectory(saved, directory);
}

}  // namespace

bool systemCallFaultsAvailable() {
  static const bool available = straceAttaches();
  return available;
}

// A new file is written before it has a name, so strace cannot pick out its calls by name:
// they are counted instead, among the main routine's calls of that kind, and only the main
// routine is traced (the tone player's calls would otherwise be counted and faulted too).
// strace then writes no process id; it is added, as for the other runs.
//
// A sanitizer's checks make calls of their own (probes of memory through a pipe), as many as
// its threads' timing asks for, so a run may make more or fewer calls before the new file's
// than its rehearsal did. The run's own trace tells whether the fault met the planned call;
// where it did not, the run is made again from the directory as it was.
FaultedRun runWithSystemCallFault(RunRequest request, const SystemCallFault& fault) {
  // A program built with the leak checker cannot check under a tracer; it would fail.
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  if (!namesANewFile(fault.file)) return tracedRun(request, fault, fault.nth).faulted;
  constexpr int kAttempts = 10;
  TempDir saved;
  copyDirectory(request.directory, saved.path());
  for (int attempt = 1;; ++attempt) {
    const PlannedCall planned = rehearsedCall(request, fault);
    TracedRun run = tracedRun(request, fault, planned.nth);
    run.faulted.placed = callWithoutRunDetails(run.trace, fault.call, planned.nth,
                                               request.directory) == planned.call;
    if (run.faulted.placed || attempt == kAttempts) return std::move(run.faulted);
    putBack(saved.path(), request.directory);
  }
}

}  // namespace qzx::test
