// Linux: the tool is a child subreaper while a tree is there, so that nothing
// git starts escapes to init when its parent ends, and a tree is found from
// its child down through /proc/<pid>/task/<tid>/children, a process that
// left git's group or session included. Only the tree's own processes and
// the tool's children are read, never every process of the machine.
#include "process/child_tree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxbrel {
namespace {

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The whole of a small /proc file; empty when it cannot be read (the
// process is gone).
std::string readSmall(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    break;
  }
  ::close(fd);
  return text;
}

// The children of every thread of pid (a child belongs to the thread that
// started it).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const std::string taskPath = "/proc/" + std::to_string(pid) + "/task";
  const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir(taskPath.c_str()), ::closedir);
  if (!tasks)
    return children;
  while (const dirent* task = ::readdir(tasks.get())) {
    if (task->d_name[0] < '1' || task->d_name[0] > '9')
      continue;
    const std::string text = readSmall(taskPath + "/" + task->d_name + "/children");
    const char* at = text.c_str();
    while (*at != '\0') {
      char* end = nullptr;
      const long child = std::strtol(at, &end, 10);
      if (end == at)
        break;
      children.push_back(static_cast<pid_t>(child));
      at = end;
    }
  }
  return children;
}

struct ProcessState {
  // A zombie, or on its way out: nothing left to signal.
  bool ended = true;
  pid_t group = 0;
  pid_t session = 0;
};

// From /proc/<pid>/stat ("pid (name) S ppid pgrp session ..."; the name may
// hold spaces and parentheses, so the last ')' ends it). A process that is
// gone reads as ended.
ProcessState stateOf(pid_t pid) {
  ProcessState state;
  const std::string text = readSmall("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size())
    return state;
  const char letter = text[close + 2];
  char* end = nullptr;
  std::strtol(text.c_str() + close + 4, &end, 10);
  state.group = static_cast<pid_t>(std::strtol(end, &end, 10));
  state.session = static_cast<pid_t>(std::strtol(end, &end, 10));
  state.ended = letter == 'Z' || letter == 'X' || letter == 'x';
  return state;
}

// Every tree there now; the tool is a subreaper while this is not empty.
std::vector<ChildTree::Known*> trees;
// Whether the trees made the tool a subreaper (its parent may have already).
bool adopting = false;
// Adopted processes of trees that went, running on: never signalled by a
// later tree, reaped once they end.
std::vector<pid_t> leftBehind;

bool isRoot(pid_t pid) {
  return std::any_of(trees.begin(), trees.end(),
                     [&](const ChildTree::Known* tree) { return tree->root == pid; });
}

// The tool's children that are neither a child it started nor one of the
// trees' roots: what it adopted (or had before, for the trees to tell).
std::vector<pid_t> adoptedNow() {
  std::vector<pid_t> adopted = childrenOf(::getpid());
  std::erase_if(adopted, [](pid_t pid) { return isRoot(pid) || isStartedChild(pid); });
  return adopted;
}

bool leadsOne(const ChildTree::Known& tree, const ProcessState& state) {
  return tree.root != 0 && (tree.root == state.group || tree.root == state.session);
}

// Whether the tree may have left the adopted process pid: not when it was
// there before the tree was made, when a tree that went left it, or when it
// stays in another tree's session or group.
bool mayBeOf(const ChildTree::Known& tree, pid_t pid, const ProcessState& state) {
  if (contains(tree.earlier, pid) || contains(leftBehind, pid))
    return false;
  return leadsOne(tree, state) ||
         std::none_of(trees.begin(), trees.end(),
                      [&](const ChildTree::Known* other) { return leadsOne(*other, state); });
}

// Whether the adopted process pid is the tree's: it stays in root's session
// or group, or no other tree going may have left it, or each of those that
// may was asked to end too.
bool belongsTo(const ChildTree::Known& tree, pid_t pid, const ProcessState& state) {
  if (!mayBeOf(tree, pid, state))
    return false;
  if (leadsOne(tree, state))
    return true;
  // A tree without a child yet (the watcher's hold on adoption) left
  // nothing.
  return std::all_of(trees.begin(), trees.end(), [&](const ChildTree::Known* other) {
    return other == &tree || other->root == 0 || other->ending || !mayBeOf(*other, pid, state);
  });
}

// The tool's children before any tree: one it was started with (a shell's
// `sleep & exec oxbrel`) is never a tree's. Between trees the tool adopts
// nothing, so a tree made while no other is there is told what came before
// by these and leftBehind, without a look at /proc.
std::optional<std::vector<pid_t>> beforeAnyTree;
// The tool's parent made it a subreaper: it adopts at any time.
bool adoptsAlways = false;

void reapEnded(std::vector<pid_t>& pids) {
  std::erase_if(pids, [](pid_t pid) {
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    return reaped == pid || (reaped < 0 && errno == ECHILD);
  });
}

} // namespace

ChildTree::ChildTree() {
  if (!beforeAnyTree)
    beforeAnyTree = childrenOf(::getpid());
  int already = 0;
  // Already one (the tool's own parent asked, or another tree is there):
  // it stays so when the trees go.
  if (trees.empty() && ::prctl(PR_GET_CHILD_SUBREAPER, &already) == 0) {
    if (already == 0)
      adopting = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    else if (!adopting)
      adoptsAlways = true;
  }
  reapEnded(leftBehind);
  if (trees.empty() && !adoptsAlways) {
    known_.earlier = *beforeAnyTree;
    known_.earlier.insert(known_.earlier.end(), leftBehind.begin(), leftBehind.end());
  } else {
    known_.earlier = childrenOf(::getpid());
  }
  trees.push_back(&known_);
}

ChildTree::~ChildTree() {
  // Reaped before the tree goes; what of it runs on is left behind.
  reapAdopted(known_.root);
  // Whatever it may have left: a daemon of a run that ended within its
  // limit is never a later run's to end.
  for (const pid_t pid : adoptedNow())
    if (mayBeOf(known_, pid, stateOf(pid)))
      leftBehind.push_back(pid);
  std::erase(trees, &known_);
  if (trees.empty() && adopting) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    adopting = false;
  }
}

void ChildTree::started(pid_t root) {
  known_.root = root;
  std::erase(known_.earlier, root);
}

std::vector<pid_t> ChildTree::members(pid_t root) {
  // Ended adopted processes first, so what is counted still runs.
  reapAdopted(root);
  // root, and what the tool adopted from it, then each one's children in
  // turn: a grandchild as much as a child.
  // Once root was waited for its id may be another's: its own are adopted
  // by then.
  std::vector<pid_t> tree;
  if (isStartedChild(root))
    tree.push_back(root);
  // The tool's children are read after the descent, and again until no new
  // one is found: a process whose parent ends between two reads (git, just
  // signalled) moves from that parent's children to the tool's, and would
  // be missed by a look at the tool's first.
  for (std::size_t next = 0;;) {
    for (; next < tree.size(); ++next)
      for (const pid_t child : childrenOf(tree[next]))
        if (!contains(tree, child))
          tree.push_back(child);
    for (const pid_t pid : adoptedNow())
      if (pid != root && !contains(tree, pid) && belongsTo(known_, pid, stateOf(pid)))
        tree.push_back(pid);
    if (next == tree.size())
      break;
  }
  std::erase_if(tree, [](pid_t pid) { return stateOf(pid).ended; });
  return tree;
}

std::size_t ChildTree::signal(pid_t root, int signalNumber) {
  known_.ending = true;
  std::size_t running = 0;
  for (const pid_t pid : members(root))
    if (::kill(pid, signalNumber) == 0)
      ++running;
  return running;
}

void ChildTree::reapAdopted(pid_t root) {
  reapEnded(leftBehind);
  // Each ended child is looked at without reaping it: an adopted one is
  // reaped, and the next looked at. Behind an ended child the tool started
  // (git, which its owner waits for) the rest waits for a later call; only
  // behind one the tool had before are they looked for in /proc.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
      return;
    const pid_t ended = info.si_pid;
    if (ended == root || isStartedChild(ended))
      return;
    if (contains(known_.earlier, ended) && !contains(leftBehind, ended))
      break;
    ::waitpid(ended, nullptr, WNOHANG);
  }
  // Never a child the tool had before the tree, nor one it started: those
  // are waited for by their owners.
  for (const pid_t pid : adoptedNow())
    if (pid != root && !contains(known_.earlier, pid))
      ::waitpid(pid, nullptr, WNOHANG);
}

} // namespace oxbrel
