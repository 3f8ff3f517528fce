// Runs a program and writes the most memory it held (its peak resident set, in KiB) and the
// processor time it used (user and system, in milliseconds) to a file. The measure must come
// from a small process: a process counts the memory it had before it started the program
// too, and a test process that forks with megabytes of test data in hand would be measured
// with them.
//
//   qzx_peak_memory REPORT_FILE PROGRAM ARGUMENTS...
//
// The report is one line: KILOBYTES MILLISECONDS.
//
// Ends with the program's exit code, or by the signal that ended the program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (std::FILE* report = std::fopen(argv[1], "w")) {
    const long milliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    std::fprintf(report, "%ld %ld\n", usage.ru_maxrss, milliseconds);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
