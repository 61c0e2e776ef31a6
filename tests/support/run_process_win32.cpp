// Win32: CreateProcessW with an explicit environment block and the streams
// redirected to temporary files that vanish when closed.
#include "support/run_process.h"

#include "common/win32.h"
#include "fanout/command_line.h"

#include <cwchar>
#include <stdexcept>

namespace oxbrel::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

Handle openInheritable(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  HANDLE handle = CreateFileW(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                              disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    fail("CreateFileW " + narrow(path));
  return Handle(handle);
}

Handle captureFile() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, directory) == 0 ||
      GetTempFileNameW(directory, L"oxc", 0, name) == 0)
    fail("GetTempFileNameW");
  return openInheritable(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

std::string readAll(HANDLE file) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    fail("SetFilePointerEx");
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr))
      fail("ReadFile");
    if (got == 0)
      return bytes;
    bytes.append(buffer, got);
  }
}

// "NAME=value" -> NAME; entries such as "=C:=C:\dir" keep their leading '='.
std::wstring entryName(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// The inherited environment with the changes applied, as the block
// CreateProcessW takes: NUL-terminated entries and one more NUL.
std::wstring environmentBlock(const ProcessOptions& options) {
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  if (inherited == nullptr)
    fail("GetEnvironmentStringsW");
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring name = entryName(entry);
    bool overridden = false;
    for (const auto& change : options.environment)
      overridden = overridden || _wcsicmp(widen(change.first).c_str(), name.c_str()) == 0;
    if (!overridden)
      block += std::wstring(entry) + L'\0';
  }
  FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : options.environment)
    if (value)
      block += widen(name) + L'=' + widen(*value) + L'\0';
  block += L'\0';
  return block;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty())
    throw std::runtime_error("runProcess: empty argument vector");
  if (options.standardOutputTerminal || options.standardErrorTerminal)
    throw std::runtime_error("runProcess: no pseudo-terminal on Windows");
  Handle out = captureFile();
  Handle err = captureFile();
  Handle input = openInheritable(
      options.standardInput.empty() ? std::wstring(L"NUL") : widen(options.standardInput),
      GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  Handle outputFile;
  if (!options.standardOutputPath.empty())
    outputFile = openInheritable(widen(options.standardOutputPath), GENERIC_WRITE, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.withoutStandardInput ? nullptr : input.get();
  startup.hStdOutput = outputFile.get() != nullptr ? outputFile.get() : out.get();
  startup.hStdError = err.get();

  std::wstring commandLine = widen(buildCommandLine(argv));
  std::wstring environment = environmentBlock(options);
  const std::wstring directory = widen(options.workingDirectory);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(widen(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process))
    fail("CreateProcessW " + argv[0]);
  Handle processHandle(process.hProcess);
  CloseHandle(process.hThread);

  if (WaitForSingleObject(processHandle.get(), INFINITE) == WAIT_FAILED)
    fail("WaitForSingleObject");
  DWORD exitCode;
  if (!GetExitCodeProcess(processHandle.get(), &exitCode))
    fail("GetExitCodeProcess");

  ProcessResult result;
  result.status = exitCode;
  result.standardOutput = readAll(out.get());
  result.standardError = readAll(err.get());
  return result;
}

} // namespace oxbrel::test
