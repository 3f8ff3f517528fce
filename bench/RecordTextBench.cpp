// Record text on large synthetic files against the I/O limit: the read and write
// statements over data file access, and beside them a plain read and write of the same
// bytes in the same 512-byte blocks. Figures are bytes per second of the file.
//
// The mixed file repeats two lines: a program entry of five Strings (as the program list
// holds them) and a record of eight numbers (as the settings file holds them); the String
// file holds program entries only. Writing through the statements ends with the
// replacement's commit (flush, rename, directory flush), so the plain write is shown
// twice: bare, and with the same commit steps. A program list of 1 GB of NUL bytes is
// refused by the program list conversion itself, against plain reads of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/ProgramList.h"
#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"
#include "recordtext/RecordText.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

constexpr Integer kFile = 1;
constexpr std::size_t kBlock = kFileBufferSize;
constexpr std::size_t kLinePairs = 40'000;    // about 3.5 MB
constexpr std::size_t kStringLines = 60'000;  // about 3.5 MB
constexpr off_t kNulListSize = off_t{1} << 30;

struct Entry {
  std::array<String, 5> fields;
};

struct NumberRecord {
  std::array<Integer, 4> integers;
  std::array<Single, 4> singles;
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    const std::array<std::array<std::string_view, 4>, 4> texts{{
        {"Word Processor", "C:\\WP51\\WP.EXE", "C:\\WP51", ""},
        {"Games, Arcade", "C:\\GAMES\\MENU.BAT", "C:\\GAMES", "/Q"},
        {"Backup, weekly", "C:\\DOS\\BACKUP.EXE", "C:\\", "C:\\*.* A: /S"},
        {"Accounts 1992", "C:\\BOOKS\\LEDGER.EXE", "D:\\LEDGER", "/Y:1992"},
    }};
    for (const auto& row : texts) {
      Entry entry;
      for (std::size_t k = 0; k < row.size(); ++k) entry.fields[k] = String{row[k]};
      t.push_back(entry);
    }
    return t;
  }();
  return table;
}

constexpr std::array kNumbers{
    NumberRecord{{80, 25, 1, 0}, {3.7f, 12.0f, 0.5f, -5.0f}},
    NumberRecord{{3, 1, -1, 32767}, {12.75f, 100.0f, 1e-3f, 65536.0f}},
    NumberRecord{{7, 14, 4, -32768}, {0.07f, 1.0f, 15.0f, 2.5e9f}},
};

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = "/tmp/qzxbenchXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::remove(file().c_str());
    std::remove(plainFile().c_str());
    std::remove(stringFile().c_str());
    std::remove(nulList().c_str());
    ::rmdir(nulDirectory().c_str());
    ::rmdir(path_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string file() const { return path_ + "/RECORDS.DAT"; }
  std::string plainFile() const { return path_ + "/PLAIN.DAT"; }
  std::string stringFile() const { return path_ + "/STRINGS.DAT"; }
  std::string nulDirectory() const { return path_ + "/nul"; }
  std::string nulList() const { return nulDirectory() + "/PROGRAMS.DAT"; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ScratchDirectory& scratch() {
  static ScratchDirectory directory;
  return directory;
}

void writeEntry(const Entry& entry) {
  beginWrite(kFile);
  for (std::size_t k = 0; k < entry.fields.size(); ++k) {
    writeString(entry.fields[k], k + 1 == entry.fields.size());
  }
}

void writeRecords(const std::string& path) {
  openFile(String{path}, kFile, OpenMode::Output);
  for (std::size_t pair = 0; pair < kLinePairs; ++pair) {
    writeEntry(entries()[pair % entries().size()]);
    const NumberRecord& record = kNumbers[pair % kNumbers.size()];
    beginWrite(kFile);
    for (const Integer value : record.integers) writeInteger(value, false);
    for (std::size_t k = 0; k < record.singles.size(); ++k) {
      writeSingle(record.singles[k], k + 1 == record.singles.size());
    }
  }
  closeFile(kFile);
}

void writeStringRecords(const std::string& path) {
  openFile(String{path}, kFile, OpenMode::Output);
  for (std::size_t line = 0; line < kStringLines; ++line) {
    writeEntry(entries()[line % entries().size()]);
  }
  closeFile(kFile);
}

std::int64_t sizeOf(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) throw std::runtime_error("stat failed");
  return static_cast<std::int64_t>(facts.st_size);
}

// The files the read benchmarks read, each made once by the write statements.
std::int64_t preparedFileSize() {
  static const std::int64_t size = [] {
    writeRecords(scratch().file());
    return sizeOf(scratch().file());
  }();
  return size;
}

std::int64_t preparedStringFileSize() {
  static const std::int64_t size = [] {
    writeStringRecords(scratch().stringFile());
    return sizeOf(scratch().stringFile());
  }();
  return size;
}

// A sparse file: it reads as NUL bytes and takes no room on the disk.
std::int64_t preparedNulListSize() {
  static const std::int64_t size = [] {
    ::mkdir(scratch().nulDirectory().c_str(), 0700);
    const int fd =
        ::open(scratch().nulList().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, kNulListSize) != 0) throw std::runtime_error("no NUL list");
    ::close(fd);
    return sizeOf(scratch().nulList());
  }();
  return size;
}

void failOnRaise(benchmark::State& state, const RunEnd& end) {
  state.SkipWithError(("raised " + std::to_string(end.code)).c_str());
  test::resetRun();
}

void BM_RecordTextRead(benchmark::State& state) {
  const std::int64_t size = preparedFileSize();
  const String name{scratch().file()};
  std::array<String, 5> strings;
  Integer integer = 0;
  Single single = 0;
  for (auto _ : state) {
    try {
      openFile(name, kFile, OpenMode::Input);
      while (endOfFile(kFile) == kFalse) {
        beginInput(kFile);
        for (String& field : strings) inputString(field);
        endInput();
        beginInput(kFile);
        for (int k = 0; k < 4; ++k) inputInteger(integer);
        for (int k = 0; k < 4; ++k) inputSingle(single);
        endInput();
      }
      closeFile(kFile);
    } catch (const RunEnd& end) {
      failOnRaise(state, end);
      break;
    }
    benchmark::DoNotOptimize(integer);
    benchmark::DoNotOptimize(single);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_bytes"] = double(size);
}

void BM_RecordTextReadStrings(benchmark::State& state) {
  const std::int64_t size = preparedStringFileSize();
  const String name{scratch().stringFile()};
  std::array<String, 5> strings;
  for (auto _ : state) {
    try {
      openFile(name, kFile, OpenMode::Input);
      while (endOfFile(kFile) == kFalse) {
        beginInput(kFile);
        for (String& field : strings) inputString(field);
        endInput();
      }
      closeFile(kFile);
    } catch (const RunEnd& end) {
      failOnRaise(state, end);
      break;
    }
    benchmark::DoNotOptimize(strings);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_bytes"] = double(size);
}

// The program list conversion on 1 GB of NUL bytes: one empty field, then error 62.
void BM_NulProgramListRefused(benchmark::State& state) {
  const std::int64_t size = preparedNulListSize();
  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (::chdir(scratch().nulDirectory().c_str()) != 0) state.SkipWithError("chdir failed");
  for (auto _ : state) {
    FailureCode refusal = 0;
    try {
      convertProgramList();
    } catch (const RunEnd& end) {
      refusal = end.code;
      test::resetRun();
    }
    if (refusal != error::InputPastEndOfFile) {
      state.SkipWithError(("ended with " + std::to_string(refusal)).c_str());
      break;
    }
  }
  if (::fchdir(home) != 0) state.SkipWithError("fchdir failed");
  ::close(home);
  state.SetBytesProcessed(state.iterations() * size);
}

void plainBlockRead(benchmark::State& state, const std::string& path, std::int64_t size) {
  std::array<char, kBlock> block{};
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t total = 0;
    for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) total += got;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_PlainBlockRead(benchmark::State& state) {
  plainBlockRead(state, scratch().file(), preparedFileSize());
}
void BM_PlainBlockReadStrings(benchmark::State& state) {
  plainBlockRead(state, scratch().stringFile(), preparedStringFileSize());
}
void BM_PlainBlockReadNul(benchmark::State& state) {
  plainBlockRead(state, scratch().nulList(), preparedNulListSize());
}

void BM_RecordTextWrite(benchmark::State& state) {
  const std::int64_t size = preparedFileSize();
  for (auto _ : state) {
    try {
      writeRecords(scratch().file());
    } catch (const RunEnd& end) {
      failOnRaise(state, end);
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// The bytes of the prepared file, written in 512-byte blocks to a new file; with commit,
// also flushed, renamed over the target and the directory flushed, as a data file is.
void plainBlockWrite(benchmark::State& state, bool commit) {
  const std::int64_t size = preparedFileSize();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  {
    const int fd = ::open(scratch().file().c_str(), O_RDONLY | O_CLOEXEC);
    if (::read(fd, bytes.data(), bytes.size()) != size) state.SkipWithError("short read");
    ::close(fd);
  }
  const std::string target = scratch().plainFile();
  const std::string beside = target + ".NEW";
  for (auto _ : state) {
    const int fd = ::open(commit ? beside.c_str() : target.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      const std::size_t count = std::min(kBlock, bytes.size() - at);
      if (::write(fd, bytes.data() + at, count) != static_cast<ssize_t>(count)) {
        state.SkipWithError("short write");
      }
    }
    if (commit) {
      ::fsync(fd);
      ::close(fd);
      ::rename(beside.c_str(), target.c_str());
      const int directory = ::open(scratch().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(directory);
      ::close(directory);
    } else {
      ::close(fd);
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_PlainBlockWrite(benchmark::State& state) { plainBlockWrite(state, false); }
void BM_PlainBlockWriteCommitted(benchmark::State& state) { plainBlockWrite(state, true); }

BENCHMARK(BM_RecordTextRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBlockRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordTextReadStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBlockReadStrings)->Unit(benchmark::kMillisecond);
// A gigabyte takes a second or more: one pass a repetition is enough.
BENCHMARK(BM_NulProgramListRefused)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainBlockReadNul)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordTextWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainBlockWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainBlockWriteCommitted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qzx
