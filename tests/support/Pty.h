#pragma once
// Runs the built program (started by the launcher) on a pseudo-terminal of a chosen size, with the
// terminal's screen kept in a libvterm emulator: the program's output is drawn there, and its
// answers to the program's queries (the cursor position) go back to the program as a terminal's
// would.
#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Launcher.h"
#include "support/VtermScreen.h"

namespace qzx::test {

struct PtyRequest {
  std::vector<std::string> arguments = {};    // after the program name
  std::filesystem::path directory = ".";      // the current directory of the run
  std::vector<std::string> environment = {};  // NAME=value entries added to a clean environment
  int rows = 25;
  int columns = 80;
  // Drawn on the emulator's screen before the program starts (what the user had there).
  std::string screenBefore = {};
  // False: the terminal never answers the cursor query.
  bool answerCursorQuery = true;
  // Set: standard output goes to this file instead of the terminal.
  std::optional<std::filesystem::path> standardOutputFile = {};
  // Set: standard input is a pipe with these bytes, then its end, instead of the terminal.
  std::optional<std::string> standardInput = {};
  // Signals ignored when the program starts (as nohup ignores a hang-up).
  std::vector<int> ignoredSignals = {};
  // True: the program runs as a job under a small stand-in for a shell, in a process group
  // of its own that has the terminal, so that a stop signal stops it as under job control.
  // (The program alone, leading its session, would be a group that no shell can continue,
  // which the stop signals leave running.)
  bool asAJob = false;
};

class PtyRun {
 public:
  explicit PtyRun(const PtyRequest& request);
  ~PtyRun();  // a program still running is killed
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Keys typed on the terminal.
  void send(std::string_view bytes);
  // A signal sent to the program.
  void signal(int number);
  // Pumps the terminal until its screen shows the text somewhere; false after the timeout.
  bool waitForText(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps the terminal for a while (to let the program act on what it was sent).
  void pumpFor(std::chrono::milliseconds span);
  // Pumps until the program ends: its exit code (-1 when a signal ended it), or nothing after
  // the timeout (the program is killed when the run is destroyed).
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The signal that ended the program, or 0.
  int endingSignal() const { return endingSignal_; }
  // Pumps the terminal until the program is stopped (or, with false, running again); false
  // after the timeout.
  bool waitUntilStopped(bool stopped = true,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

  const VtermScreen& screen() const { return screen_; }
  // Everything the program wrote to the terminal.
  const std::string& output() const { return output_; }
  // The terminal's modes now, and as they were before the program started.
  termios modes() const;
  const termios& modesBefore() const { return modesBefore_; }

 private:
  bool pumpOnce(std::chrono::milliseconds wait);
  void reapIfEnded();

  VtermScreen screen_;
  bool answerCursorQuery_;
  int master_ = -1;
  int slave_ = -1;  // kept open, so output written just before the end is never lost
  termios modesBefore_{};
  std::unique_ptr<LaunchedProcess> process_;
  std::optional<int> exitCode_;
  int endingSignal_ = 0;
  std::string output_;
};

}  // namespace qzx::test
