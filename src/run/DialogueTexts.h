/*
 * Holds the wording of the dialogue as compile-time constants, from the switches through banner
 * and prompt to the closing line.
 */
#pragma once
// The dialogue's fixed texts, bytes of code page 437 exactly as shown.
#include <string_view>

#include "failure/SharedTypes.h"

namespace qzx::text {

using namespace std::string_view_literals;

// Kept in upper case because the command tail is upper-cased before it is compared; a lower-case
// letter here would never match.
inline constexpr auto kSettingsOnlySwitch = "/M"sv;
inline constexpr auto kProgramListOnlySwitch = "/P"sv;
inline constexpr auto kInvalidParameter = "Invalid parameter: "sv;

inline constexpr int kRuleLength = 79;
inline constexpr Byte kUpperRuleByte = 205;  // double horizontal line
inline constexpr Byte kLowerRuleByte = 196;  // single horizontal line
// The escape is one byte, 254. The blank after it matters: a hex digit in that place would be read
// as part of the escape.
inline constexpr auto kTitle = "Quorvel  \xFE  Version 1.0 to 1.1 Conversion Utility"sv;
inline constexpr auto kNotice =
    "Switches: /M settings file only, /P program list only. No switch: both files."sv;
static_assert(kNotice.size() <= 79, "the notice fits in one row");

inline constexpr auto kPromptPath =
    "Your PROGRAMS.DAT and QZX.DAT files should be in the current path."sv;
inline constexpr auto kPromptKey = "Hit Q to abort or any other key to begin..."sv;
// Upper case for the same reason as the switches: the key is folded before the comparison.
inline constexpr auto kAbortAnswer = "Q"sv;
inline constexpr auto kAborted = ">>> ABORTED <<<"sv;
inline constexpr auto kProgressStart = "Converting from version 1.0..."sv;
inline constexpr auto kProgressEnd = "to version 1.1."sv;
inline constexpr auto kFinished = "Finished!  Have a nice day."sv;

}  // namespace qzx::text
