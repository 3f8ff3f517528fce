/*
 * Turns a program's file name into a host path in two separate steps. resolveFileName works on the
 * bytes alone: it sorts out device names, keeps a drive prefix and rewrites backslashes.
 * fileInAnyCase then asks the host for directory entries, and splits at slashes only, so it needs
 * the rewritten path.
 */
#include "recordtext/FileName.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "failure/RaiseError.h"
#include "host/Drives.h"
#include "host/NameLookup.h"

namespace qzx {
namespace {

using namespace std::string_view_literals;

constexpr std::array kDeviceNames{"KYBD"sv, "SCRN"sv, "CONS"sv, "COM1"sv, "COM2"sv,
                                  "LPT1"sv, "LPT2"sv, "LPT3"sv, "PIPE"sv};
constexpr std::size_t kDeviceColon = 4;  // the fifth character
constexpr std::string_view kRefusedBytes = "*?\"+,:;<=>[]|";
constexpr Byte kFirstPrintable = 0x20;
constexpr Byte kDelete = 0x7F;

Byte upper(Byte byte) { return byte >= 'a' && byte <= 'z' ? static_cast<Byte>(byte - 0x20) : byte; }

bool namesDevice(const String& name) {
  // The length test also keeps the four-byte comparison below in range. "com1:" matches, while
  // "COM1" without its colon is an ordinary file name.
  if (name.size() <= kDeviceColon || name[kDeviceColon] != ':') return false;
  for (const std::string_view device : kDeviceNames) {
    bool same = true;
    for (std::size_t i = 0; i < device.size(); ++i) same = same && upper(name[i]) == device[i];
    if (same) return true;
  }
  return false;
}

bool refused(Byte byte) {
  return byte < kFirstPrintable || byte >= kDelete ||
         kRefusedBytes.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool letter(Byte byte) { return upper(byte) >= 'A' && upper(byte) <= 'Z'; }

// A drive where the host's names have drives: its letter in upper case, as DOS takes it.
std::string driveOf(const String& name) {
  if (!host::namesHaveDrives() || name.size() < 2 || !letter(name[0]) || name[1] != ':') return {};
  return {static_cast<char>(upper(name[0])), ':'};
}

struct PathParts {
  std::string directory;  // with its slash at the end; empty for the current directory
  std::string name;
};

PathParts partsOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {{}, path};
  // "data/a.dat" gives "data/" and "a.dat", so joining the parts needs no separator.
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

std::string fileInAnyCase(const std::string& path) {
  const PathParts parts = partsOf(path);
  if (parts.name.empty()) return path;
  // The "." serves the lookup alone; the returned path gains no "./" prefix.
  const host::NamesFound found =
      host::namesInAnyCase(parts.directory.empty() ? "." : parts.directory, parts.name);
  const auto& names = found.names;
  if (found.error != host::HostErrorClass::None || names.empty()) return path;
  // Must come before the count test, or an exact name with a differently cased twin would raise an
  // error.
  if (std::find(names.begin(), names.end(), parts.name) != names.end()) return path;
  if (names.size() > 1) raiseError(error::FileNotFound);
  return parts.directory + names.front();
}

FileName resolveFileName(const String& name) {
  if (name.empty()) raiseError(error::BadFileNameOrNumber);
  // Must precede the byte loop, which would refuse the device's colon.
  if (namesDevice(name)) return {true, {}};
  FileName resolved{false, driveOf(name)};
  // Starts behind the drive, whose colon would be refused: "c:\a.dat" starts as "C:" and becomes
  // "C:/a.dat".
  for (const Byte byte : name.bytes().subspan(resolved.path.size())) {
    if (refused(byte)) raiseError(error::BadFileName);
    resolved.path += byte == '\\' ? '/' : static_cast<char>(byte);
  }
  return resolved;
}

}  // namespace qzx
