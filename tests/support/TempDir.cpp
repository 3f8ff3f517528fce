/*
 * Gives a test its own directory under the system's temporary directory and handles the files in
 * it. The constructor creates the directory and the destructor deletes it with its contents; in
 * between, read, write and listing pass paths to the free functions, which work on any path.
 * exampleFile reads from the source tree instead, and putVersion10Examples copies files from there
 * into a test's directory.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace qzx::test {

namespace {

std::filesystem::path makeFreshDirectory() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // Windows has no mkdtemp; creating a directory fails where the name is taken, so a random
  // name is tried until one is free.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = temp / ("qzx-test-" + std::to_string(random()));
    // False means the directory already exists, so the loop goes on to another random name.
    if (std::filesystem::create_directory(path)) return path;
  }
  throw std::runtime_error("no free test directory name");
#else
  std::string pattern = (temp / "qzx-test-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the directory in the same step, so pattern then
  // holds the finished path and no other process can take the name in between.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

}  // namespace

TempDir::TempDir() : path_(makeFreshDirectory()) {}

TempDir::~TempDir() {
  // Passed to the filesystem calls below so that a failed cleanup does not throw: an exception
  // leaving a destructor would end the whole test program.
  std::error_code ignored;
  // Tests may leave read-only files and directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  writeFile(path_ / name, bytes);
}

std::string TempDir::read(std::string_view name) const { return readFile(path_ / name); }

bool TempDir::exists(std::string_view name) const {
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

std::string TempDir::listing() const { return listingOf(path_); }

std::string listingOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives names in no fixed order; sorting lets a test compare the listing with a
  // fixed string.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += name + "\n";
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string exampleFile(std::string_view version, std::string_view name) {
  return readFile(std::filesystem::path(QZX_SOURCE_DIR) / "examples" / version / name);
}

void putVersion10Examples(const TempDir& dir) {
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"})
    dir.write(name, exampleFile("version-1.0", name));
}

std::string hex(std::string_view bytes) {
  std::string out;
  char pair[4];
  for (const char c : bytes) {
    // Without the cast, a byte such as 0xE9 would be sign-extended where char is signed. "E9 " and
    // its ending null fill the four bytes of pair.
    std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
    out += pair;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace qzx::test
