#pragma once
// The message table: every fixed text of the failure reports, keyed by failure code.
#include <optional>
#include <span>
#include <string_view>

#include "failure/FailureCode.h"

namespace qzx {

struct MessageEntry {
  FailureCode code;
  std::string_view text;  // bytes of code page 437
};

// The whole table, in lookup order.
std::span<const MessageEntry> messageTable();

// The text of the first entry with exactly this code, or nothing.
std::optional<std::string_view> messageText(FailureCode code);

// The text a located report shows for a numbered error or a fatal condition:
// "Unprintable error" where the table has no entry.
std::string_view reportedText(FailureCode code);

}  // namespace qzx
