#pragma once
// The user's own directory for what this program keeps between runs: "$XDG_STATE_HOME/qzxcnvt"
// where XDG_STATE_HOME is an absolute path, otherwise "$HOME/.local/state/qzxcnvt". It holds
// a rollback copy where the data file's own directory takes no new entry.
#include <optional>
#include <string>

#include "host/HostError.h"

namespace qzx::host {

// Where the directory is, whether or not it exists; nothing without a usable home.
std::optional<std::string> stateDirectoryPath();

// Makes the directory and whatever is missing on the way to it, each with mode 0700, and
// checks that it is a directory (not a link) that belongs to the user this process runs as.
HostErrorClass makeStateDirectory();

}  // namespace qzx::host
