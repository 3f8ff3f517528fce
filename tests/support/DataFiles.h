#pragma once
// The two data files of a run as the tests see them: what a directory holds, the version 1.0
// examples and a full 40-entry list, what a finished run makes of them, and the check that a
// run that did not finish left each file with exactly its old or its new contents.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace qzx::test {

struct DataFiles {
  std::string settings;  // QZX.DAT
  std::string programs;  // PROGRAMS.DAT
  friend bool operator==(const DataFiles&, const DataFiles&) = default;
};

DataFiles version10Examples();
// The examples' settings with a program list of the most entries a list may have.
DataFiles version10FullList();

void putDataFiles(const TempDir& dir, const DataFiles& files);
DataFiles dataFilesIn(const TempDir& dir);

// What a run of the program that converts both files makes of them.
DataFiles convertedByARun(const DataFiles& old);

// Each file holds exactly its old or its new contents, and nothing else is in the directory.
testing::AssertionResult eachOldOrNewAndNothingElse(const TempDir& dir, const DataFiles& old,
                                                    const DataFiles& converted);
// What a run killed outright may leave: each file with exactly its old or its new contents,
// and beside them only replacement files, which no run takes for a data file.
testing::AssertionResult eachOldOrNewBesideOnlyReplacements(const TempDir& dir,
                                                            const DataFiles& old,
                                                            const DataFiles& converted);

}  // namespace qzx::test
