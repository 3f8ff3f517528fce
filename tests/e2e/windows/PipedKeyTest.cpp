// qzxcnvt.exe with a Windows pipe as its standard input, the key written into it only after
// the program waits at the prompt: the empty pipe is waited on, not taken as the end; the key
// answers the prompt; a writer that goes without a byte ends the run silently.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace qzx {
namespace {

using test::TempDir;

std::wstring programPath() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return (std::filesystem::path(self).parent_path() / L"qzxcnvt.exe").wstring();
}

struct PipedRun {
  std::string output;
  DWORD exitCode = 0;
};

// Starts the program in the directory, waits, writes the key (if any) and closes the pipe.
PipedRun runWithLateKey(const TempDir& dir, const std::string& key) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  EXPECT_TRUE(::CreatePipe(&reader, &writer, &inherit, 0));
  ::SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
  const std::filesystem::path outputPath = dir.path() / "output.txt";
  HANDLE output = ::CreateFileW(outputPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = reader;
  start.hStdOutput = output;
  start.hStdError = output;
  std::wstring commandLine = L"qzxcnvt";
  const std::wstring program = programPath();
  const std::wstring directory = dir.path().wstring();
  PROCESS_INFORMATION process{};
  bool started = false;
  // Wine now and then fails to start a process while others start (error 1359).
  for (int tries = 0; tries < 5 && !started; ++tries) {
    if (tries > 0) ::Sleep(50);
    started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, directory.c_str(), &start, &process) != FALSE;
  }
  EXPECT_TRUE(started) << "error " << ::GetLastError();
  ::CloseHandle(reader);
  ::CloseHandle(output);
  PipedRun run;
  if (started) {
    // Still waiting for its key a moment later: the empty pipe is no end.
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD written = 0;
    if (!key.empty()) {
      EXPECT_TRUE(
          ::WriteFile(writer, key.data(), static_cast<DWORD>(key.size()), &written, nullptr));
    }
    ::CloseHandle(writer);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &run.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    ::CloseHandle(writer);
  }
  run.output = test::readFile(outputPath);
  std::filesystem::remove(outputPath);
  return run;
}

TEST(PipedKey, AKeyThatComesLaterThroughAPipeAnswersThePrompt) {
  const struct {
    const char* what;
    std::string key;
    const char* shown;       // a text the output holds
    const char* notShown;    // a text it must not hold
    const char* filesAfter;  // the example version the files then are
  } cases[] = {
      {"a key begins", "x", "Finished!", ">>> ABORTED <<<", "version-1.1"},
      {"Q aborts", "q", ">>> ABORTED <<<", "Converting", "version-1.0"},
      {"no key: the end of input ends the run", "", "Hit Q to abort", "Converting", "version-1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::putVersion10Examples(dir);
    const PipedRun run = runWithLateKey(dir, c.key);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(c.notShown), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("QZX.DAT"), test::exampleFile(c.filesAfter, "QZX.DAT"));
    EXPECT_EQ(dir.read("PROGRAMS.DAT"), test::exampleFile(c.filesAfter, "PROGRAMS.DAT"));
  }
}

}  // namespace
}  // namespace qzx
