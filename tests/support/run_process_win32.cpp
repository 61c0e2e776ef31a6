// Win32: CreateProcessW with an explicit environment block and the streams
// redirected to temporary files that vanish when closed, or standard output
// on a console of the test's own.
#include "support/run_process.h"

#include "common/win32.h"
#include "process/command_line.h"

#include <chrono>
#include <cwchar>
#include <optional>
#include <stdexcept>

namespace oxbrel::test {
namespace {

// Starts a child with CreateProcessW and returns its exit code and output. Its streams go to
// temporary files, or to a private console whose screen is sampled while the child runs.
// runProcess opens inheritable handles, creates the child, waits through watchConsole or directly,
// and reads the files after it has exited. A Console swaps this process's own console and standard
// handles for as long as it lives, and its destructor puts the handles back. Failures throw with
// the value of GetLastError, so fail belongs right after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

// CreateProcessW hands down only handles marked inheritable, even when told to inherit.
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
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so this is tested before a
  // Handle takes ownership.
  if (handle == INVALID_HANDLE_VALUE)
    fail("CreateFileW " + narrow(path));
  return Handle(handle);
}

// GetTempFileNameW with 0 picks a unique name and already creates the file, so CREATE_ALWAYS
// reopens it empty. The file is deleted once its last handle closes, the child's inherited one
// included.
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
  // The child's inherited handle shares this file position, which stands at the end of its output.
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
  // Searching from index 1 skips a leading '='. "PATH=x" gives "PATH", and "=C:=C:\dir" finds the
  // '=' at index 3 and gives "=C:".
  return entry.substr(0, entry.find(L'=', 1));
}

// The inherited environment with the changes applied, as the block
// CreateProcessW takes: NUL-terminated entries and one more NUL.
std::wstring environmentBlock(const ProcessOptions& options) {
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  if (inherited == nullptr)
    fail("GetEnvironmentStringsW");
  // Each step jumps over one entry and its NUL; an empty entry marks the end.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring name = entryName(entry);
    bool overridden = false;
    // Windows ignores case in variable names, so a change to "PATH" must also displace an
    // inherited "Path", or both would be in the block.
    for (const auto& change : options.environment)
      overridden = overridden || _wcsicmp(widen(change.first).c_str(), name.c_str()) == 0;
    if (!overridden)
      block += std::wstring(entry) + L'\0';
  }
  FreeEnvironmentStringsW(inherited);
  // A change without a value adds nothing, which leaves the variable unset in the child.
  for (const auto& [name, value] : options.environment)
    if (value)
      block += widen(name) + L'=' + widen(*value) + L'\0';
  block += L'\0';
  return block;
}

// A console of this process's own without a window, which a process of
// the system's command interpreter holds open (waiting for a key that never
// comes) while this process is attached to it. The child writes to a fresh
// screen buffer of it, so nothing else stands on its screen.
class Console {
public:
  Console() {
    wchar_t system[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH + 1);
    // If the buffer is too small the call returns the size needed, not 0, hence the second test.
    if (length == 0 || length > MAX_PATH)
      fail("GetSystemDirectoryW");
    const std::wstring interpreter = std::wstring(system, length) + L"\\cmd.exe";
    // Not const, because CreateProcessW may write into the command line.
    std::wstring commandLine = L"cmd.exe /d /c pause";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
      fail("CreateProcessW " + narrow(interpreter));
    // Kept for the destructor, which has to end this process: it would wait for a key forever.
    holder_.reset(process.hProcess);
    CloseHandle(process.hThread);
    for (int i = 0; i < 3; ++i)
      saved_[i] = GetStdHandle(STANDARD_HANDLES[i]);
    // A process can have only one console, so AttachConsole would fail while the old one is
    // attached. The standard handles are saved first because attaching replaces them.
    FreeConsole();
    // The holder's console exists once it has started.
    for (int attempt = 0; !AttachConsole(process.dwProcessId); ++attempt) {
      // 500 tries with 10 ms between them allow the holder about five seconds to start.
      if (attempt == 500)
        fail("AttachConsole");
      Sleep(10);
    }
    attached_ = true;
    SECURITY_ATTRIBUTES attributes = inheritable();
    // Inheritable, because the child receives this buffer as its standard output or error.
    screen_.reset(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr));
    if (screen_.get() == INVALID_HANDLE_VALUE)
      fail("CreateConsoleScreenBuffer");
    // The width fixes where lines wrap in text(), and 1000 rows keep early output from scrolling
    // away until they are used up.
    if (!SetConsoleScreenBufferSize(screen_.get(), COORD{80, 1000}))
      fail("SetConsoleScreenBufferSize");
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() {
    screen_.reset();
    if (attached_)
      FreeConsole();
    // Attaching put the console's handles in place of this process's own.
    for (int i = 0; i < 3; ++i)
      SetStdHandle(STANDARD_HANDLES[i], saved_[i]);
    // Ended last, after this process has let go of the console; the wait makes sure it is gone on
    // return.
    TerminateProcess(holder_.get(), 0);
    WaitForSingleObject(holder_.get(), INFINITE);
  }

  HANDLE screen() const { return screen_.get(); }

  // An inheritable handle of the console's input.
  Handle input() const {
    // CONIN$ means the input of whichever console is attached now, so this works only while the
    // Console is alive.
    return openInheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0);
  }

  // The screen's text up to the cursor, as ProcessOptions describes it.
  std::string text() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen_.get(), &info))
      fail("GetConsoleScreenBufferInfo");
    const int width = info.dwSize.X;
    std::wstring row(static_cast<std::size_t>(width), L' ');
    std::string text;
    // Rows run from the top through the cursor's own row.
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      if (!ReadConsoleOutputCharacterW(screen_.get(), row.data(), static_cast<DWORD>(width),
                                       COORD{0, y}, &got))
        fail("ReadConsoleOutputCharacterW");
      std::wstring_view cells(row.data(), got);
      // The screen pads rows with blanks, which are cut off here. "ab" and 78 blanks gives last
      // index 1 and length 2; in a blank row npos + 1 wraps to 0, giving an empty row.
      cells = cells.substr(0, cells.find_last_not_of(L' ') + 1);
      text += narrow(cells);
      // Newlines stand between rows only: rows "a" and "b" with the cursor on the empty third give
      // "a\nb\n".
      if (y < info.dwCursorPosition.Y)
        text += '\n';
    }
    return text;
  }

private:
  // Index i here matches saved_[i].
  static constexpr DWORD STANDARD_HANDLES[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                STD_ERROR_HANDLE};
  Handle holder_;
  Handle screen_;
  HANDLE saved_[3] = {};
  bool attached_ = false;
};

// Looks at the screen while the child runs, noting each change with its time.
void watchConsole(const Console& console, HANDLE process, const ProcessOptions& options,
                  ProcessResult& result, std::chrono::steady_clock::time_point start) {
  bool interruptSent = false;
  for (bool running = true; running;) {
    // The 5 ms timeout is also the sampling interval, so changes closer together than that may
    // show up as one.
    const DWORD waited = WaitForSingleObject(process, 5);
    if (waited == WAIT_FAILED)
      fail("WaitForSingleObject");
    // After the child exits the body still runs once more, which catches what it wrote since the
    // last look.
    running = waited == WAIT_TIMEOUT;
    std::string text = console.text();
    if (text == result.terminal)
      continue;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // If the old text is a prefix of the new, only the addition is noted: "ab" to "abcd" gives
    // "cd". If the screen was rewritten, as from "ab" to "xb", the whole text is noted.
    const bool grown = text.starts_with(result.terminal);
    result.terminalChunks.push_back(
        {elapsed.count(), grown ? text.substr(result.terminal.size()) : text});
    result.terminal = std::move(text);
    // Sent at most once, and not after the child has ended. The whole screen is searched, so the
    // text may arrive in pieces.
    if (running && !interruptSent && !options.interruptOnScreenText.empty() &&
        result.terminal.find(options.interruptOnScreenText) != std::string::npos) {
      // To every process of the console: this one ignores it (see runProcess).
      if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        fail("GenerateConsoleCtrlEvent");
      interruptSent = true;
    }
  }
  // Read after the child's exit, so it shows the mode the child left on the screen buffer.
  DWORD mode = 0;
  if (GetConsoleMode(console.screen(), &mode))
    result.terminalModeAfter = mode;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty())
    throw std::runtime_error("runProcess: empty argument vector");
  if (options.terminalHangUpAfter)
    throw std::runtime_error("runProcess: no terminal hang-up on Windows");
  // Declared before the handles below, so it is destroyed after them and the console outlives
  // consoleInput.
  std::optional<Console> console;
  Handle consoleInput;
  const bool onConsole = options.standardOutputTerminal || options.standardErrorTerminal;
  if (onConsole || options.standardOutputConsoleInput)
    console.emplace();

  if (options.standardOutputConsoleInput)
    consoleInput = console->input();
  // Opened even if a console or file takes the stream; the result is then simply empty.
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
  // A null handle leaves the child without standard input, unlike NUL, which it could open and
  // find empty.
  startup.hStdInput = options.withoutStandardInput ? nullptr : input.get();
  // Later assignments win: console input over the screen, the screen over a file, a file over the
  // capture.
  startup.hStdOutput = outputFile.get() != nullptr ? outputFile.get() : out.get();
  if (options.standardOutputTerminal)
    startup.hStdOutput = console->screen();
  if (options.standardOutputConsoleInput)
    startup.hStdOutput = consoleInput.get();
  startup.hStdError = options.standardErrorTerminal ? console->screen() : err.get();

  std::wstring commandLine = widen(buildCommandLine(argv));
  std::wstring environment = environmentBlock(options);
  const std::wstring directory = widen(options.workingDirectory);
  PROCESS_INFORMATION process{};
  const auto start = std::chrono::steady_clock::now();
  // TRUE lets the child inherit the stream handles. The flag is needed because the environment
  // block is in wide characters.
  if (!CreateProcessW(widen(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process))
    fail("CreateProcessW " + argv[0]);
  Handle processHandle(process.hProcess);
  CloseHandle(process.hThread);

  ProcessResult result;
  // The interrupt this process sends reaches it too, attached to the same
  // console. Ignored only from now on: a child inherits the setting.
  if (!options.interruptOnScreenText.empty())
    SetConsoleCtrlHandler(nullptr, TRUE);
  // With only the console's input in use there is no screen to watch, so a plain wait does.
  if (onConsole)
    watchConsole(*console, processHandle.get(), options, result, start);
  else if (WaitForSingleObject(processHandle.get(), INFINITE) == WAIT_FAILED)
    fail("WaitForSingleObject");
  DWORD exitCode;
  if (!GetExitCodeProcess(processHandle.get(), &exitCode))
    fail("GetExitCodeProcess");

  // Restores normal Ctrl-C handling, which would otherwise stay off for this process and the
  // children it starts later.
  if (!options.interruptOnScreenText.empty())
    SetConsoleCtrlHandler(nullptr, FALSE);
  result.status = exitCode;
  // Read after the exit, when the output is complete.
  result.standardOutput = readAll(out.get());
  result.standardError = readAll(err.get());
  return result;
}

} // namespace oxbrel::test
