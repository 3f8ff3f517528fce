#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure/RaiseError.h"
#include "failure/String.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

class StringStorage : public testing::Test {
 protected:
  void SetUp() override { test::forgetFailure(); }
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
  const test::StringStorageRoom room(10);
  EXPECT_EQ(codeOf([] { String s{std::string_view{"0123456789"}}; }), 0);
  EXPECT_EQ(codeOf([] { String s{std::string_view{"0123456789A"}}; }), error::OutOfStringSpace);
}

TEST_F(StringStorage, JoiningNeedsRoomForBothWhileTheNewOneIsBuilt) {
  const test::StringStorageRoom room(10);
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

// A String made from text that itself lies in the storage, where making it compacts the
// storage and moves that text: the copy must still be of the text.
TEST_F(StringStorage, CompactionMovesTheTextBeingCopied) {
  for (const bool join : {false, true}) {
    // A gap of three bytes before the source and no room behind it for the new text.
    const test::StringStorageRoom room(join ? 12 : 10);
    std::optional<String> gap{String{std::string_view{"gap"}}};
    const String source{std::string_view{"abcd"}};
    gap.reset();
    const String made = join ? source.joined(source.bytes().first(2)) : source;
    EXPECT_EQ(made.view(), join ? "abcdab" : "abcd");
    EXPECT_EQ(source.view(), "abcd");
  }
}

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

// A text that takes its old place grows only into its own gap: not into the text made
// after it, whether it was the last text when it grew, shrank first, or the storage was
// compacted in between.
TEST_F(StringStorage, ATextGrownInPlaceNeverRunsIntoTheNextOne) {
  for (const bool compactFirst : {false, true}) {
    const test::StringStorageRoom room(40);
    String first{std::string_view{"ab"}};
    std::optional<String> gap{String{std::string_view{"0123456789"}}};
    String grown{std::string_view{"cd"}};
    grown.assign(bytesOf("cdef"));  // the last text, grown in place
    grown.assign(bytesOf("c"));     // and shrunk again
    gap.reset();
    if (compactFirst) {
      const String filler{std::string(30, 'f')};  // no room behind the last: compacted
    }
    const String next{std::string_view{"xy"}};
    grown.assign(bytesOf("cdef"));
    grown.assign(bytesOf("cdefghij"));
    EXPECT_EQ(first.view(), "ab");
    EXPECT_EQ(grown.view(), "cdefghij");
    EXPECT_EQ(next.view(), "xy") << (compactFirst ? "after a compaction" : "no compaction");
  }
}

// A variable read empty keeps its place, so that its next text lands there again without
// new room; it holds its place only until a compaction, after which its next text goes to
// new room and never lands on a text the compaction moved there.
TEST_F(StringStorage, AnEmptiedStringKeepsItsPlaceOnlyUntilACompaction) {
  const test::StringStorageRoom room(21);
  const std::size_t base = stringStorageInUse();
  std::vector<String> variables(10);
  for (String& variable : variables) variable.assign(bytesOf("ab"));
  for (String& variable : variables) variable.assign({});
  EXPECT_EQ(stringStorageInUse(), base);
  variables[0].assign(bytesOf("cd"));
  const String wide{std::string(18, 'w')};  // fits only once the places are compacted away
  variables[1].assign(bytesOf("x"));
  EXPECT_EQ(variables[0].view(), "cd");
  EXPECT_EQ(variables[1].view(), "x");
  EXPECT_EQ(wide.view(), std::string(18, 'w'));
  EXPECT_EQ(stringStorageInUse(), base + 21);
}

// Random makes, copies, joins, moves, releases and assignments of bytes (from the same String
// too, or of a short text moved as one chunk, as a read statement moves a field's value, with
// other bytes behind it in the chunk) in a small storage, against plain strings:
// every live String keeps its bytes through every compaction, the storage charges exactly
// the live lengths, and error 14 comes exactly when the live lengths leave no room.
TEST_F(StringStorage, KeepsEveryLiveTextThroughCompactionsLikeAModel) {
  constexpr std::size_t kRoom = 300;
  const test::StringStorageRoom room(kRoom);
  const std::size_t base = stringStorageInUse();
  std::mt19937 random{60};
  std::vector<String> strings(24);
  std::vector<std::string> model(strings.size());
  const auto modelInUse = [&] {
    std::size_t sum = 0;
    for (const auto& text : model) sum += text.size();
    return sum;
  };
  std::uniform_int_distribution<std::size_t> which{0, strings.size() - 1};
  std::uniform_int_distribution<int> action{0, 6};
  std::uniform_int_distribution<std::size_t> chunkLength{0, kChunkCopy};
  // A field's value in its block: the chunk's bytes behind the text are not the text's.
  std::array<Byte, 2 * kChunkCopy> block{};
  std::uniform_int_distribution<std::size_t> length{0, 40};
  for (int step = 0; step < 20000; ++step) {
    const std::size_t a = which(random);
    const std::size_t b = which(random);
    std::string expected;
    const int act = action(random);
    switch (act) {
      case 0: expected = std::string(length(random), static_cast<char>('a' + step % 26)); break;
      case 1: expected = model[b]; break;
      case 2: expected = model[a] + model[b].substr(0, model[b].size() / 2); break;
      case 5: expected = model[b].substr(model[b].size() / 3); break;
      case 6:
        expected = std::string(chunkLength(random), static_cast<char>('A' + step % 26));
        break;
      default: break;
    }
    // The old text of a lives while the new one is made, except where it is moved away.
    const bool selfCopy = act == 1 && a == b;
    const bool fits = (act == 3 || act == 4) || selfCopy || expected.size() <= kRoom - modelInUse();
    const FailureCode code = [&]() -> FailureCode {
      try {
        switch (act) {
          case 0: strings[a] = String{std::string_view{expected}}; break;
          case 1: strings[a] = strings[b]; break;
          case 2:
            strings[a] = strings[a].joined(strings[b].bytes().first(strings[b].size() / 2));
            break;
          case 3: strings[a] = std::move(strings[b]); break;
          case 4: strings[a] = String{}; break;
          case 5: strings[a].assign(strings[b].bytes().subspan(strings[b].size() / 3)); break;
          default: {
            block.fill('#');
            std::copy(expected.begin(), expected.end(), block.begin());
            const Bytes value = Bytes{block}.first(expected.size());
            if (!strings[a].assignedInPlaceAsChunk(value)) strings[a].assign(value);
            break;
          }
        }
      } catch (const RunEnd& end) {
        test::forgetFailure();
        return end.code;
      }
      return 0;
    }();
    ASSERT_EQ(code, fits ? 0 : error::OutOfStringSpace) << "step " << step;
    if (code == 0) {
      if (act == 3 && a != b) {
        model[a] = std::move(model[b]);
        model[b].clear();
      } else if (act == 4) {
        model[a].clear();
      } else if (act < 3 || act >= 5) {
        model[a] = expected;
      }
    }
    for (std::size_t k = 0; k < strings.size(); ++k) {
      ASSERT_EQ(std::string(strings[k].view()), model[k]) << "step " << step << ", string " << k;
    }
    ASSERT_EQ(stringStorageInUse(), base + modelInUse()) << "step " << step;
  }
}

TEST(StringStorage_StringEquality, MeansSameLengthAndSameBytes) {
  EXPECT_EQ(String{std::string_view{"/M"}}, String{std::string_view{"/M"}});
  EXPECT_NE(String{std::string_view{"/M"}}, String{std::string_view{"/M "}});
  EXPECT_NE(String{std::string_view{"/m"}}, String{std::string_view{"/M"}});
  EXPECT_EQ(String{}, String{std::string_view{""}});
}

}  // namespace
}  // namespace qzx
