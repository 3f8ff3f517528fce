// qzxcnvt.exe run as a Windows program, for what only Windows has: another program holding a
// data file open without sharing it, a second run holding it, a hard link, the file's
// attributes. Its output and files on the cases both hosts share are compared with the Linux
// program's by .ci/wine-check.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "rewrite/HostFile.h"
#include "rewrite/RollbackFormat.h"
#include "support/TempDir.h"
#include "support/windows/OtherAccount.h"

namespace qzx {
namespace {

using test::TempDir;

// The program beside this test program, in the same build.
std::wstring programPath() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return (std::filesystem::path(self).parent_path() / L"qzxcnvt.exe").wstring();
}

HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One run in the directory, the key typed through standard input, its standard output
// going to a file there.
class ProgramRun {
 public:
  ProgramRun(const TempDir& dir, const std::wstring& arguments, std::string_view typed)
      : input_(dir.path() / "input.txt"), output_(dir.path() / "output.txt") {
    test::writeFile(input_, typed);
    in_ = inheritable(input_, GENERIC_READ, OPEN_EXISTING);
    out_ = inheritable(output_, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in_;
    start.hStdOutput = out_;
    start.hStdError = out_;
    std::wstring commandLine = L"qzxcnvt " + arguments;
    const std::wstring program = programPath();
    const std::wstring directory = dir.path().wstring();
    // Wine now and then fails to start a process while others start (error 1359); the start
    // is tried again, never the run.
    for (int tries = 0; tries < 5 && !started_; ++tries) {
      if (tries > 0) ::Sleep(50);
      started_ = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, directory.c_str(), &start, &process_);
    }
    EXPECT_TRUE(started_) << "error " << ::GetLastError();
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() { finish(); }

  void kill() {
    if (started_) ::TerminateProcess(process_.hProcess, 9);
  }

  // Its standard output, once it has ended.
  std::string finish() {
    if (started_) {
      ::WaitForSingleObject(process_.hProcess, INFINITE);
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
      started_ = false;
    }
    if (in_ == INVALID_HANDLE_VALUE) return output_text_;
    ::CloseHandle(in_);
    ::CloseHandle(out_);
    in_ = INVALID_HANDLE_VALUE;
    output_text_ = test::readFile(output_);
    std::filesystem::remove(input_);
    std::filesystem::remove(output_);
    return output_text_;
  }

 private:
  std::filesystem::path input_;
  std::filesystem::path output_;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  std::string output_text_;
};

std::string runIn(const TempDir& dir, const std::wstring& arguments, std::string_view typed) {
  return ProgramRun(dir, arguments, typed).finish();
}

// The last line of the output: the report, whatever its address.
std::string reportOf(const std::string& output) {
  static const std::regex report(
      "([A-Za-z/ ]+) in module QZXCNVT  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  std::smatch found;
  return std::regex_search(output, found, report) ? found[1].str() : "no report in: " + output;
}

class WindowsRun : public ::testing::Test {
 protected:
  void SetUp() override { test::putVersion10Examples(dir); }
  std::string version10(std::string_view name) const {
    return test::exampleFile("version-1.0", name);
  }
  TempDir dir;
};

TEST_F(WindowsRun, AFileAnotherProgramHoldsWithoutSharingIsPermissionDenied) {
  const HANDLE unshared = ::CreateFileW((dir / "QZX.DAT").wstring().c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(unshared, INVALID_HANDLE_VALUE);
  EXPECT_EQ(reportOf(runIn(dir, L"/M", "x")), "Permission denied");
  ::CloseHandle(unshared);
  EXPECT_EQ(dir.read("QZX.DAT"), version10("QZX.DAT"));
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
}

// Held as a run holds it: the second run keeps away from it.
TEST_F(WindowsRun, AFileAnotherRunHoldsIsPermissionDenied) {
  host::HeldFile held;
  ASSERT_EQ(held.open((dir / "PROGRAMS.DAT").string(), host::HeldFile::Purpose::Writing),
            host::HostErrorClass::None);
  EXPECT_EQ(reportOf(runIn(dir, L"/P", "x")), "Permission denied");
  EXPECT_EQ(held.close(), host::HostErrorClass::None);
  EXPECT_EQ(dir.read("PROGRAMS.DAT"), version10("PROGRAMS.DAT"));
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
}

TEST_F(WindowsRun, AReadOnlyFileIsAnAccessError) {
  ASSERT_TRUE(::SetFileAttributesW((dir / "QZX.DAT").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(reportOf(runIn(dir, L"/M", "x")), "Path/File access error");
  EXPECT_EQ(dir.read("QZX.DAT"), version10("QZX.DAT"));
  ::SetFileAttributesW((dir / "QZX.DAT").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The file stays the same file: its second name sees the new contents, and its attributes
// stay as they were.
TEST_F(WindowsRun, AConvertedFileKeepsItsLinksAndAttributes) {
  const std::wstring list = (dir / "PROGRAMS.DAT").wstring();
  ASSERT_TRUE(::CreateHardLinkW((dir / "MENU.LST").wstring().c_str(), list.c_str(), nullptr));
  ASSERT_TRUE(::SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const std::string output = runIn(dir, L"/P", "x");
  EXPECT_NE(output.find("Finished!"), std::string::npos) << output;
  const std::string converted = test::exampleFile("version-1.1", "PROGRAMS.DAT");
  EXPECT_EQ(dir.read("PROGRAMS.DAT"), converted);
  EXPECT_EQ(dir.read("MENU.LST"), converted);
  EXPECT_NE(::GetFileAttributesW(list.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(dir.listing(), "MENU.LST\nPROGRAMS.DAT\nQZX.DAT\n");
}

TEST_F(WindowsRun, TheExamplesConvertAndLeaveNothingElse) {
  const std::string output = runIn(dir, L"", "x");
  EXPECT_NE(output.find("Finished!"), std::string::npos) << output;
  EXPECT_EQ(dir.read("QZX.DAT"), test::exampleFile("version-1.1", "QZX.DAT"));
  EXPECT_EQ(dir.read("PROGRAMS.DAT"), test::exampleFile("version-1.1", "PROGRAMS.DAT"));
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
}

// A rollback copy planted beside the data file, whole and with checksums that hold, naming the
// file, with other records (the program list's) as the old contents and new contents of which
// the file as it stands is a mix: a copy a run takes from the user and from the data file's
// owner (the controls: its records go in), never from another account, whose file is never
// read. The file then keeps its own contents (converted, or as it was where the run refuses to
// go on), and the planted file is left as it is.
TEST_F(WindowsRun, ARollbackCopyOfAnotherAccountIsNeverPutBack) {
  struct Row {
    const char* whose;
    bool copyOfAnother;
    bool dataFileOfAnother;  // the same other account's
    bool putBack;
  };
  const Row rows[] = {
      {"the user's own", false, false, true},
      {"another account's", true, false, false},
      {"the data file owner's", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.whose);
    TempDir here;
    test::putVersion10Examples(here);
    const std::string settings = version10("QZX.DAT");
    std::string planted = version10("PROGRAMS.DAT");
    planted[0] = settings[0];
    std::string mixedWith = settings;
    mixedWith[0] = static_cast<char>(settings[0] ^ 1);
    const auto bytes = [](const std::string& text) {
      return Bytes(reinterpret_cast<const Byte*>(text.data()), text.size());
    };
    const std::vector<Byte> start =
        host::rollbackCopyStart({0, 0, (here / "QZX.DAT").string()}, bytes(planted));
    const std::vector<Byte> end = host::rollbackCopyEnd(start, bytes(mixedWith));
    const std::string forged =
        std::string(start.begin(), start.end()) + std::string(end.begin(), end.end());
    ASSERT_EQ(host::readRollbackCopy(bytes(forged)).condition, host::CopyCondition::Whole);
    const std::string name = host::besideCopyName("QZX.DAT", 0);
    here.write(name, forged);
    if ((row.copyOfAnother && !test::givenToAnotherAccountUnderWine(here / name)) ||
        (row.dataFileOfAnother && !test::givenToAnotherAccountUnderWine(here / "QZX.DAT"))) {
      GTEST_SKIP() << "no other account to give a file to";
    }
    const std::string output = runIn(here, L"/M", "x");
    const std::string now = here.read("QZX.DAT");
    const bool ownContents = now == settings || now == test::exampleFile("version-1.1", "QZX.DAT");
    EXPECT_EQ(ownContents, !row.putBack) << output << "\nQZX.DAT now: " << now;
    if (!row.putBack) {
      EXPECT_EQ(here.read(name), forged);
    }
  }
}

// Killed at any moment, as by the task manager: each file holds its old or its new contents,
// and the next run finishes the work. What a killed run may leave beside them is a new file
// or the start of a rollback copy under the program's name patterns, which nothing proves the
// program's on a volume without named streams, as every volume under Wine is.
TEST_F(WindowsRun, KilledAtAnyMomentEachFileIsOldOrNewAndTheNextRunFinishes) {
  const std::string oldSettings = version10("QZX.DAT");
  const std::string oldList = version10("PROGRAMS.DAT");
  const std::string newSettings = test::exampleFile("version-1.1", "QZX.DAT");
  const std::string newList = test::exampleFile("version-1.1", "PROGRAMS.DAT");
  const std::regex leftover("QZ[0-9A-F]{6}\\.[NR][0-9A-F]{2}");
  for (int delay = 0; delay <= 450; delay += 15) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    TempDir killed;
    test::putVersion10Examples(killed);
    {
      ProgramRun run(killed, L"", "x");
      ::Sleep(static_cast<DWORD>(delay));
      run.kill();
    }
    const std::string settings = killed.read("QZX.DAT");
    const std::string list = killed.read("PROGRAMS.DAT");
    EXPECT_TRUE(settings == oldSettings || settings == newSettings);
    EXPECT_TRUE(list == oldList || list == newList);
    const std::string output = runIn(killed, L"", "x");
    EXPECT_NE(output.find("Finished!"), std::string::npos) << output;
    EXPECT_EQ(killed.read("QZX.DAT"), newSettings);
    EXPECT_EQ(killed.read("PROGRAMS.DAT"), newList);
    for (const auto& entry : std::filesystem::directory_iterator(killed.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "QZX.DAT" || name == "PROGRAMS.DAT") continue;
      EXPECT_TRUE(std::regex_match(name, leftover)) << "left behind: " << name;
    }
  }
}

}  // namespace
}  // namespace qzx
