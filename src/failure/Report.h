#pragma once
// The bytes of the three report forms. Pure functions: ProgramEnd writes them out.
#include <string>

#include "failure/CallSite.h"
#include "failure/FailureCode.h"

namespace qzx {

// The module name as the located report shows it: 8 bytes, padded with blanks.
inline constexpr char kModuleName[] = "QZXCNVT ";

// Numbered errors and fatal conditions: CR LF, the text, " in ", "module ", the module name,
// " at address ", SSSS:OOOO in upper-case hex, CR LF.
std::string locatedReport(FailureCode code, CallSite site);

// Start-up and memory failures: CR LF and the text, with no line end after it.
std::string plainReport(FailureCode code);

// Low-level failures: CR LF, "run-time error ", then the code's text (its own line ends).
std::string lowLevelReport(FailureCode code);

// The prompt of the key wait that follows a located report on the console.
std::string keyWaitPrompt();

}  // namespace qzx
