#pragma once
// A fresh directory for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace qzx::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // Every name in the directory, sorted: shows a file left behind.
  std::string listing() const;

 private:
  std::filesystem::path path_;
};

// Every name in a directory, sorted, one a line.
std::string listingOf(const std::filesystem::path& directory);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Puts the bundled version 1.0 example data files into the directory.
void putVersion10Examples(const TempDir& dir);
// One of the bundled example files, e.g. exampleFile("version-1.1", "QZX.DAT").
std::string exampleFile(std::string_view version, std::string_view name);

// Bytes as hex pairs, for failure messages that show expected and actual.
std::string hex(std::string_view bytes);

}  // namespace qzx::test
