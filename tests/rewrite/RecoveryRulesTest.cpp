// Recovery's decisions on bytes alone: which files an interrupted rewrite can leave (and so get
// their old contents back), which hold the new contents, and which were changed after the
// crash and must be left exactly as they are; and what becomes of the copy in each case.
#include <gtest/gtest.h>

#include <string>

#include "rewrite/RecoveryRules.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

const char* nameOf(FileAfterCrash state) {
  switch (state) {
    case FileAfterCrash::Old: return "Old";
    case FileAfterCrash::New: return "New";
    case FileAfterCrash::Interrupted: return "Interrupted";
    case FileAfterCrash::Changed: return "Changed";
  }
  return "?";
}

struct StateCase {
  const char* what;
  std::string file;
  FileAfterCrash expected;
};

void expectStates(std::string_view old, std::string_view neu, const std::vector<StateCase>& cases) {
  for (const StateCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + test::hex(c.file));
    EXPECT_STREQ(nameOf(fileAfterCrash(bytesOf(c.file), bytesOf(old), bytesOf(neu))),
                 nameOf(c.expected));
  }
}

using std::string;
constexpr auto Old = FileAfterCrash::Old;
constexpr auto New = FileAfterCrash::New;
constexpr auto Interrupted = FileAfterCrash::Interrupted;
constexpr auto Changed = FileAfterCrash::Changed;

// The new contents longer than the old: the write extends the file, and a power cut may leave
// the extension's length on the disk before its bytes (zeros).
TEST(RecoveryRules, FileGrowingFromOldToNew) {
  const string old = "aaaa";
  const string neu = "BBBBBBBB";
  expectStates(
      old, neu,
      {
          {"the old contents", old, Old},
          {"the new contents", neu, New},
          {"the first new bytes over the old", "BBaa", Interrupted},
          {"new and old bytes mixed, as sectors land", "aBaB", Interrupted},
          {"new bytes past the old end, the old ones still there", "aaaaBB", Interrupted},
          {"the whole new length, part of it still old", "aaBBBBBB", Interrupted},
          {"the extension's length with zeros", string("BBBB") + string(4, '\0'), Interrupted},
          {"zeros and new bytes in the extension", string("aaaaB\0B\0", 8), Interrupted},
          {"a zero within the old length", string("a\0aa", 4), Changed},
          {"shorter than the old contents", "aaa", Changed},
          {"longer than the new contents", neu + "B", Changed},
          {"a byte that is neither", "aaXa", Changed},
          {"the user's edit of the same length", "wxyz", Changed},
          {"empty", "", Changed},
      });
}

// The new contents shorter: the write leaves the old tail until the cut, and a put-back that
// a power cut interrupts may leave the tail's length with zeros.
TEST(RecoveryRules, FileShrinkingFromOldToNew) {
  const string old = "aaaaaaaa";
  const string neu = "BBBB";
  expectStates(
      old, neu,
      {
          {"the old contents", old, Old},
          {"the new contents", neu, New},
          {"written, not yet cut", "BBBBaaaa", Interrupted},
          {"part written", "BBaaaaaa", Interrupted},
          {"cut part of the way", "BBBBaa", Interrupted},
          {"a put-back's extension as zeros", string("aaaa") + string(4, '\0'), Interrupted},
          {"shorter than the new contents", "BBB", Changed},
          {"longer than the old contents", old + "a", Changed},
          {"a zero within the new length", string("B\0BB", 4), Changed},
          {"the user's edit", "BBBBxxxx", Changed},
      });
}

TEST(RecoveryRules, SameLengthAndEmptyContents) {
  expectStates("abcd", "abXd",
               {
                   {"new", "abXd", New},
                   {"old", "abcd", Old},
                   {"a zero where old and new are the same length", string("ab\0d", 4), Changed},
                   {"the other byte", "abYd", Changed},
               });
  expectStates("", "new",
               {
                   {"an empty old file, still empty", "", Old},
                   {"the new contents", "new", New},
                   {"part of them", "ne", Interrupted},
                   {"the extension as zeros", string("\0\0\0", 3), Interrupted},
                   {"another text", "abc", Changed},
               });
  expectStates("old", "",
               {
                   {"cut to nothing", "", New},
                   {"cut part of the way", "ol", Interrupted},
                   {"the old contents", "old", Old},
               });
  expectStates("same", "same", {{"the contents both were", "same", New}});
}

// A copy that is not whole never stood behind a write: the file is as its user left it. A
// whole copy goes once the file is old or new again; for a changed file it is retired, and
// removed only where it is this user's own.
TEST(RecoveryRules, WhatBecomesOfTheFileAndTheCopy) {
  struct Case {
    CopyCondition copy;
    FileAfterCrash state;
    bool own;
    bool putBack;
    bool removeCopy;
  };
  constexpr Case kCases[] = {
      {CopyCondition::Whole, Interrupted, true, true, true},
      {CopyCondition::Whole, Interrupted, false, true, true},
      {CopyCondition::Whole, New, true, false, true},
      {CopyCondition::Whole, New, false, false, true},
      {CopyCondition::Whole, Old, true, false, true},
      {CopyCondition::Whole, Old, false, false, true},
      {CopyCondition::Whole, Changed, true, false, true},
      {CopyCondition::Whole, Changed, false, false, false},
      {CopyCondition::Unfinished, Interrupted, true, false, true},
      {CopyCondition::Unfinished, Changed, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.copy == CopyCondition::Whole ? "whole " : "unfinished ") +
                 nameOf(c.state) + (c.own ? " own" : " of another trusted user"));
    const RecoveryStep step = recoveryStep(c.copy, c.state, c.own);
    EXPECT_EQ(step.putBack, c.putBack);
    EXPECT_EQ(step.removeCopy, c.removeCopy);
  }
}

}  // namespace
}  // namespace qzx::host
