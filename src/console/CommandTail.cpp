/*
 * Joins the host's arguments into one text and passes it through normalisedTail, so both entry
 * points follow the same rules.
 */
#include "console/CommandTail.h"

#include <string>

#include "console/Cp437.h"
#include "failure/CallSite.h"
#include "failure/RaiseError.h"
#include "host/StandardStreams.h"

namespace qzx {

String normalisedTail(std::string_view rawTail) {
  std::string text;
  // For an empty or all-blank tail this is npos, which is not below size(), so the loop is skipped
  // and the result is empty.
  std::size_t at = rawTail.find_first_not_of(' ');
  for (; at < rawTail.size(); ++at) {
    char byte = rawTail[at];
    if (byte == '\r' || byte == '\0') break;
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
    text += byte;
  }
  return String{std::string_view{text}};
}

String commandTail(const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  std::string joined;
  const auto& arguments = host::commandArguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += cp437FromTyped(arguments[i]);
  }
  return normalisedTail(joined);
}

}  // namespace qzx
