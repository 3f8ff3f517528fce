// readKey's loop and the key wait after a report, over a scripted terminal input.
#include "console/KeyReading.h"

#include <gtest/gtest.h>

#include <deque>

namespace qzx {
namespace {

// Each read gives the next scripted chunk; a chunk of nullopt is the end of input. Once
// the script is used up, reads time out (or end, for a read without a limit).
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(std::deque<std::optional<std::string>> chunks, std::string typedAhead = "")
      : chunks_(std::move(chunks)), typedAhead_(std::move(typedAhead)) {}

  std::optional<std::string> read(std::optional<std::chrono::milliseconds> limit) override {
    limits.push_back(limit);
    if (!typedAhead_.empty()) return std::exchange(typedAhead_, "");
    if (chunks_.empty()) return limit ? std::optional<std::string>{""} : std::nullopt;
    auto chunk = chunks_.front();
    chunks_.pop_front();
    return chunk;
  }
  void discardTypeAhead() override {
    typedAhead_.clear();
    ++discards;
  }

  std::vector<std::optional<std::chrono::milliseconds>> limits;
  int discards = 0;

 private:
  std::deque<std::optional<std::string>> chunks_;
  std::string typedAhead_;
};

TEST(KeyReading_ReadKey, SkipsIgnoredKeysAndGivesTheFirstByte) {
  ScriptedKeys keys({"\x1B[1;5A", "\x1B,", "\x1BOP"});
  KeyDecoder decoder;
  EXPECT_EQ(readKeyByte(keys, decoder), Byte{0});
  EXPECT_EQ(keys.discards, 0);  // nothing typed ahead is discarded
}

TEST(KeyReading_ReadKey, LoneEscapeIsTheEscapeKeyAfterAShortWait) {
  ScriptedKeys keys({"\x1B"});
  KeyDecoder decoder;
  EXPECT_EQ(readKeyByte(keys, decoder), Byte{27});
  ASSERT_EQ(keys.limits.size(), 2u);
  EXPECT_EQ(keys.limits[0], std::nullopt);  // the first byte is awaited for as long as it takes
  EXPECT_EQ(keys.limits[1], kEscapeWait);
}

TEST(KeyReading_ReadKey, SequenceArrivingInPiecesIsOneKey) {
  ScriptedKeys keys({"\x1B", "[1", ";5", "D", "x"});
  KeyDecoder decoder;
  EXPECT_EQ(readKeyByte(keys, decoder), Byte{0});
  EXPECT_EQ(readKeyByte(keys, decoder), Byte{'x'});
}

TEST(KeyReading_ReadKey, EndOfInputGivesNothing) {
  ScriptedKeys keys({std::nullopt});
  KeyDecoder decoder;
  EXPECT_EQ(readKeyByte(keys, decoder), std::nullopt);
  ScriptedKeys ignoredThenEnd({"\x1B[1;5A", std::nullopt});
  EXPECT_EQ(readKeyByte(ignoredThenEnd, decoder), std::nullopt);
}

TEST(KeyReading_KeyWait, DiscardsTypeAheadThenTakesOneWholeKey) {
  // "ab" was typed before the wait and the decoder still holds a key: neither answers.
  ScriptedKeys keys({"\x1B[15;5~", "z"}, "ab");
  KeyDecoder decoder;
  decoder.feed("q");
  EXPECT_TRUE(waitForFreshKey(keys, decoder));
  EXPECT_EQ(keys.discards, 1);
  // The whole sequence was taken: the next key is the z typed after it.
  EXPECT_EQ(readKeyByte(keys, decoder), Byte{'z'});
}

TEST(KeyReading_KeyWait, AnyKeyAnswersEvenOneThatReadKeyIgnores) {
  ScriptedKeys keys({"\x1B[1;5A"});
  KeyDecoder decoder;
  EXPECT_TRUE(waitForFreshKey(keys, decoder));
  ScriptedKeys ended({std::nullopt});
  EXPECT_FALSE(waitForFreshKey(ended, decoder));
}

}  // namespace
}  // namespace qzx
