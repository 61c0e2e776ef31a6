// Portable half of the error texts.
#include "common/error_text.h"

#include <cstring>

namespace oxbrel {

// Turns error numbers into text and wraps them in Error values, which are returned rather than
// thrown, so raising them is left to the caller.
std::string runtimeErrorText(int errnoValue) {
  return std::strerror(errnoValue);
}

Error spawnFailure(unsigned long code) {
  return Error("Failed to spawn new process (" + systemErrorText(code) + ")");
}

Error pipeFailure(unsigned long code) {
  return Error("Error creating pipe (" + systemErrorText(code) + ")");
}

Error interruptCatchFailure(unsigned long code) {
  return Error("Failed to catch the interrupt (" + systemErrorText(code) + ")");
}

Error heldOutputFailure(const std::string& folder, unsigned long code) {
  return Error("Failed to hold the output in a temporary file in " + folder + " (" +
               systemErrorText(code) + ")");
}

// Takes finished text instead of a code, so either kind of error number can be reported.
Error enforcementFailure(const std::string& errorText) {
  return Error("Enforcement failed (" + errorText + ")");
}

} // namespace oxbrel
