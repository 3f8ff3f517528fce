/*
 * Builds each report form as a string by joining texts from the message table with line ends and,
 * for located reports, the module name and address.
 */
#include "failure/Report.h"

#include "failure/MessageTable.h"

namespace qzx {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Dereferenced unchecked, so the code must have a table entry.
std::string_view pieceText(FailureCode code) { return *messageText(code); }

// Highest digit first, leading zeros kept: 0x2F gives 002F.
void appendHex4(std::string& out, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

}  // namespace

std::string locatedReport(FailureCode code, CallSite site) {
  std::string out{kLineEnd};
  out += reportedText(code);
  out += pieceText(piece::In);
  out += pieceText(piece::Module);
  // The explicit length keeps the padding blank and leaves out the terminating NUL.
  out += std::string_view{kModuleName, 8};
  out += pieceText(piece::AtAddress);
  appendHex4(out, site.segment);
  out += ':';
  appendHex4(out, site.offset);
  out += kLineEnd;
  return out;
}

std::string plainReport(FailureCode code) {
  std::string out{kLineEnd};
  out += messageText(code).value_or("");
  return out;
}

std::string lowLevelReport(FailureCode code) {
  // No kLineEnd here: the Head text begins with its own CR LF.
  std::string out{pieceText(lowlevel::Head)};
  out += messageText(code).value_or("");
  return out;
}

std::string keyWaitPrompt() {
  std::string out{kLineEnd};
  out += pieceText(piece::HitAnyKey);
  return out;
}

}  // namespace qzx
