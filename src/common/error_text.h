// Human-readable texts for error numbers (C runtime) and system error codes,
// and the failures worded with them.
#pragma once

#include "common/error.h"

#include <string>

namespace oxbrel {

// The C runtime's one-line description of an errno value.
std::string runtimeErrorText(int errnoValue);

// The operating system's message for one of its error codes, trimmed of the
// white space (and line break) the system puts around it. On POSIX the system
// codes are errno values, so this is the same text as runtimeErrorText.
std::string systemErrorText(unsigned long code);

// The failures of starting a child, each worded here only, with the
// system's text for code in brackets: "Failed to spawn new process (...)"
// and "Error creating pipe (...)".
Error spawnFailure(unsigned long code);
Error pipeFailure(unsigned long code);

// The tool's other failures, worded here only: a handler for the interrupt
// (or the signals caught with it) the system refused, "Failed to catch the
// interrupt (...)" with the system's text for code; a read, wait or write
// of the tool's own that failed, "Enforcement failed (...)" with the text
// given (the C runtime's or the system's, as the caller has it).
Error interruptCatchFailure(unsigned long code);
Error enforcementFailure(const std::string& errorText);
// A run's output too large for memory that its temporary file in folder
// could not take or give back: "Failed to hold the output in a temporary
// file in <folder> (...)".
Error heldOutputFailure(const std::string& folder, unsigned long code);

} // namespace oxbrel
