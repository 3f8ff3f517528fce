// The dialogue on a terminal: the program runs on a pseudo-terminal and its screen is read
// back from a terminal emulator, row by row, with the cursor.
#include <gtest/gtest.h>

#include <csignal>

#include "support/Pty.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::PtyRequest;
using test::PtyRun;
using test::ScreenCursor;

std::string repeated(std::string_view glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

const std::string kUpperRule = repeated("\u2550", 79);
const std::string kLowerRule = repeated("\u2500", 79);
const std::string kPromptKey = "Hit Q to abort or any other key to begin...";

std::vector<std::string> bannerRows() {
  return {kUpperRule,
          "Quorvel  \u25A0  Version 1.0 to 1.1 Conversion Utility",
          "Switches: /M settings file only, /P program list only. No switch: both files.",
          kLowerRule,
          "",
          "Your PROGRAMS.DAT and QZX.DAT files should be in the current path.",
          kPromptKey};
}

std::vector<std::string> successRows() {
  std::vector<std::string> rows = bannerRows();
  for (const char* row : {"", "Converting from version 1.0...to version 1.1.", "",
                          "Finished!  Have a nice day.", ""}) {
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> abortRows() {
  std::vector<std::string> rows = bannerRows();
  rows.push_back("");
  rows.push_back(">>> ABORTED <<<");
  return rows;
}

// The screen as rows, padded with empty rows to its height.
std::vector<std::string> padded(std::vector<std::string> rows, int height = 25) {
  rows.resize(static_cast<std::size_t>(height));
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += "|" + row + "|\n";
  return out;
}

struct Finished {
  std::optional<int> exitCode;
  std::vector<std::string> rows;
  ScreenCursor cursor;
};

// Runs the dialogue up to the prompt, types the key, and waits for the end.
Finished answerPrompt(const PtyRequest& request, std::string_view key) {
  PtyRun run(request);
  EXPECT_TRUE(run.waitForText(kPromptKey)) << joined(run.screen().text());
  run.send(key);
  const auto exitCode = run.waitForExit();
  return {exitCode, run.screen().text(), run.screen().cursor()};
}

struct PromptKey {
  const char* name;
  std::string bytes;
  bool aborts;
};

class DialogueTerminal_KeyAtThePrompt : public testing::TestWithParam<PromptKey> {};

TEST_P(DialogueTerminal_KeyAtThePrompt, EndsWithTheScreenOfItsAnswer) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  const Finished end = answerPrompt({.directory = dir.path()}, GetParam().bytes);
  EXPECT_EQ(end.exitCode, 0);
  if (GetParam().aborts) {
    EXPECT_EQ(joined(end.rows), joined(padded(abortRows())));
    EXPECT_EQ(end.cursor, (ScreenCursor{10, 1}));
  } else {
    EXPECT_EQ(joined(end.rows), joined(padded(successRows())));
    EXPECT_EQ(end.cursor, (ScreenCursor{13, 1}));
  }
  const char* version = GetParam().aborts ? "version-1.0/" : "version-1.1/";
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
    EXPECT_EQ(dir.read(name), test::readFile(std::string(QZX_SOURCE_DIR "/examples/") + version + name))
        << name;
  }
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogueTerminal_KeyAtThePrompt,
    testing::Values(PromptKey{"x", "x", false}, PromptKey{"q", "q", true},
                    PromptKey{"Q", "Q", true}, PromptKey{"F1_xterm", "\x1BOP", false},
                    PromptKey{"F1_linux", "\x1B[[A", false}, PromptKey{"CtrlC", "\x03", false},
                    PromptKey{"Escape", "\x1B", false},
                    // Keys that give nothing are ignored: the q after them answers.
                    PromptKey{"CtrlUp_then_q", "\x1B[1;5Aq", true},
                    PromptKey{"AltComma_then_q", "\x1B,q", true}),
    [](const testing::TestParamInfo<PromptKey>& key) { return std::string(key.param.name); });

TEST(DialogueTerminal, KeyTypedBeforeThePromptAnswersIt) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.directory = dir.path()});
  run.send("q");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()), joined(padded(abortRows())));
}

// What the user had on the screen: rows of text and the shell's prompt.
std::string screenWithPromptOnRow(int row) {
  std::string out;
  for (int r = 1; r < row; ++r) out += "old row " + std::to_string(r) + "\r\n";
  return out + "$ qzxcnvt";
}

TEST(DialogueTerminal, InvalidSwitchKeepsTheScreenAndWritesBelowTheCursor) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.arguments = {"/x"}, .directory = dir.path(), .screenBefore = screenWithPromptOnRow(3)});
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()),
            joined(padded({"old row 1", "old row 2", "$ qzxcnvt", "Invalid parameter: /X"})));
  EXPECT_EQ(run.screen().cursor(), (ScreenCursor{5, 1}));
}

// A cursor on the last row counts as standing on the row above; the first output scrolls the
// rows above the last one, and the last row keeps what it held.
TEST(DialogueTerminal, StartOnTheLastRowScrollsTheRowsAboveIt) {
  for (const bool answered : {true, false}) {  // without an answer the last row is assumed
    test::TempDir dir;
    test::putVersion10Examples(dir);
    PtyRun run({.arguments = {"/x"},
                .directory = dir.path(),
                .screenBefore = screenWithPromptOnRow(25),
                .answerCursorQuery = answered});
    EXPECT_EQ(run.waitForExit(), 0);
    std::vector<std::string> expected;
    for (int r = 4; r <= 24; ++r) expected.push_back("old row " + std::to_string(r));
    expected.insert(expected.end(), {"", "Invalid parameter: /X", "", "$ qzxcnvt"});
    EXPECT_EQ(joined(run.screen().text()), joined(expected)) << "answered " << answered;
    EXPECT_EQ(run.screen().cursor(), (ScreenCursor{24, 1}));
  }
}

// No byte of a printed text reaches the terminal as it is: an escape sequence in the command
// tail is shown as glyphs and does nothing, bytes of 128 and more are their code page 437
// glyphs, and only the bell byte acts (it rings).
TEST(DialogueTerminal, CommandTailIsShownAsGlyphsNeverAsSequences) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  const std::string tail = "/\x1B[2J\x1B]0;title\x07\x1B[31m\x84\xFE\x01";
  PtyRun run({.arguments = {tail}, .directory = dir.path(), .screenBefore = "kept\r\n"});
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()),
            joined(padded({"kept", "", "Invalid parameter: /\u2190[2J\u2190]0;TITLE\u2190[31M\u00E4"
                                       "\u25A0\u263A"})));
  EXPECT_EQ(run.screen().bells(), 1);
  for (const std::string_view raw : {"\x1B[2J", "\x1B]0;", "\x1B[31M", "\x84", "\x01"}) {
    EXPECT_EQ(run.output().find(raw), std::string::npos) << hex(raw) << " in " << hex(run.output());
  }
}

// A tail typed in UTF-8 is shown as the user typed it: each character that code page 437
// has is its byte, drawn as its glyph, as a key typed at the prompt would be.
TEST(DialogueTerminal, TailTypedInUtf8IsShownAsTyped) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.arguments = {"/\u00E9", "\u00DF\u2592\u00C9"}, .directory = dir.path()});
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()),
            joined(padded({"", "Invalid parameter: /\u00E9 \u00DF\u2592\u00C9"})));
}

// The NO87 value on the console is a text like every other: its control bytes are glyphs or
// screen commands (the bell rings), nothing of it reaches the terminal as a sequence, and it
// follows the fit rule. It comes before anything else the run shows.
TEST(DialogueTerminal, CoprocessorNoticeGoesThroughTheScreenRules) {
  struct Case {
    const char* name;
    std::string value;
    std::string screenBefore;
    std::vector<std::string> rows;
    int bells;
  };
  const std::string wide(75, 'n');
  for (const Case& c : {
           Case{"sequences",
                "\x1B]2;PWNED\x07\x1B[?1049h\u00E9",
                "$ qzxcnvt\r\n",
                {"$ qzxcnvt", "\u2190]2;PWNED\u2190[?1049h\u00E9", "", "Invalid parameter: /X"},
                1},
           Case{"fit rule",
                "  " + wide,
                "$ qzxcnvt",
                {"$ qzxcnvt", wide, "", "Invalid parameter: /X"},
                0},
       }) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::putVersion10Examples(dir);
    PtyRun run({.arguments = {"/x"},
                .directory = dir.path(),
                .environment = {"NO87=" + c.value},
                .screenBefore = c.screenBefore});
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_EQ(joined(run.screen().text()), joined(padded(c.rows)));
    EXPECT_EQ(run.screen().bells(), c.bells);
    for (const std::string_view raw : {"\x1B]", "\x1B[?"}) {
      EXPECT_EQ(run.output().find(raw), std::string::npos) << hex(run.output());
    }
  }
}

TEST(DialogueTerminal, LongTailWrapsAtTheRowEndWithoutAnEmptyRow) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  const std::string tail = "/" + std::string(79, 'a');  // 80 bytes: a whole row
  PtyRun run({.arguments = {tail}, .directory = dir.path()});
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()),
            joined(padded({"", "Invalid parameter:", "/" + std::string(79, 'A')})));
  EXPECT_EQ(run.screen().cursor(), (ScreenCursor{4, 1}));
}

TEST(DialogueTerminal, TerminalModesAreKeysOnlyDuringTheRunAndRestoredAfter) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.directory = dir.path()});
  const termios& before = run.modesBefore();
  ASSERT_TRUE(run.waitForText(kPromptKey));
  const termios during = run.modes();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
  run.send("\x03");  // Ctrl-C is a key, not a signal
  EXPECT_EQ(run.waitForExit(), 0);
  const termios after = run.modes();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(hex({reinterpret_cast<const char*>(after.c_cc), NCCS}),
            hex({reinterpret_cast<const char*>(before.c_cc), NCCS}));
  EXPECT_EQ(joined(run.screen().text()), joined(padded(successRows())));
}

// A termination request while the program waits for the key: the run ends in order, the
// terminal gets its modes back, and the process ends by that signal.
TEST(DialogueTerminal, TerminationAtThePromptRestoresTheTerminal) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.directory = dir.path()});
  ASSERT_TRUE(run.waitForText(kPromptKey));
  run.pumpFor(50ms);  // the program is in its key wait
  run.signal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), -1);
  EXPECT_EQ(run.endingSignal(), SIGTERM);
  EXPECT_EQ(run.modes().c_lflag, run.modesBefore().c_lflag);
  EXPECT_EQ(run.modes().c_iflag, run.modesBefore().c_iflag);
  EXPECT_EQ(joined(run.screen().text()), joined(padded(bannerRows())));
}

// Standard output to a file, keys from the terminal: the file gets the bytes as they are,
// the terminal's screen is cleared all the same and shows nothing else.
TEST(DialogueTerminal, RedirectedOutputStillClearsTheTerminal) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.directory = dir.path(),
              .screenBefore = "old text",
              .standardOutputFile = dir / "out.txt"});
  run.pumpFor(300ms);
  run.send("q");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()), joined(padded({})));
  EXPECT_EQ(run.screen().cursor(), (ScreenCursor{1, 1}));
  const std::string written = dir.read("out.txt");
  EXPECT_EQ(written.find('\x1B'), std::string::npos) << hex(written);
  EXPECT_EQ(written.substr(0, 81), std::string(79, '\xCD') + "\r\n") << hex(written);
  EXPECT_EQ(written.substr(written.size() - 19), "\r\n>>> ABORTED <<<\r\n") << hex(written);
}

TEST(DialogueTerminal, RedirectedOutputFitsItemsToTheTerminalWidth) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  const std::string tail = "/" + std::string(29, 'x');  // 30 bytes after 19: not in 40 columns
  PtyRun run({.arguments = {tail},
              .directory = dir.path(),
              .columns = 40,
              .standardOutputFile = dir / "out.txt"});
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(hex(dir.read("out.txt")),
            hex("\r\nInvalid parameter: \r\n/" + std::string(29, 'X') + "\r\n"));
}

// Keys from a pipe, the screen on the terminal: the next byte is the key.
TEST(DialogueTerminal, KeyFromAPipeAnswersThePromptOnTheScreen) {
  test::TempDir dir;
  test::putVersion10Examples(dir);
  PtyRun run({.directory = dir.path(), .standardInput = "Q"});
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(joined(run.screen().text()), joined(padded(abortRows())));
  PtyRun empty({.directory = dir.path(), .standardInput = ""});
  EXPECT_EQ(empty.waitForExit(), 0);
  EXPECT_EQ(joined(empty.screen().text()), joined(padded(bannerRows())));
}

}  // namespace
}  // namespace qzx
