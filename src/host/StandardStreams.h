#pragma once
// The process's standard handles and its command line, as the host gives them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzx::host {

// A standard handle that the program was started without would be taken by the next
// descriptor the program opens, and what is meant for the user would go there. Each of
// standard input, output and error that is closed is opened on /dev/null: a closed input
// has no byte, a closed output takes the text and drops it. Before anything else opens a
// descriptor.
void openClosedStandardHandles();

bool isTerminal(int fd);

// Writes all bytes to standard output. A standard output that has gone away (a closed pipe)
// swallows the bytes: the run goes on and ends as it would have.
void writeStandardOutput(std::string_view bytes);

// The next byte of standard input, or nothing at its end or when a termination signal
// has arrived.
std::optional<unsigned char> readStandardInputByte();

void setCommandArguments(int argc, const char* const* argv);
const std::vector<std::string>& commandArguments();  // without the program name

std::optional<std::string> environmentValue(const char* name);

}  // namespace qzx::host
