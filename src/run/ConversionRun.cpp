/*
 * Carries one run from the command tail to the closing message. The upper-cased tail is looked up
 * in a table that says which of the two conversions to do, and a tail with no row is reported and
 * ends the run before the screen is cleared. Otherwise the banner and prompt appear and a single
 * key decides between aborting and converting. No conversion is called before that key has been
 * read.
 */
#include "run/ConversionRun.h"

#include <array>
#include <optional>
#include <source_location>

#include "console/CommandTail.h"
#include "console/Keyboard.h"
#include "console/Screen.h"
#include "console/TextOperations.h"
#include "convert/ProgramList.h"
#include "convert/SettingsFile.h"
#include "failure/RaiseError.h"
#include "run/DialogueTexts.h"

namespace qzx {
namespace {

struct Selection {
  bool settingsFile;
  bool programList;
};

struct SwitchRow {
  std::string_view switchText;
  Selection selection;
};

// Compared in this order; the first equal switch text decides.
constexpr std::array kSwitches{
    SwitchRow{text::kSettingsOnlySwitch, {true, false}},
    SwitchRow{text::kProgramListOnlySwitch, {false, true}},
    SwitchRow{"", {true, true}},
};

// The whole text must equal a row, so "/M /P" gives nullopt rather than both files.
std::optional<Selection> resolveSwitch(const String& switchText) {
  for (const SwitchRow& row : kSwitches) {
    if (switchText == String{row.switchText}) return row.selection;
  }
  return std::nullopt;
}

// Each print is a call site of its own: the helpers pass their caller's place on.
void print(std::string_view line, bool lineEnd = true,
           const std::source_location& where = std::source_location::current()) {
  printText(line, lineEnd, where);
}

void printBlankLine(const std::source_location& where = std::source_location::current()) {
  printText({}, true, where);
}

[[noreturn]] void reportInvalidSwitch() {
  printBlankLine();
  print(text::kInvalidParameter, false);
  printString(upperCase(commandTail()), true);
  endRun();
}

void showBannerAndPrompt() {
  clearScreen();
  printString(repeatChar(text::kRuleLength, text::kUpperRuleByte), true);
  print(text::kTitle);
  print(text::kNotice);
  printString(repeatChar(text::kRuleLength, text::kLowerRuleByte), true);
  printBlankLine();
  print(text::kPromptPath);
  print(text::kPromptKey);
}

[[noreturn]] void abortRun() {
  printBlankLine();
  print(text::kAborted);
  endRun();
}

}  // namespace

void conversionRun() {
  const String switchText = upperCase(commandTail());
  const std::optional<Selection> selection = resolveSwitch(switchText);
  // reportInvalidSwitch does not return, so selection holds a value from here on.
  if (!selection) reportInvalidSwitch();

  showBannerAndPrompt();
  const String answerKey = readKey();
  // Folding the case lets q abort as well as Q.
  if (upperCase(answerKey) == String{text::kAbortAnswer}) abortRun();

  printBlankLine();
  // Left open: these 30 characters put the cursor in column 31, and the 15 of kProgressEnd still
  // fit an 80-column row after them.
  print(text::kProgressStart, false);
  if (selection->settingsFile) convertSettingsFile();
  if (selection->programList) convertProgramList();
  print(text::kProgressEnd);

  printBlankLine();
  print(text::kFinished);
  printBlankLine();
  endRun();
}

}  // namespace qzx
