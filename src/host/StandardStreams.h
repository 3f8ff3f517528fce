#pragma once
// The process's standard handles and its command line, as the host gives them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzx::host {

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
