#pragma once
// A data file in a directory of its own and a state directory of its own, for the rewrite in
// place and the recovery of its rollback copies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/FileCalls.h"
#include "rewrite/HostFile.h"
#include "rewrite/InPlaceRewrite.h"
#include "support/FaultPlan.h"
#include "support/TempDir.h"

namespace qzx::host {

inline Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

// Old contents longer than one block and than the new ones, so that a rewrite both overwrites
// and cuts; new contents that differ from the old in every byte.
inline const std::string kOldContents = std::string(700, 'o') + "\r\nend of old\r\n";
inline const std::string kNewContents = std::string(600, 'N') + "\r\n";

class InPlaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    test::clearFaults();
    const char* before = std::getenv("XDG_STATE_HOME");
    if (before != nullptr) savedStateHome = before;
    hadStateHome = before != nullptr;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    dir.write("DATA", kOldContents);
    found = target();
    read = identity();
    readFacts = facts();
  }
  void TearDown() override {
    test::clearFaults();
    if (hadStateHome) {
      ::setenv("XDG_STATE_HOME", savedStateHome.c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }

  std::string path() const { return (dir / "DATA").string(); }
  // The path a copy's header names the file by.
  std::string wholePath() const {
    return (std::filesystem::canonical(dir.path()) / "DATA").string();
  }

  WriteTarget target() const {
    const FoundTarget looked = findWriteTarget(path());
    EXPECT_EQ(looked.error, HostErrorClass::None);
    return looked.target;
  }

  FileIdentity identity() const {
    FileFacts facts;
    EXPECT_TRUE(call::stat(path(), facts).ok());
    return identityOf(facts);
  }

  // The data file's facts now, looked up without a call of the table, whose counts tests plan
  // faults by.
  FileFacts facts() const {
    struct stat st {};
    EXPECT_EQ(::stat(path().c_str(), &st), 0);
    FileFacts now;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = static_cast<std::uint64_t>(st.st_size);
    now.changeTime =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    now.modificationTime =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    now.owner = st.st_uid;
    now.group = st.st_gid;
    now.permissions = st.st_mode & 07777;
    now.links = st.st_nlink;
    return now;
  }

  // Every name but the data file, beside it and in the state directory.
  std::string leftovers() const {
    std::string names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.path().filename() != "DATA") names += entry.path().string() + "\n";
    }
    const std::filesystem::path ours = state / "qzxcnvt";
    if (std::filesystem::exists(ours)) {
      for (const auto& entry : std::filesystem::directory_iterator(ours)) {
        names += entry.path().string() + "\n";
      }
    }
    return names;
  }

  // The whole rewrite of the file as found at the start, in blocks of 512 bytes as file access
  // hands them over; the first error. It makes no file call of its own beside the rewrite's.
  HostErrorClass rewrite(InPlaceRewrite& file, std::string_view contents = kNewContents) {
    HostErrorClass error = file.create(found, facts(), bytesOf(kOldContents));
    for (std::size_t at = 0; error == HostErrorClass::None && at < contents.size(); at += 512) {
      error = file.write(bytesOf(contents.substr(at, 512)));
    }
    if (error == HostErrorClass::None) error = file.seekToEnd();
    if (error == HostErrorClass::None) error = file.commit();
    return error;
  }

  test::TempDir dir;
  test::TempDir state;
  WriteTarget found;  // DATA as the rewrite finds it; writing DATA anew keeps it the same file
  FileIdentity read;
  FileFacts readFacts;
  std::string savedStateHome;
  bool hadStateHome = false;
};

}  // namespace qzx::host
