#pragma once
// The user's own directory for what this program keeps between runs. It holds a rollback
// copy where the data file's own directory takes no new entry.
#include <optional>
#include <string>
#include <vector>

#include "host/HostError.h"

namespace qzx::host {

// Where the directory is, whether or not it exists; nothing without a usable home.
std::optional<std::string> stateDirectoryPath();

// Makes the directory and whatever is missing on the way to it, each with mode 0700 and
// flushed into the directory it is made in, and checks that it is a directory (not a link)
// that belongs to the user this process runs as.
HostErrorClass makeStateDirectory();

// Each host's own rule (host/posix/StateDirectoryPath.cpp): the directories to make,
// outermost first, the state directory itself the last; none without a usable home.
std::vector<std::string> pathToStateDirectory();

}  // namespace qzx::host
