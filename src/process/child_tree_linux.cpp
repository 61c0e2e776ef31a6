// Linux: the tool is a child subreaper while a limited run goes on, so that
// nothing git starts escapes to init when its parent ends, and the tree is
// found through the parent links in /proc/<pid>/stat, a process that left
// git's group or session included.
#include "process/child_tree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxbrel {
namespace {

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  // A zombie, or on its way out: nothing left to signal.
  bool ended;
};

// The process's parent and state from /proc/<pid>/stat ("pid (name) S ppid
// ..."; the name may hold spaces and parentheses, so the last ')' ends it).
bool readEntry(int procFd, const char* name, ProcessEntry& entry) {
  const std::string path = std::string(name) + "/stat";
  const int fd = ::openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0)
    return false;
  const std::string_view stat(text, static_cast<std::size_t>(got));
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 >= stat.size())
    return false;
  const char state = stat[close + 2];
  entry.pid = static_cast<pid_t>(std::atol(name));
  entry.parent = static_cast<pid_t>(std::atol(stat.data() + close + 4));
  entry.ended = state == 'Z' || state == 'X' || state == 'x';
  return true;
}

// Every process the system shows now; none when /proc cannot be read.
std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> found;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc)
    return found;
  while (const dirent* item = ::readdir(proc.get())) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9')
      continue;
    ProcessEntry entry{};
    if (readEntry(::dirfd(proc.get()), item->d_name, entry))
      found.push_back(entry);
  }
  return found;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The tool's children now.
std::vector<pid_t> childrenOfTool(const std::vector<ProcessEntry>& all) {
  std::vector<pid_t> children;
  const pid_t tool = ::getpid();
  for (const ProcessEntry& entry : all)
    if (entry.parent == tool)
      children.push_back(entry.pid);
  return children;
}

// Adopted by an earlier tree and running on when it went (a daemon git
// left, within the limit): the tool reaps them once they end.
std::vector<pid_t> leftBehind;

void reapEnded(std::vector<pid_t>& pids, const std::vector<ProcessEntry>& all) {
  std::erase_if(pids, [&](pid_t pid) {
    const auto entry = std::find_if(all.begin(), all.end(),
                                    [&](const ProcessEntry& e) { return e.pid == pid; });
    if (entry == all.end() || entry->parent != ::getpid())
      return true;
    return entry->ended && ::waitpid(pid, nullptr, WNOHANG) == pid;
  });
}

} // namespace

ChildTree::ChildTree() {
  int already = 0;
  // Already one (the tool's own parent asked, or an earlier tree is still
  // there): it stays so when this tree goes.
  if (::prctl(PR_GET_CHILD_SUBREAPER, &already) == 0 && already == 0)
    adopting_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  const std::vector<ProcessEntry> all = processes();
  reapEnded(leftBehind, all);
  earlier_ = childrenOfTool(all);
}

ChildTree::~ChildTree() {
  reapAdopted(0);
  for (const pid_t child : childrenOfTool(processes()))
    if (!contains(earlier_, child) && !contains(leftBehind, child))
      leftBehind.push_back(child);
  if (adopting_)
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::size_t ChildTree::signal(pid_t root, int signalNumber) {
  const std::vector<ProcessEntry> all = processes();
  // root, and what the tool adopted since the tree was made, then each
  // one's children in turn.
  std::vector<pid_t> tree{root};
  for (const pid_t child : childrenOfTool(all))
    if (child != root && !contains(earlier_, child))
      tree.push_back(child);
  for (std::size_t next = 0; next < tree.size(); ++next)
    for (const ProcessEntry& entry : all)
      if (entry.parent == tree[next] && !contains(tree, entry.pid))
        tree.push_back(entry.pid);
  std::size_t running = 0;
  for (const pid_t pid : tree) {
    const auto entry = std::find_if(all.begin(), all.end(),
                                    [&](const ProcessEntry& e) { return e.pid == pid; });
    if (entry != all.end() && entry->ended)
      continue;
    if (::kill(pid, signalNumber) == 0 && entry != all.end())
      ++running;
  }
  return running;
}

std::vector<pid_t> ChildTree::members(pid_t root) {
  const std::vector<ProcessEntry> all = processes();
  std::vector<pid_t> tree{root};
  for (const pid_t child : childrenOfTool(all))
    if (child != root && !contains(earlier_, child))
      tree.push_back(child);
  for (std::size_t next = 0; next < tree.size(); ++next)
    for (const ProcessEntry& entry : all)
      if (entry.parent == tree[next] && !contains(tree, entry.pid))
        tree.push_back(entry.pid);
  std::erase_if(tree, [&](pid_t pid) {
    const auto entry = std::find_if(all.begin(), all.end(),
                                    [&](const ProcessEntry& e) { return e.pid == pid; });
    return entry == all.end() || entry->ended;
  });
  return tree;
}

void ChildTree::reapAdopted(pid_t root) {
  const pid_t tool = ::getpid();
  for (const ProcessEntry& entry : processes())
    if (entry.parent == tool && entry.ended && entry.pid != root && !contains(earlier_, entry.pid))
      ::waitpid(entry.pid, nullptr, WNOHANG);
}

} // namespace oxbrel
