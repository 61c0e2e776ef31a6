// Win32: CreateProcessW with one quoted command line; both output streams of
// the child go to one anonymous pipe.
#include "fanout/captured_child.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/win32.h"
#include "fanout/command_line.h"

#include <cstdio>
#include <vector>

namespace oxbrel {
namespace {

std::wstring systemDirectory(UINT(WINAPI* query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT length = query(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring executableDirectory() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool isAbsolute(const std::wstring& dir) {
  return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
         (dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') &&
          (dir[1] == L'\\' || dir[1] == L'/'));
}

// Finds program.exe where CreateProcessW would, except the current
// directory: without an application name it tries the current directory
// before PATH, so a git.exe planted in a repository would run instead of git.
// Only .exe is looked for, so no batch file is ever run through cmd.exe.
std::wstring findProgram(const std::string& program) {
  const std::wstring name = widen(program) + L".exe";
  std::vector<std::wstring> dirs{executableDirectory(), systemDirectory(GetSystemDirectoryW),
                                 systemDirectory(GetWindowsDirectoryW)};

  std::wstring path(32767, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos)
      end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    // A relative entry would resolve against the current directory again.
    if (isAbsolute(dir))
      dirs.push_back(dir);
    start = end + 1;
  }

  for (const std::wstring& dir : dirs) {
    if (dir.empty())
      continue;
    const bool separated = dir.back() == L'\\' || dir.back() == L'/';
    const std::wstring candidate = dir + (separated ? L"" : L"\\") + name;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return candidate;
  }
  return {};
}

[[noreturn]] void raiseWithSystemText(const std::string& prefix, DWORD code) {
  throw Error(prefix + " (" + systemErrorText(code) + ")");
}

void makeInheritable(HANDLE handle, const char* streamName) {
  DWORD flags;
  if (!GetHandleInformation(handle, &flags))
    raiseWithSystemText(std::string("Failed to make ") + streamName +
                            " stream inheritable by child process",
                        GetLastError());
  if ((flags & HANDLE_FLAG_INHERIT) == 0 &&
      !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    raiseWithSystemText(std::string("Failed to make ") + streamName +
                            " stream inheritable by child process",
                        GetLastError());
}

HANDLE toolStandardInput() {
  const HANDLE fromStream = streamHandle(stdin);
  return fromStream != INVALID_HANDLE_VALUE ? fromStream : GetStdHandle(STD_INPUT_HANDLE);
}

} // namespace

struct CapturedChild::Native {
  Handle process;
  Handle readEnd;
};

CapturedChild::CapturedChild(const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory, ChildInput inputKind)
    : native_(std::make_unique<Native>()) {
  Handle writeEnd;
  if (!CreatePipe(native_->readEnd.out(), writeEnd.out(), nullptr, 0))
    raiseWithSystemText("Error creating pipe", GetLastError());

  std::wstring commandLine = widen(buildCommandLine(commandVector));

  // A tool started without standard input passes none on; there is nothing
  // to make inheritable then.
  Handle nullDevice;
  HANDLE input = nullptr;
  if (inputKind == ChildInput::NullDevice) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    nullDevice.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
    if (nullDevice.get() == INVALID_HANDLE_VALUE)
      raiseWithSystemText("Failed to make stdin stream inheritable by child process", GetLastError());
    input = nullDevice.get();
  } else {
    input = toolStandardInput();
    if (input != nullptr && input != INVALID_HANDLE_VALUE)
      makeInheritable(input, "stdin");
  }
  makeInheritable(writeEnd.get(), "stdout");

  const std::wstring program = findProgram(commandVector.front());
  if (program.empty())
    raiseWithSystemText("Failed to spawn new process", ERROR_FILE_NOT_FOUND);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();

  const std::wstring directory = widen(workingDirectory);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process))
    raiseWithSystemText("Failed to spawn new process", GetLastError());
  native_->process.reset(process.hProcess);
  CloseHandle(process.hThread);
  // Leaving, the write end closes: from here only the child holds it, so the
  // read end reports the end of data once the child (and whatever it handed
  // it to) is done.
}

CapturedChild::CapturedChild(CapturedChild&&) noexcept = default;
CapturedChild& CapturedChild::operator=(CapturedChild&&) noexcept = default;
CapturedChild::~CapturedChild() = default;

std::size_t CapturedChild::read(char* destination, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(native_->readEnd.get(), destination, static_cast<DWORD>(size), &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE)
      return 0;
    raiseWithSystemText("Enforcement failed", code);
  }
  return static_cast<std::size_t>(got);
}

std::int32_t CapturedChild::wait() {
  if (WaitForSingleObject(native_->process.get(), INFINITE) == WAIT_FAILED)
    raiseWithSystemText("Wait failed.", GetLastError());
  DWORD exitCode;
  if (!GetExitCodeProcess(native_->process.get(), &exitCode))
    throw Error(systemErrorText(GetLastError()));
  return static_cast<std::int32_t>(exitCode);
}

std::intptr_t CapturedChild::outputHandle() const {
  return reinterpret_cast<std::intptr_t>(native_->readEnd.get());
}

} // namespace oxbrel
