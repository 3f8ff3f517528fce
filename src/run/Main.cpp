// qzxcnvt: upgrades the Quorvel menu's data files from version 1.0 to version 1.1.
#include "failure/ProgramEnd.h"
#include "host/StandardStreams.h"
#include "run/ConversionRun.h"

int main(int argc, char** argv) {
  qzx::host::setCommandArguments(argc, argv);
  return qzx::runProgram(&qzx::conversionRun);
}
