#pragma once
// The bytes a redirected run writes: the banner and prompt, the progress row, the closing
// message and the located report, with the location masked.
#include <regex>
#include <string>

namespace qzx::test {

inline std::string banner() {
  return std::string(79, '\xCD') + "\r\n" +
         "Quorvel  \xFE  Version 1.0 to 1.1 Conversion Utility\r\n" +
         "Switches: /M settings file only, /P program list only. No switch: both files.\r\n" +
         std::string(79, '\xC4') + "\r\n\r\n" +
         "Your PROGRAMS.DAT and QZX.DAT files should be in the current path.\r\n" +
         "Hit Q to abort or any other key to begin...\r\n";
}

inline const std::string kProgress = "\r\nConverting from version 1.0...";
inline const std::string kFinished = "to version 1.1.\r\n\r\nFinished!  Have a nice day.\r\n\r\n";

inline std::string success() { return banner() + kProgress + kFinished; }

// A report during a conversion: the located report on the row below the progress text.
inline std::string failure(const std::string& message) {
  return banner() + kProgress + "\r\n" + message + " in module QZXCNVT  at address ????:????\r\n";
}

// The location identifies the call site; the tests that care compare it between runs.
inline std::string maskedLocation(const std::string& output) {
  static const std::regex location("address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(output, location, "address ????:????");
}

}  // namespace qzx::test
