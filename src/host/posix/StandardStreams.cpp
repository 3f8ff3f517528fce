#include "host/StandardStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "failure/Termination.h"
#include "host/posix/SignalWake.h"
#include "host/posix/StandardStreamCalls.h"

namespace qzx::host {
namespace {

int realDescriptorFlags(int fd) { return ::fcntl(fd, F_GETFD); }
int realOpen(const char* path, int flags) { return ::open(path, flags); }

constexpr StandardStreamCalls kRealCalls{&realDescriptorFlags,
                                         &realOpen,
                                         &::pipe,
                                         &::dup2,
                                         &::close,
                                         &::isatty,
                                         &::read,
                                         &::write,
                                         &::poll};
StandardStreamCalls calls = kRealCalls;  // main routine only

std::vector<std::string> arguments;

bool isClosed(int fd) { return calls.descriptorFlags(fd) == -1 && errno == EBADF; }

// One end of a pipe whose other end is closed: nothing to read, and whatever is written is
// refused. Only for a host without /dev/null.
int endOfAnEmptyPipe(bool forReading) {
  int ends[2] = {-1, -1};
  if (calls.pipe(ends) != 0) return -1;
  calls.close(ends[forReading ? 1 : 0]);
  return ends[forReading ? 0 : 1];
}

void fillStandardHandle(int fd) {
  const bool forReading = fd == STDIN_FILENO;
  int source = calls.open("/dev/null", forReading ? O_RDONLY : O_WRONLY);
  if (source < 0) source = endOfAnEmptyPipe(forReading);
  if (source < 0 || source == fd) return;
  calls.duplicateTo(source, fd);
  calls.close(source);
}

}  // namespace

void openClosedStandardHandles() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isClosed(fd)) fillStandardHandle(fd);
  }
}

bool isTerminal(int fd) { return calls.isTerminal(fd) == 1; }

void writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = calls.write(STDOUT_FILENO, bytes.data(), bytes.size());
    // A reader that stopped reading blocks the write; a termination signal ends the wait.
    if (written < 0 && errno == EINTR && terminationSignal() == 0) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<unsigned char> readStandardInputByte() {
  for (;;) {
    // Waits for the byte or for a termination signal, whichever comes first; the wake
    // descriptor also covers a signal that arrives just before the wait begins.
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {terminationWakeDescriptor(), POLLIN, 0}};
    if (calls.poll(waits, 2, -1) < 0 && errno != EINTR) return std::nullopt;
    if (terminationSignal() != 0) return std::nullopt;
    if (waits[0].revents == 0) continue;
    unsigned char byte = 0;
    const ssize_t got = calls.read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

const StandardStreamCalls& hostStandardStreamCalls() { return kRealCalls; }
void useStandardStreamCalls(const StandardStreamCalls& replacement) { calls = replacement; }

void setCommandArguments(int argc, const char* const* argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

const std::vector<std::string>& commandArguments() { return arguments; }

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string{value};
}

}  // namespace qzx::host
