#include <gtest/gtest.h>

#include "failure/RaiseError.h"
#include "failure/String.h"

namespace qzx {
namespace {

class StringStorage : public testing::Test {
 protected:
  void SetUp() override { resetFailureCode(); }
  void TearDown() override { setStringStorageCapacity(kStringStorageCapacity); }
};

FailureCode codeOf(void (*action)()) {
  try {
    action();
  } catch (const RunEnd& end) {
    return end.code;
  }
  return 0;
}

TEST_F(StringStorage, LiveStringsAreChargedAndGivenBack) {
  const std::size_t before = stringStorageInUse();
  {
    String a{std::string_view{"abc"}};
    String b = a;
    EXPECT_EQ(stringStorageInUse(), before + 6);
    String c = std::move(b);
    EXPECT_EQ(stringStorageInUse(), before + 6);
  }
  EXPECT_EQ(stringStorageInUse(), before);
}

TEST_F(StringStorage, TextThatFindsNoRoomIsError14) {
  setStringStorageCapacity(stringStorageInUse() + 10);
  EXPECT_EQ(codeOf([] { String s{std::string_view{"0123456789"}}; }), 0);
  EXPECT_EQ(codeOf([] { String s{std::string_view{"0123456789A"}}; }), error::OutOfStringSpace);
}

TEST_F(StringStorage, JoiningNeedsRoomForBothWhileTheNewOneIsBuilt) {
  setStringStorageCapacity(stringStorageInUse() + 10);
  EXPECT_EQ(codeOf([] {
              const String five{std::string_view{"12345"}};
              const String joined = five.joined(five.bytes());
            }),
            error::OutOfStringSpace);
}

TEST_F(StringStorage, NoStringIsLongerThan32767Bytes) {
  EXPECT_EQ(codeOf([] { String s{std::string(32767, 'x')}; }), 0);
  EXPECT_EQ(codeOf([] { String s{std::string(32768, 'x')}; }), error::OutOfStringSpace);
}

TEST(StringEquality, MeansSameLengthAndSameBytes) {
  EXPECT_EQ(String{std::string_view{"/M"}}, String{std::string_view{"/M"}});
  EXPECT_NE(String{std::string_view{"/M"}}, String{std::string_view{"/M "}});
  EXPECT_NE(String{std::string_view{"/m"}}, String{std::string_view{"/M"}});
  EXPECT_EQ(String{}, String{std::string_view{""}});
}

}  // namespace
}  // namespace qzx
