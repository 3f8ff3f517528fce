#pragma once
// A file handed to another account, for the tests of what a run does with another user's
// files. Wine gives a file of another POSIX account another owner (ANONYMOUS LOGON), and a
// Windows program under Wine can run the POSIX host's own programs: chown hands the file to
// another account, where this process may (as root). Whether it did, the file's owner SID
// tells; false where it did not (not under Wine, not root), and the test is then skipped.
#include <filesystem>

namespace qzx::test {

bool givenToAnotherAccountUnderWine(const std::filesystem::path& file);

}  // namespace qzx::test
