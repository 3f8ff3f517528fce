/*
 * Opens a pseudo-terminal, starts the program on its slave side and plays the terminal from the
 * master side. Every wait is a loop around one short pump, which reads what the program wrote,
 * keeps it as raw output, draws it on the emulated screen and can send the emulator's answers
 * back. Nothing reads in the background, so a program that writes much can block until the test
 * calls one of the waiting methods.
 */
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace qzx::test {
namespace {

using Clock = std::chrono::steady_clock;

// The state letter of /proc/PID/stat: R, S, T (stopped), ...
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
  // counts: in "12 (a) b) T 1" the state is the T two places after it.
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
  std::vector<std::string> environment = request.environment;
  environment.emplace_back("TERM=xterm");
  // Started last: the terminal has its size by now, and its modes were saved before the program
  // could change them.
  process_ = std::make_unique<LaunchedProcess>(
      LaunchRequest{.arguments = request.arguments,
                    .directory = request.directory,
                    .environment = environment,
                    .input = request.standardInput ? Input::Bytes : Input::Terminal,
                    .inputBytes = request.standardInput.value_or(""),
                    .output = request.standardOutputFile ? Output::File : Output::Terminal,
                    .errors = Output::Terminal,
                    .outputFile = request.standardOutputFile.value_or(""),
                    .terminal = slave_,
                    .asAJob = request.asAJob,
                    .ignoredSignals = request.ignoredSignals});
}

PtyRun::~PtyRun() {
  process_.reset();  // killed and reaped before the terminal goes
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

void PtyRun::signal(int number) { process_->signal(number); }

bool PtyRun::waitUntilStopped(bool stopped, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Pumping between the looks keeps a program that is still writing from blocking on a full
  // terminal. A state other than T counts as running, the '?' of an unreadable entry included.
  while ((processState(process_->programPid()) == 'T') != stopped) {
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
  if (exitCode_) return;
  if (const std::optional<int> status = process_->status()) {
    exitCode_ = exitCodeOf(*status);
    if (WIFSIGNALED(*status)) endingSignal_ = WTERMSIG(*status);
  }
}

bool PtyRun::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Rows are searched one at a time, so text that wraps onto the next row is not found. The
    // screen is looked at before the clock, so even a zero timeout checks once.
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
  // The last output can still lie in the terminal after the program's end; the open slave side
  // keeps it readable, and the zero wait ends the loop once nothing is left.
  while (pumpOnce(std::chrono::milliseconds(0))) {
  }
  return exitCode_;
}

termios PtyRun::modes() const {
  // Read through the slave side held open here, so the modes the program left behind can still be
  // seen after its end.
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

}  // namespace qzx::test
