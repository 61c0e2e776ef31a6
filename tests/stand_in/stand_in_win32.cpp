// The stand-in git's Win32 part: the command line as the system splits it,
// raw handle writes, and a copy of itself started with CreateProcessW.
#include "stand_in.h"

#include "common/environment.h"
#include "common/win32.h"

#include <shellapi.h>

#include <cstdlib>

namespace stand_in {
namespace {

std::wstring ownPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

} // namespace

// Ignores main's argv, which the C runtime converts to the ANSI code page and so can lose
// characters. If the split fails, the result is empty and main runs no steps.
std::vector<std::string> argumentVector(int, char**) {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; split != nullptr && i < count; ++i)
    arguments.push_back(oxbrel::narrow(split[i]));
  LocalFree(split);
  return arguments;
}

void writeStream(int stream, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  // WriteFile may take only part of the bytes, so the rest is offered again. Empty input makes no
  // call at all, which is why writeZeroBytes exists.
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      ExitProcess(101);
    bytes.remove_prefix(written);
  }
}

void writeZeroBytes(int stream) {
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), "", 0, &written,
                 nullptr))
    ExitProcess(101);
}

std::size_t readInput(char* destination, std::size_t size) {
  DWORD got = 0;
  // Once the writers of a pipe have closed it, ReadFile fails rather than reading zero bytes, so
  // failure counts as the end of input.
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), destination, static_cast<DWORD>(size), &got,
                nullptr))
    return 0;
  return got;
}

std::string currentDirectory() {
  std::wstring path(32768, L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return oxbrel::narrow(path);
}

std::optional<std::string> environmentValue(const std::string& name) {
  return oxbrel::lookupEnvironmentVariable(name);
}
unsigned long processId() { return GetCurrentProcessId(); }

void sleepMilliseconds(unsigned long milliseconds) { Sleep(milliseconds); }

void startCopy(const std::vector<std::string>& steps) {
  // The steps hold no spaces or quotes, so plain joining is a sound command line.
  std::wstring commandLine = L"git";
  for (const std::string& step : steps)
    commandLine += L" " + oxbrel::widen(step);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const std::wstring program = ownPath();
  // CreateProcessW may modify the command line, so it needs a writable buffer. Inheritance must be
  // TRUE for the standard handles to work in the copy. For background:200 the line is "git
  // sleep:200 out:6c6174650a".
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    writeStream(2, "stand-in git: CreateProcessW failed\n");
    return;
  }
  // Closing these handles doesn't end the copy, which runs on and keeps the output open.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// All 32 bits of the code reach the parent, whereas a POSIX wait status keeps the low eight.
void exitWith(std::uint32_t code) { ExitProcess(code); }

bool runPlatformStep(std::string_view name, std::string_view value) {
  // Whether the console's input can be opened, as ssh opens it to prompt.
  if (name == "console" && value.empty()) {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    writeStream(1, input != INVALID_HANDLE_VALUE ? "console\n" : "no console\n");
    if (input != INVALID_HANDLE_VALUE)
      CloseHandle(input);
    return true;
  }
  if (name != "handle" || value.empty())
    return false;
  const std::string hex(value);
  char* end = nullptr;
  const unsigned long long number = std::strtoull(hex.c_str(), &end, 16);
  // Trailing characters that aren't hex make the step unknown, so the caller fails with a usage
  // error; "1f4" parses fully, to handle 500.
  if (*end != '\0')
    return false;
  static constexpr char text[] = "through an inherited handle\n";
  DWORD written = 0;
  const bool wrote = WriteFile(reinterpret_cast<HANDLE>(number), text, sizeof text - 1, &written,
                               nullptr) != 0;
  writeStream(1, wrote ? "written\n" : "not written\n");
  return true;
}

} // namespace stand_in
