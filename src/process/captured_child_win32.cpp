// Win32: CreateProcessW of the program's full path with one quoted command
// line; both output streams of the child go to one anonymous pipe, and only
// its standard handles are inherited. A detached child has no console and
// runs in a job of its own; the jobs of those still running are kept where
// the console's interrupt handler can end them.
#include "process/captured_child.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/win32.h"
#include "process/command_line.h"
#include "process/signal_relay.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace oxbrel {
namespace {

// The system's limit for a command line, its terminator included.
constexpr std::size_t MAX_COMMAND_LINE = 32767;

// Environment names compare as the system compares them: without regard
// to case, by the code units' own order.
int compareNames(std::wstring_view left, std::wstring_view right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE);
}

[[noreturn]] void raiseWithSystemText(const std::string& prefix, DWORD code) {
  throw Error(prefix + " (" + systemErrorText(code) + ")");
}

// The codes that say the system ran out of something for now: memory,
// handles, quota, threads.
bool isShortage(DWORD code) {
  switch (code) {
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
  case ERROR_NO_SYSTEM_RESOURCES:
  case ERROR_COMMITMENT_LIMIT:
  case ERROR_NOT_ENOUGH_QUOTA:
  case ERROR_TOO_MANY_OPEN_FILES:
  case ERROR_MAX_THRDS_REACHED:
    return true;
  default:
    return false;
  }
}

[[noreturn]] void raiseStartFailure(const Error& failure, DWORD code) {
  if (isShortage(code))
    throw StartShortage(failure.what());
  throw failure;
}

[[noreturn]] void raiseInheritFailure(const char* streamName, DWORD code) {
  raiseWithSystemText(std::string("Failed to make ") + streamName +
                          " stream inheritable by child process",
                      code);
}

void makeInheritable(HANDLE handle, const char* streamName) {
  DWORD flags;
  if (!GetHandleInformation(handle, &flags))
    raiseInheritFailure(streamName, GetLastError());
  if ((flags & HANDLE_FLAG_INHERIT) == 0 &&
      !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    raiseInheritFailure(streamName, GetLastError());
}

HANDLE toolStandardInput() {
  const HANDLE fromStream = streamHandle(stdin);
  return fromStream != INVALID_HANDLE_VALUE ? fromStream : GetStdHandle(STD_INPUT_HANDLE);
}

bool isHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Before Windows 8 a console handle is no kernel object but a number the
// console knows, with the low two bits set. The console hands it to a child
// itself; a handle list holding one makes CreateProcessW fail there.
bool isConsolePseudoHandle(HANDLE handle) {
  return (reinterpret_cast<std::uintptr_t>(handle) & 3) == 3;
}

// The directory as the child gets it, made full against the tool's own.
// CreateProcessW takes a current directory only as long as it fits in
// MAX_PATH with a trailing backslash and the terminator, also for a
// long-path-aware program; past that the system starts the child elsewhere
// (Wine) or fails with ERROR_DIRECTORY (Windows), so the same failure is
// raised here before anything starts.
std::wstring childDirectory(const std::string& workingDirectory) {
  if (workingDirectory.empty())
    return {};
  const std::wstring given = widen(workingDirectory);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0)
      throw spawnFailure(GetLastError());
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  const bool endsInSeparator = full.back() == L'\\' || full.back() == L'/';
  if (full.size() + (endsInSeparator ? 0 : 1) + 1 > MAX_PATH)
    throw spawnFailure(ERROR_DIRECTORY);
  return full;
}

// The attribute list that names the only handles the child inherits. When
// the system cannot make one, list() is null and the child is started
// without it, inheriting every inheritable handle as before.
class InheritedHandles {
public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0)
      return;
    storage_.resize(size / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
      return;
    initialized_ = true;
    // The list refers to handles_, which lives as long as the list.
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      usable_ = true;
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (initialized_)
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
  }

  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return usable_ ? reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()) : nullptr;
  }

private:
  std::vector<HANDLE> handles_;
  std::vector<std::max_align_t> storage_;
  bool initialized_ = false;
  bool usable_ = false;
};

// What ends a detached child with everything it started: its job, or its
// process alone when the system refused it a job (a job of the tool's own
// that allows no nesting).
struct RelayTarget {
  HANDLE handle;
  bool isJob;

  void end() const {
    if (isJob)
      TerminateJobObject(handle, STATUS_CONTROL_C_EXIT);
    else
      TerminateProcess(handle, STATUS_CONTROL_C_EXIT);
  }
  bool operator==(const RelayTarget&) const = default;
};

// The children in jobs of their own not yet waited for, and whether an
// interrupt came.
std::mutex relayMutex;
std::vector<RelayTarget> relayTargets;
bool relayedInterrupt = false;

} // namespace

void relayToChildren(int) noexcept {
  std::lock_guard<std::mutex> lock(relayMutex);
  if (relayedInterrupt)
    return;
  relayedInterrupt = true;
  for (const RelayTarget& target : relayTargets)
    target.end();
}

// The tool's environment with the changes set over it, as a block for
// CreateProcessW: entries sorted by name, each ended by a NUL, the block by
// one more.
struct ChildEnvironment::Native {
  std::wstring block;
};

ChildEnvironment::ChildEnvironment() = default;

ChildEnvironment::ChildEnvironment(const EnvironmentChanges& changes) {
  if (changes.empty())
    return;
  std::vector<std::wstring> inherited;
  {
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> block(
        GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
    if (!block)
      throw spawnFailure(GetLastError());
    for (const wchar_t* entry = block.get(); *entry != L'\0'; entry += inherited.back().size() + 1)
      inherited.emplace_back(entry);
  }
  std::vector<std::wstring> set;
  std::vector<std::wstring> removed;
  for (const EnvironmentVariable& variable : changes) {
    if (variable.value)
      set.push_back(widen(variable.name) + L"=" + widen(*variable.value));
    else
      removed.push_back(widen(variable.name));
  }
  const auto sameName = [](std::wstring_view left, std::wstring_view right) {
    return compareNames(left, right) == CSTR_EQUAL;
  };
  std::vector<std::wstring> entries = environmentWith(std::move(inherited), set, removed, sameName);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& left, const std::wstring& right) {
                     return compareNames(environmentEntryName(std::wstring_view(left)),
                                         environmentEntryName(std::wstring_view(right))) ==
                            CSTR_LESS_THAN;
                   });
  native_ = std::make_unique<Native>();
  for (const std::wstring& entry : entries) {
    native_->block += entry;
    native_->block += L'\0';
  }
  native_->block += L'\0';
}

ChildEnvironment::ChildEnvironment(ChildEnvironment&&) noexcept = default;
ChildEnvironment& ChildEnvironment::operator=(ChildEnvironment&&) noexcept = default;
ChildEnvironment::~ChildEnvironment() = default;

struct CapturedChild::Native {
  Handle process;
  Handle readEnd;
  // A detached or grouped child's job, if the system gave it one.
  Handle job;
  // Listed in relayTargets (a child of a job of its own not waited for yet).
  bool listed = false;
  // Read by signalGroup, which the watcher may call while a reader thread
  // waits for the child.
  std::atomic<bool> waited{false};

  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() { unlist(); }

  RelayTarget target() const {
    return job.get() != nullptr ? RelayTarget{job.get(), true} : RelayTarget{process.get(), false};
  }

  void list() {
    std::lock_guard<std::mutex> lock(relayMutex);
    // An interrupt that came before the child could be listed ends it here.
    if (relayedInterrupt)
      target().end();
    relayTargets.push_back(target());
    listed = true;
  }

  void unlist() {
    if (!listed)
      return;
    std::lock_guard<std::mutex> lock(relayMutex);
    std::erase(relayTargets, target());
    listed = false;
  }
};

CapturedChild::CapturedChild(const std::filesystem::path& program,
                             const std::vector<std::string>& commandVector,
                             const std::string& workingDirectory, ChildAttachment attachment,
                             const ChildEnvironment& environment)
    : native_(std::make_unique<Native>()) {
  // Past the limit the system cuts the command line (Wine) or refuses it with
  // ERROR_FILENAME_EXCED_RANGE (Windows); git must never run with part of
  // its arguments.
  std::wstring commandLine = widen(buildCommandLine(commandVector));
  if (commandLine.size() + 1 > MAX_COMMAND_LINE)
    throw spawnFailure(ERROR_FILENAME_EXCED_RANGE);
  const std::wstring directory = childDirectory(workingDirectory);

  Handle writeEnd;
  if (!CreatePipe(native_->readEnd.out(), writeEnd.out(), nullptr, 0)) {
    const DWORD code = GetLastError();
    raiseStartFailure(pipeFailure(code), code);
  }

  // A tool started without standard input passes none on; there is nothing
  // to make inheritable then.
  Handle nullDevice;
  HANDLE input = nullptr;
  const bool detached = attachment == ChildAttachment::Detached;
  if (detached) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    nullDevice.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
    if (nullDevice.get() == INVALID_HANDLE_VALUE)
      raiseInheritFailure("stdin", GetLastError());
    input = nullDevice.get();
  } else {
    input = toolStandardInput();
    if (isHandle(input) && !isConsolePseudoHandle(input))
      makeInheritable(input, "stdin");
  }
  makeInheritable(writeEnd.get(), "stdout");

  // Each handle once (the list refuses duplicates): another inheritable
  // handle of the tool, such as a pipe of a child running beside this one,
  // would otherwise reach this child and keep that pipe open.
  std::vector<HANDLE> inherited{writeEnd.get()};
  if (isHandle(input) && !isConsolePseudoHandle(input) && input != writeEnd.get())
    inherited.push_back(input);
  InheritedHandles handleList(std::move(inherited));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = writeEnd.get();
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  // No console at all, not a hidden one: git then starts ssh without one
  // either, and ssh, finding none, fails instead of prompting. Suspended
  // until it is in its job, so nothing it starts escapes the job.
  // A grouped child keeps the console, so a prompt and Ctrl+C reach it as
  // without a job.
  const bool grouped = attachment == ChildAttachment::Grouped;
  if (detached)
    flags |= DETACHED_PROCESS | CREATE_SUSPENDED;
  else if (grouped)
    flags |= CREATE_SUSPENDED;
  if (LPPROC_THREAD_ATTRIBUTE_LIST list = handleList.list()) {
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  // Without changes the child gets the tool's environment itself.
  wchar_t* const environmentBlock =
      environment.native() ? const_cast<wchar_t*>(environment.native()->block.data()) : nullptr;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                      environmentBlock,
                      directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                      &process)) {
    const DWORD code = GetLastError();
    raiseStartFailure(spawnFailure(code), code);
  }
  native_->process.reset(process.hProcess);
  const Handle thread(process.hThread);
  if (detached || grouped) {
    native_->job.reset(CreateJobObjectW(nullptr, nullptr));
    if (native_->job.get() != nullptr && !AssignProcessToJobObject(native_->job.get(), process.hProcess))
      native_->job.reset();
    try {
      native_->list();
    } catch (...) {
      // Never left suspended.
      TerminateProcess(process.hProcess, STATUS_CONTROL_C_EXIT);
      throw;
    }
    ResumeThread(thread.get());
  }
  // Leaving, the write end closes: from here only the child holds it, so the
  // read end reports the end of data once the child (and whatever it handed
  // it to) is done.
}

CapturedChild::CapturedChild(CapturedChild&&) noexcept = default;
CapturedChild& CapturedChild::operator=(CapturedChild&&) noexcept = default;
CapturedChild::~CapturedChild() = default;

std::size_t CapturedChild::read(char* destination, std::size_t size) {
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(native_->readEnd.get(), destination, wanted, &got, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE)
        return 0;
      throw enforcementFailure(systemErrorText(code));
    }
    // A child's zero-length write arrives as a successful read of nothing;
    // only the broken pipe is the end of data.
    if (got > 0)
      return static_cast<std::size_t>(got);
  }
}

std::int32_t CapturedChild::wait() {
  if (WaitForSingleObject(native_->process.get(), INFINITE) == WAIT_FAILED)
    raiseWithSystemText("Wait failed.", GetLastError());
  native_->unlist();
  native_->waited = true;
  DWORD exitCode;
  if (!GetExitCodeProcess(native_->process.get(), &exitCode))
    throw Error(systemErrorText(GetLastError()));
  return static_cast<std::int32_t>(exitCode);
}

std::optional<std::int32_t> CapturedChild::tryWait() {
  const DWORD result = WaitForSingleObject(native_->process.get(), 0);
  if (result == WAIT_FAILED)
    raiseWithSystemText("Wait failed.", GetLastError());
  if (result == WAIT_TIMEOUT)
    return std::nullopt;
  return wait();
}

bool CapturedChild::hasExited() const {
  const DWORD result = WaitForSingleObject(native_->process.get(), 0);
  if (result == WAIT_FAILED)
    raiseWithSystemText("Wait failed.", GetLastError());
  return result == WAIT_OBJECT_0;
}

void CapturedChild::signalGroup(GroupSignal) {
  // Windows has no signal to pass on: the group (the job) is ended.
  if (!native_->waited)
    native_->target().end();
}

std::intptr_t CapturedChild::processHandle() const {
  return reinterpret_cast<std::intptr_t>(native_->process.get());
}

std::intptr_t CapturedChild::outputHandle() const {
  return reinterpret_cast<std::intptr_t>(native_->readEnd.get());
}

} // namespace oxbrel
