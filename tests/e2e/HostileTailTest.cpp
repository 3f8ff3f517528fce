// Command tails of any bytes on a terminal: escape sequences, control bytes and bytes of 128
// and above are shown as their code page 437 glyphs and never reach the terminal as they
// are. The terminal receives nothing but the program's own few sequences, the bell, and
// UTF-8 glyphs of code page 437.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

#include "console/Cp437.h"
#include "failure/String.h"
#include "support/Pty.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using test::hex;

// Every character a glyph of code page 437 may be drawn as.
const std::set<char32_t>& cp437Glyphs() {
  static const std::set<char32_t> glyphs = [] {
    std::set<char32_t> all;
    for (int byte = 0; byte < 256; ++byte) all.insert(cp437Glyph(static_cast<Byte>(byte)));
    return all;
  }();
  return glyphs;
}

// The character of the UTF-8 sequence at the start of bytes, and its length; nothing for a
// broken sequence.
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || bytes.size() < length) return std::nullopt;
  char32_t character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    character = (character << 6) | (next & 0x3F);
  }
  return std::pair{character, length};
}

// The sequences the program sends itself, by their final byte, with the parameters each
// takes: the cursor move (row and column), the erase up to the cursor, the normal attribute,
// the row deleted and inserted for scrolling, and the cursor query.
bool ownSequence(char final, std::string_view parameters) {
  const auto number = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t semicolon = parameters.find(';');
  switch (final) {
    case 'H':
      return semicolon != std::string_view::npos && number(parameters.substr(0, semicolon)) &&
             number(parameters.substr(semicolon + 1));
    case 'J': return parameters == "1";
    case 'n': return parameters == "6";
    case 'm':
    case 'M':
    case 'L': return parameters.empty();
    default: return false;
  }
}

// Checks what the program wrote to the terminal, item by item: one of its own sequences,
// the bell, a printable ASCII byte, or the UTF-8 of a code page 437 glyph. Gives the first
// item that is none of these, or "". Counts the bells.
std::string firstForeignItem(std::string_view output, int& bells) {
  std::size_t at = 0;
  while (at < output.size()) {
    const auto byte = static_cast<unsigned char>(output[at]);
    if (byte == 0x1B) {
      if (at + 1 >= output.size() || output[at + 1] != '[') return std::string(output.substr(at, 8));
      const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
      if (end == std::string_view::npos ||
          !ownSequence(output[end], output.substr(at + 2, end - at - 2))) {
        return std::string(output.substr(at, 12));
      }
      at = end + 1;
    } else if (byte == 0x07) {
      ++bells;
      ++at;
    } else if (byte >= 0x20 && byte < 0x7F) {
      ++at;
    } else {
      const auto decoded = utf8At(output.substr(at));
      if (!decoded || decoded->first < 0xA0 || !cp437Glyphs().count(decoded->first)) {
        return std::string(output.substr(at, 4));
      }
      at += decoded->second;
    }
  }
  return "";
}

// A report is the program's own fixed text, written as it is with its line ends (the
// terminal adds a CR before each LF): it holds no byte of the tail.
std::string withoutReport(const std::string& output) {
  static const std::regex report(
      "\r+\n[A-Za-z /-]+ in module QZXCNVT  at address [0-9A-F]{4}:[0-9A-F]{4}\r+\n"
      "(\r+\nHit any key to return to system(\r+\n)?)?");
  return std::regex_replace(output, report, "");
}

// Runs the program with the tail on a terminal; a report's key wait is answered. Gives
// whether there was a report.
// With shownRow set: the row the tail is shown on, as the terminal's screen has it.
bool expectOnlyGlyphsReachTheTerminal(const std::string& tail,
                                      const std::optional<std::string>& shownRow = {}) {
  SCOPED_TRACE("tail " + hex(tail.substr(0, 64)));
  test::TempDir dir;
  test::putVersion10Examples(dir);
  test::PtyRun run({.arguments = {tail}, .directory = dir.path()});
  std::optional<int> exit;
  bool reported = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       !exit && !reported && std::chrono::steady_clock::now() < deadline;) {
    exit = run.waitForExit(20ms);
    reported = !exit && run.waitForText("Hit any key to return to system", 20ms);
  }
  if (reported) {
    run.pumpFor(400ms);
    run.send("x");
    exit = run.waitForExit(5s);
  }
  EXPECT_EQ(exit, 0) << "the run did not end by itself";
  int bells = 0;
  EXPECT_EQ(hex(firstForeignItem(withoutReport(run.output()), bells)), "")
      << "a raw byte reached the terminal";
  // Only a bell byte of the shown tail rings; the tail ends at its first CR. A tail too long
  // to be shown rings nothing.
  const std::string shown = reported ? "" : tail.substr(0, tail.find('\r'));
  EXPECT_EQ(bells, std::count(shown.begin(), shown.end(), '\x07'));
  if (shownRow) {
    EXPECT_EQ(run.screen().row(2), *shownRow);
  }
  EXPECT_EQ(dir.read("QZX.DAT"), test::readFile(QZX_SOURCE_DIR "/examples/version-1.0/QZX.DAT"));
  return reported;
}

// The glyph of code page 437's byte 128 to 255 whose UTF-8 starts the bytes, or "": such a
// character is what the user typed, and the program shows it as that glyph.
std::string typedGlyphAt(std::string_view bytes) {
  for (int byte = 128; byte < 256; ++byte) {
    const std::string glyph = cp437Utf8(static_cast<Byte>(byte));
    if (bytes.substr(0, glyph.size()) == glyph) return glyph;
  }
  return "";
}

// The row of the invalid parameter message for a tail of glyph bytes that fits beside it.
std::string shownAsGlyphs(const std::string& tail) {
  std::string row = "Invalid parameter: ";
  for (std::size_t at = 0; at < tail.size();) {
    const std::string typed = typedGlyphAt(std::string_view(tail).substr(at));
    if (!typed.empty()) {
      row += typed;
      at += typed.size();
      continue;
    }
    const char c = tail[at++];
    row += cp437Utf8(static_cast<Byte>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(HostileTail, TheCheckCatchesRawSequences) {
  int bells = 0;
  for (const char* raw : {"\x1B[2J", "\x1B[6;1H\x1B" "c", "\x9B" "2J", "\xC2\x9B", "\x0E", "\x1B]0;t"}) {
    EXPECT_NE(firstForeignItem(std::string("\x1B[3;1Hab") + raw, bells), "") << hex(raw);
  }
  EXPECT_EQ(firstForeignItem("\x1B[m\x1B[3;1H\x1B[1J\x1B[1;1H\x1B[M\x1B[24;1H\x1B[L\x1B[6n\x07\xE2\x86\x90",
                             bells), "");
}

TEST(HostileTail, SequencesAndControlBytesAreShownAsGlyphs) {
  for (const std::string& tail : {
           std::string("/\x1B" "c"),                         // reset the terminal
           std::string("/\x1B[?1049h\x1B[?25l"),             // other screen, cursor hidden
           std::string("/\x1B]52;c;aGVsbG8=\x07"),           // write the clipboard
           std::string("/\x1BP+q544e\x1B\\"),                // ask the terminal for a setting
           std::string("/\x1B[6n\x1B[c\x1B[21t"),            // make the terminal answer
           std::string("/\x9B" "2J\x9D" "0;t\x9C\x90q\x9C"),  // the 8-bit forms of CSI, OSC, DCS
           std::string("/\xC2\x9B" "2J\xE2\x80\xAE"),        // UTF-8 of CSI and of a direction mark
           std::string("/\x08\x08\x08\x7F\x0C\x0B\x1C\x1D\x1E\x1F\t\n\x0E\x0F"),
           std::string("/\x1B[1;31m\x1B[5m\x1B(0lqk\x1B(B"),  // colours, blinking, line drawing
           std::string("/\x1B[999;999H\x1B[2J\x1B[3J\x1B[r"),
       }) {
    EXPECT_FALSE(expectOnlyGlyphsReachTheTerminal(tail)) << "no report";
  }
}

// Tails of the bytes that are drawn as glyphs (every byte but the screen commands: bell, tab,
// line feed, home, clear, carriage return and the four cursor moves): the row shows them, a
// character of code page 437 in UTF-8 as that character.
TEST(HostileTail, RandomTailsOfGlyphBytesAreShownByteForByte) {
  static const std::string_view kScreenCommands = "\x07\t\n\x0B\x0C\r\x1C\x1D\x1E\x1F";
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> length(1, 59);
  for (int tail = 0; tail < 40; ++tail) {
    std::string bytes = "/X";
    const auto wanted = static_cast<std::size_t>(length(random));
    while (bytes.size() < wanted) {
      const char c = static_cast<char>(byte(random));
      if (kScreenCommands.find(c) == std::string_view::npos) bytes += c;
    }
    EXPECT_FALSE(expectOnlyGlyphsReachTheTerminal(bytes, shownAsGlyphs(bytes))) << "no report";
  }
}

TEST(HostileTail, RandomTailsOfAnyBytesAreShownAsGlyphs) {
  std::mt19937 random(1989);
  std::uniform_int_distribution<int> byte(1, 255);  // a command line holds no NUL byte
  std::uniform_int_distribution<int> length(1, 300);
  for (int tail = 0; tail < 40; ++tail) {
    std::string bytes = "/X";
    for (int i = length(random); i > 0; --i) bytes += static_cast<char>(byte(random));
    EXPECT_FALSE(expectOnlyGlyphsReachTheTerminal(bytes)) << "no report";
  }
}

// A tail too long for the string storage to hold its copies ends in a report, still drawn
// as glyphs, and the run ends once its key is answered: a tail that the storage holds twice
// but not three times fails as it is shown, a longer one before the banner.
TEST(HostileTail, ATailTooLongForTheStringStorageIsReported) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(1, 254);
  for (const std::size_t length : {kStringStorageCapacity / 2 - 5000, kStringStorageCapacity / 2 + 5000}) {
    std::string bytes = "/X";
    while (bytes.size() < length) {
      const int c = byte(random);
      bytes += static_cast<char>(c == '\r' ? 255 : c);  // a CR would end the tail
    }
    EXPECT_TRUE(expectOnlyGlyphsReachTheTerminal(bytes)) << "length " << length;
  }
}

}  // namespace
}  // namespace qzx
