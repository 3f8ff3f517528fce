#pragma once
// The program's top level: start-up, the run, and the one place where every way out ends.
namespace qzx {

// Runs the start-up and then the run; returns the exit code once the end sequence is done.
int runProgram(void (*run)());

}  // namespace qzx
