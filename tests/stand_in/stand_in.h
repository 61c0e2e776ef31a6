// The stand-in git's platform part: raw output, process control, self-report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stand_in {

// The argument vector as this process received it, element 0 included: argv
// on POSIX, the system's split of the command line on Windows (UTF-8).
std::vector<std::string> argumentVector(int argc, char** argv);

// Writes all bytes straight to standard output (1) or standard error (2),
// with no buffering, so writes reach the pipe in program order.
void writeStream(int stream, std::string_view bytes);

// One write of zero bytes, which on Windows reaches a pipe's reader as a
// successful read of nothing.
void writeZeroBytes(int stream);

// Reads at most size bytes of standard input; 0 at its end (or when there is
// no usable standard input).
std::size_t readInput(char* destination, std::size_t size);

std::string currentDirectory();
// The value of a variable of this process's environment; nothing when unset.
std::optional<std::string> environmentValue(const std::string& name);
unsigned long processId();
void sleepMilliseconds(unsigned long milliseconds);

// Starts this same program with the given steps, sharing standard output and
// standard error, and returns without waiting for it.
void startCopy(const std::vector<std::string>& steps);

[[noreturn]] void exitWith(std::uint32_t code);

// The bytes a step's HEX value stands for; a bad value ends the stand-in.
std::string decodeHex(std::string_view hex);

// Steps that exist on one platform only; false when the step is not one.
bool runPlatformStep(std::string_view name, std::string_view value);

} // namespace stand_in
