#pragma once
// Signal dispositions the run changes; each change registers its undo with the end of run.
namespace qzx::host {

// Ctrl-C and Ctrl-Break never end the program: an interrupt signal is ignored for the run.
void ignoreInterrupts();

}  // namespace qzx::host
