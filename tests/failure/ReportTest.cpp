#include <gtest/gtest.h>

#include "failure/MessageTable.h"
#include "failure/Report.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

TEST(LocatedReport, MissingFileReadsAsOneLineWithTwoBlanksBeforeAt) {
  const std::string expected =
      "\r\nFile not found in module QZXCNVT  at address 1A2B:00F0\r\n";
  // Compared as hex so that a mismatch in the line ends or the two blanks shows in the failure
  // output.
  const std::string actual = locatedReport(error::FileNotFound, CallSite{0x1A2B, 0x00F0});
  EXPECT_EQ(hex(actual), hex(expected));
}

TEST(LocatedReport, NumberWithoutEntryIsUnprintable) {
  // Both halves of the address are padded to four digits: segment 0 prints as 0000.
  EXPECT_EQ(locatedReport(200, CallSite{0, 0xABCD}),
            "\r\nUnprintable error in module QZXCNVT  at address 0000:ABCD\r\n");
}

TEST(LocatedReport, FatalConditionUsesItsOwnCode) {
  EXPECT_EQ(locatedReport(fatal::StringSpaceCorrupt, CallSite{0xFFFF, 1}),
            "\r\nString space corrupt in module QZXCNVT  at address FFFF:0001\r\n");
}

TEST(PlainReport, HasNoLineEndAfterTheText) {
  EXPECT_EQ(plainReport(startup::RequiresDos210), "\r\nRequires DOS 2.10 or later");
  EXPECT_EQ(plainReport(startup::FarHeapCorrupt), "\r\nFar heap corrupt");
}

// Unlike the plain report, the text here ends its own lines, so a caller that adds a line end
// would leave a blank line.
TEST(LowLevelReport, CarriesTheHeadAndTheCodesOwnLineEnds) {
  EXPECT_EQ(lowLevelReport(lowlevel::StackOverflow),
            "\r\nrun-time error R6000\r\n- stack overflow\r\n");
  EXPECT_EQ(lowLevelReport(lowlevel::IntegerDivideByZero),
            "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

TEST(KeyWaitPrompt, StartsOnAFreshLine) {
  EXPECT_EQ(keyWaitPrompt(), "\r\nHit any key to return to system");
}

struct NumberedText {
  FailureCode number;
  const char* text;
};

class NumberedErrorText : public testing::TestWithParam<NumberedText> {};

TEST_P(NumberedErrorText, IsTheTableText) {
  EXPECT_EQ(reportedText(GetParam().number), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    EveryNumberTheProgramRaises, NumberedErrorText,
    testing::Values(NumberedText{5, "Illegal function call"}, NumberedText{6, "Overflow"},
                    NumberedText{7, "Out of memory"}, NumberedText{9, "Subscript out of range"},
                    NumberedText{13, "Type mismatch"}, NumberedText{14, "Out of string space"},
                    NumberedText{24, "Device timeout"}, NumberedText{25, "Device fault"},
                    NumberedText{27, "Out of paper"}, NumberedText{52, "Bad file name or number"},
                    NumberedText{53, "File not found"}, NumberedText{54, "Bad file mode"},
                    NumberedText{55, "File already open"}, NumberedText{57, "Device I/O error"},
                    NumberedText{61, "Disk full"}, NumberedText{62, "Input past end of file"},
                    NumberedText{63, "Bad record number"}, NumberedText{64, "Bad file name"},
                    NumberedText{65, "Field cannot be written"}, NumberedText{67, "Too many files"},
                    NumberedText{68, "Device unavailable"}, NumberedText{70, "Permission denied"},
                    NumberedText{71, "Disk not ready"}, NumberedText{72, "Disk-media error"},
                    NumberedText{75, "Path/File access error"}, NumberedText{76, "Path not found"},
                    NumberedText{1, "Unprintable error"}, NumberedText{255, "Unprintable error"}));

TEST(MessageText, FindsOnlyExactCodes) {
  // 0x1035 is 0x1000 + 53, as 53 is 0x35.
  EXPECT_EQ(messageText(0x1035), "File not found");
  EXPECT_EQ(messageText(53), std::nullopt);  // a number is looked up under 0x1000 plus it
  // A code without an entry gives no value here; the fallback wording comes from reportedText, not
  // from this lookup.
  EXPECT_EQ(messageText(0x9801), std::nullopt);
}

TEST(FailureClasses, FollowTheHighByte) {
  EXPECT_EQ(classOf(1), FailureClass::Numbered);
  EXPECT_EQ(classOf(255), FailureClass::Numbered);
  EXPECT_EQ(classOf(0x9000), FailureClass::Fatal);
  // The last fatal code: high bytes 0x90 and 0x93 are both fatal, and 0x94 just after is not.
  EXPECT_EQ(classOf(0x93FF), FailureClass::Fatal);
  EXPECT_EQ(classOf(0x9400), FailureClass::Unused);
  EXPECT_EQ(classOf(0x9800), FailureClass::StartUp);
  EXPECT_EQ(classOf(0x99FF), FailureClass::StartUp);
  EXPECT_EQ(classOf(0x9A00), FailureClass::LowLevel);
  // The low byte 7 is a number with a text, but the high byte 0x80 alone decides.
  EXPECT_EQ(classOf(0x8007), FailureClass::Unused);
}

}  // namespace
}  // namespace qzx
