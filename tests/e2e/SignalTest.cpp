// Signals: at the key read when standard input is a pipe that stays open; during the
// conversion on a terminal, where a termination signal at any moment ends the run in order
// and an interrupt (the signal, or Ctrl-C typed) never ends it; and a standard output that
// goes away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/DataFiles.h"
#include "support/Launcher.h"
#include "support/ProgramRun.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "support/Wav.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;

// The program with standard input a pipe that nobody writes to, so that it waits at the
// key read.
test::LaunchRequest waitingAtThePrompt(const test::TempDir& dir) {
  return {.directory = dir.path(),
          .input = test::Input::OpenPipe,
          .output = test::Output::Nowhere,
          .errors = test::Output::Nowhere};
}

TEST(Signal_AtThePrompt, TerminationEndsTheRunBySignalWhileAPipeStaysOpen) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    test::TempDir dir;
    test::LaunchedProcess run(waitingAtThePrompt(dir));
    std::this_thread::sleep_for(300ms);
    run.signal(signal);
    const std::optional<int> status = run.wait(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end on signal " << signal;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "status " << *status;
  }
}

TEST(Signal_AtThePrompt, AnInterruptDoesNotEndTheRun) {
  test::TempDir dir;
  test::LaunchedProcess run(waitingAtThePrompt(dir));
  std::this_thread::sleep_for(300ms);
  run.signal(SIGINT);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(run.status().has_value()) << "the program ended on an interrupt";
  ASSERT_TRUE(run.send("q"));
  run.closeInput();
  const std::optional<int> status = run.wait(5s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

const std::string kPromptKey = "Hit Q to abort or any other key to begin...";
const std::string kFinished = "Finished!  Have a nice day.";

testing::AssertionResult modesRestored(const test::PtyRun& run) {
  const termios after = run.modes();
  const termios& before = run.modesBefore();
  if (after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag &&
      after.c_cflag == before.c_cflag && after.c_lflag == before.c_lflag &&
      std::equal(after.c_cc, after.c_cc + NCCS, before.c_cc)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << std::hex << "lflag " << after.c_lflag << " was "
                                     << before.c_lflag << ", iflag " << after.c_iflag
                                     << " was " << before.c_iflag;
}

// The last escape sequence the program sent is whole (CSI, parameters, a final byte), so
// that nothing typed or shown after the program is taken into it.
testing::AssertionResult endsOutsideAnEscapeSequence(const std::string& output) {
  const std::size_t escape = output.rfind('\x1B');
  if (escape == std::string::npos) return testing::AssertionSuccess();
  std::size_t at = escape + 1;
  if (at < output.size() && output[at] == '[') {
    ++at;
    while (at < output.size() && (std::isdigit(static_cast<unsigned char>(output[at])) ||
                                  output[at] == ';')) {
      ++at;
    }
    if (at < output.size() && output[at] >= 0x40 && output[at] <= 0x7E) {
      return testing::AssertionSuccess();
    }
  }
  return testing::AssertionFailure() << "ends in " << test::hex(output.substr(escape));
}

// How long a whole run takes on the terminal, from the key.
std::chrono::milliseconds runTimeFromTheKey(const test::DataFiles& old) {
  test::TempDir dir;
  test::putDataFiles(dir, old);
  test::PtyRun run({.directory = dir.path()});
  if (!run.waitForText(kPromptKey)) return 1s;
  const auto start = std::chrono::steady_clock::now();
  run.send("x");
  run.waitForExit();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// Under the sanitizers the fault dispositions that the program finds at its start, and gives
// back at its end, are the sanitizer's own, whose report of a fault sent from outside can
// hang on a lock that the signal interrupted. A fault sent before the program takes the
// signals or after it gives them back must meet the default action, as in a normal build.
std::vector<std::string> faultRunEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
  return {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"};
#else
  return {};
#endif
}

// Signals at moments spread over a whole conversion on the terminal, from the key to the
// end, taken in turn. A termination signal ends the run in order: each data file old or new,
// nothing else left, the last escape sequence whole. A fault ends the process where it
// strikes, with no orderly end of the run: the handler puts the terminal modes back, and
// each data file still holds its old or its new contents; beside them there can be only
// what a killed run leaves, a replacement file, which no run takes for a data file. Stray
// signals that end the run in order are mixed in with the faults.
struct SignalsAtAnyMoment {
  const char* name;
  std::vector<int> signals;
  int moments;
  bool endsInOrder;
};

void PrintTo(const SignalsAtAnyMoment& row, std::ostream* out) { *out << row.name; }

class Signal_AtAnyMomentOfTheConversion : public testing::TestWithParam<SignalsAtAnyMoment> {};

TEST_P(Signal_AtAnyMomentOfTheConversion, KeepsEachFileOldOrNewAndPutsTheModesBack) {
  const SignalsAtAnyMoment& row = GetParam();
  const test::DataFiles old = test::version10FullList();
  const test::DataFiles converted = test::convertedByARun(old);
  const auto span = runTimeFromTheKey(old);
  for (int moment = 0; moment <= row.moments; ++moment) {
    const int signal = row.signals[static_cast<std::size_t>(moment) % row.signals.size()];
    const auto delay = span * moment / row.moments;
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay.count()) +
                 " ms");
    test::TempDir dir;
    test::putDataFiles(dir, old);
    test::PtyRun run(
        {.directory = dir.path(),
         .environment = row.endsInOrder ? std::vector<std::string>{} : faultRunEnvironment()});
    ASSERT_TRUE(run.waitForText(kPromptKey));
    run.send("x");
    run.pumpFor(delay);
    run.signal(signal);
    const auto exitCode = run.waitForExit();
    ASSERT_TRUE(exitCode.has_value()) << "the run did not end";
    if (*exitCode == 0) {  // it had ended before the signal came
      EXPECT_EQ(test::dataFilesIn(dir), converted);
    } else {
      EXPECT_EQ(run.endingSignal(), signal);
    }
    if (row.endsInOrder) {
      EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, old, converted));
      EXPECT_TRUE(endsOutsideAnEscapeSequence(run.output()));
    } else {
      EXPECT_TRUE(test::eachOldOrNewBesideOnlyReplacements(dir, old, converted));
    }
    EXPECT_TRUE(modesRestored(run));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Signal_AtAnyMomentOfTheConversion,
    testing::Values(SignalsAtAnyMoment{"Termination", {SIGTERM, SIGHUP, SIGQUIT}, 24, true},
                    SignalsAtAnyMoment{"FaultsAndStraySignals",
                                       {SIGSEGV, SIGUSR1, SIGBUS, SIGALRM, SIGABRT, SIGXCPU},
                                       12,
                                       false}),
    [](const testing::TestParamInfo<SignalsAtAnyMoment>& row) { return row.param.name; });

TEST(Signal_DuringTheConversion, InterruptsNeverEndTheRun) {
  const test::DataFiles old = test::version10FullList();
  const test::DataFiles converted = test::convertedByARun(old);
  test::TempDir dir;
  test::putDataFiles(dir, old);
  test::PtyRun run({.directory = dir.path()});
  ASSERT_TRUE(run.waitForText(kPromptKey));
  run.signal(SIGINT);
  run.send("x");
  for (int moment = 0; moment < 10; ++moment) {
    run.pumpFor(20ms);
    run.signal(SIGINT);
    run.send("\x03");
  }
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_TRUE(run.waitForText(kFinished));
  EXPECT_EQ(test::dataFilesIn(dir), converted);
  EXPECT_TRUE(modesRestored(run));
}

// After a report the program waits for a key; a termination signal ends that wait, and the
// pause before it, at once.
TEST(Signal_DuringTheConversion, TerminationDuringTheKeyWaitAfterAReport) {
  for (const auto delay : {0ms, 100ms, 400ms}) {
    test::TempDir dir;  // no data files: "File not found"
    test::PtyRun run({.directory = dir.path()});
    ASSERT_TRUE(run.waitForText(kPromptKey));
    run.send("x");
    ASSERT_TRUE(run.waitForText("Hit any key to return to system"));
    run.pumpFor(delay);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(2s), -1) << "after " << delay.count() << " ms";
    EXPECT_EQ(run.endingSignal(), SIGTERM);
    EXPECT_TRUE(modesRestored(run));
    EXPECT_EQ(dir.listing(), "");
  }
}

// The sound goes through ALSA into a WAV file, which ALSA completes (its chunk sizes put in
// its header) only when the device is closed: a run ended by the signal in the middle of its
// tones has stopped the sound and released the device before the process ended. A process
// that simply died would leave the file empty.
TEST(Signal_DuringTheConversion, TerminationDuringTheTonesStopsTheSoundInOrder) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  dir.write("asound.conf", test::alsaConfigurationWritingTo(dir / "played.wav"));
  test::PtyRun run({.directory = dir.path(),
                    .environment = {"ALSA_CONFIG_PATH=" + (dir / "asound.conf").string()}});
  ASSERT_TRUE(run.waitForText(kPromptKey));
  run.pumpFor(300ms);  // the speaker has been chosen
  run.send("x");
  ASSERT_TRUE(run.waitForText("Converting from version 1.0..."));
  run.pumpFor(60ms);  // within the first of the settings file's tones
  run.signal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), -1);
  EXPECT_EQ(run.endingSignal(), SIGTERM);
  const std::string played = dir.exists("played.wav") ? dir.read("played.wav") : "";
  // A skip everywhere: a PC speaker is sound the test cannot record, on any machine.
  if (played.empty() && std::filesystem::exists("/dev/input/event0")) {
    GTEST_SKIP() << "the tones went to a PC speaker";
  }
  const std::size_t data = played.find("data");
  ASSERT_NE(data, std::string::npos) << test::hex(played.substr(0, 64));
  std::uint32_t dataSize = 0;
  ASSERT_GE(played.size(), data + 8);
  std::memcpy(&dataSize, played.data() + data + 4, sizeof dataSize);
  EXPECT_EQ(dataSize, played.size() - data - 8) << "the device was not closed";
}

// Signals nobody sends on purpose, at the prompt on a terminal: each ends the run by itself,
// with the terminal modes as they were found and the data files untouched. A fault signal
// puts the modes back from its handler.
struct StraySignal {
  const char* name;
  int number;
};

void PrintTo(const StraySignal& row, std::ostream* out) { *out << row.name; }

class Signal_StrayAtThePrompt : public testing::TestWithParam<StraySignal> {};

TEST_P(Signal_StrayAtThePrompt, EndsTheRunByTheSignalWithTheModesPutBack) {
  const int signal = GetParam().number;
  const test::DataFiles old = test::version10Examples();
  test::TempDir dir;
  test::putDataFiles(dir, old);
  test::PtyRun run({.directory = dir.path()});
  ASSERT_TRUE(run.waitForText(kPromptKey));
  ASSERT_FALSE(modesRestored(run)) << "the prompt waits in key mode";
  run.signal(signal);
  EXPECT_EQ(run.waitForExit(), -1) << "the run did not end by a signal";
  EXPECT_EQ(run.endingSignal(), signal);
  EXPECT_TRUE(modesRestored(run));
  EXPECT_TRUE(endsOutsideAnEscapeSequence(run.output()));
  EXPECT_EQ(test::dataFilesIn(dir), old);
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
}

INSTANTIATE_TEST_SUITE_P(
    EndingByDefault, Signal_StrayAtThePrompt,
    testing::Values(StraySignal{"USR1", SIGUSR1}, StraySignal{"USR2", SIGUSR2},
                    StraySignal{"ALRM", SIGALRM}, StraySignal{"XCPU", SIGXCPU},
                    StraySignal{"VTALRM", SIGVTALRM}, StraySignal{"PROF", SIGPROF},
                    StraySignal{"IO", SIGIO}, StraySignal{"PWR", SIGPWR},
                    StraySignal{"STKFLT", SIGSTKFLT}, StraySignal{"RTMIN", SIGRTMIN},
                    StraySignal{"RTMAX", SIGRTMAX}),
    [](const testing::TestParamInfo<StraySignal>& row) { return row.param.name; });

INSTANTIATE_TEST_SUITE_P(Faults, Signal_StrayAtThePrompt,
                         testing::Values(StraySignal{"SEGV", SIGSEGV}, StraySignal{"BUS", SIGBUS},
                                         StraySignal{"FPE", SIGFPE}, StraySignal{"ILL", SIGILL},
                                         StraySignal{"ABRT", SIGABRT}, StraySignal{"SYS", SIGSYS},
                                         StraySignal{"TRAP", SIGTRAP}),
                         [](const testing::TestParamInfo<StraySignal>& row) {
                           return row.param.name;
                         });

// Under nohup: a signal that was ignored when the program started stays ignored, and the run
// goes on to answer its key.
TEST(Signal_IgnoredAtStart, StaysIgnoredAndTheRunGoesOn) {
  for (const int signal : {SIGHUP, SIGTERM, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    test::TempDir dir;
    test::putVersion10Examples(dir);
    test::PtyRun run({.directory = dir.path(), .ignoredSignals = {signal}});
    ASSERT_TRUE(run.waitForText(kPromptKey));
    run.signal(signal);
    EXPECT_EQ(run.waitForExit(300ms), std::nullopt) << "the ignored signal ended the run";
    run.send("q");
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(run.waitForText(">>> ABORTED <<<"));
    EXPECT_TRUE(modesRestored(run));
  }
}

// Stop and continue under job control: while stopped, the terminal has the user's modes; once
// continued, the key modes are back and the key read answers as before. A SIGSTOP cannot be
// seen, so only the continue after it can be checked.
TEST(Signal_StopAndContinue, TheModesAreTheUsersWhileStoppedAndTheKeyReadWorksAfter) {
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
    SCOPED_TRACE("signal " + std::to_string(stop));
    test::TempDir dir;
    test::putVersion10Examples(dir);
    test::PtyRun run({.directory = dir.path(), .asAJob = true});
    ASSERT_TRUE(run.waitForText(kPromptKey));
    for (int round = 0; round < 2; ++round) {
      run.signal(stop);
      ASSERT_TRUE(run.waitUntilStopped());
      if (stop != SIGSTOP) {
        EXPECT_TRUE(modesRestored(run)) << "while stopped";
      }
      run.signal(SIGCONT);
      ASSERT_TRUE(run.waitUntilStopped(false));
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (modesRestored(run) && std::chrono::steady_clock::now() < deadline) run.pumpFor(10ms);
      EXPECT_EQ(run.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "the key modes again";
    }
    run.send("q");
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(run.waitForText(">>> ABORTED <<<"));
    EXPECT_TRUE(modesRestored(run));
    EXPECT_EQ(dir.read("QZX.DAT"), test::readFile(QZX_SOURCE_DIR "/examples/version-1.0/QZX.DAT"));
  }
}

// A process group that no shell could continue is not stopped by a stop signal: the run goes
// on at its prompt, in key mode, as if nothing had come.
TEST(Signal_StopAndContinue, OutsideJobControlAStopLeavesTheRunAsItWas) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  test::PtyRun run({.directory = dir.path()});
  ASSERT_TRUE(run.waitForText(kPromptKey));
  run.signal(SIGTSTP);
  EXPECT_FALSE(run.waitUntilStopped(true, 300ms));
  EXPECT_EQ(run.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "the key modes";
  run.send("q");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_TRUE(run.waitForText(">>> ABORTED <<<"));
  EXPECT_TRUE(modesRestored(run));
}

// A file size limit (ulimit -f) makes the write of a new file fail: "Disk full", the old file
// byte for byte, and nothing left beside it. The limit stops the first block or cuts it.
TEST(Signal_FileSizeLimit, IsAFullDiskWithTheOldFileKeptAndNothingLeft) {
  const test::DataFiles old = test::version10FullList();
  struct Case {
    const char* selection;
    unsigned long limit;
  };
  for (const Case c :
       {Case{"/M", 0}, Case{"/M", 100}, Case{"/P", 0}, Case{"/P", 512}, Case{"/P", 1000}}) {
    SCOPED_TRACE(std::string(c.selection) + " limit " + std::to_string(c.limit));
    test::TempDir dir;
    test::putDataFiles(dir, old);
    const test::RunResult result = test::runRedirected({.arguments = {c.selection},
                                                        .standardInput = "x",
                                                        .directory = dir.path(),
                                                        .fileSizeLimit = c.limit});
    EXPECT_EQ(result.exitCode, 0) << "the run did not end by itself";
    EXPECT_NE(result.standardOutput.find("\r\nDisk full in module QZXCNVT  at address "),
              std::string::npos)
        << result.standardOutput;
    EXPECT_EQ(test::dataFilesIn(dir), old);
    EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
  }
}

// Standard output a pipe whose reader has gone, before the run or in the middle of it: the
// run goes on to its normal end, and the data files are converted whole.
TEST(Signal_ClosedStandardOutput, TheRunEndsNormallyAndConvertsBothFiles) {
  const test::DataFiles old = test::version10FullList();
  const test::DataFiles converted = test::convertedByARun(old);
  for (const bool closedBeforeTheRun : {true, false}) {
    SCOPED_TRACE(closedBeforeTheRun ? "closed before the run" : "closed during the run");
    test::TempDir dir;
    test::putDataFiles(dir, old);
    test::LaunchedProcess run(
        {.directory = dir.path(), .input = test::Input::OpenPipe, .errors = test::Output::Nowhere});
    if (closedBeforeTheRun) run.closeOutput();
    ASSERT_TRUE(run.send("x"));
    if (!closedBeforeTheRun) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (run.output().empty() && run.outputHandle() >= 0 &&
             std::chrono::steady_clock::now() < deadline) {
        run.pump(100ms);
      }
      ASSERT_FALSE(run.output().empty()) << "the banner has begun";
      run.closeOutput();
    }
    run.closeInput();
    const std::optional<int> status = run.wait(10s);
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(test::dataFilesIn(dir), converted);
    EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, old, converted));
  }
}

}  // namespace
}  // namespace qzx
