// POSIX only: the processes a child started, found so that a time limit (or
// a signal passed on) reaches them all, whether the child stays in the
// tool's own process group (one at a time, where its job control and its
// terminal are the user's) or leads a session of its own (runs at once).
// Used by time_limit_posix.cpp and run_watcher_posix.cpp;
// child_tree_linux.cpp on Linux, child_tree_posix.cpp elsewhere.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace oxbrel {

class ChildTree {
public:
  // Made before the child starts, or right after. Linux: the tool is a
  // child subreaper while any tree is there, so what the child leaves
  // behind (a process whose parent ended) is adopted by the tool instead of
  // init, and stays in reach. Elsewhere nothing is adopted.
  ChildTree();
  ChildTree(const ChildTree&) = delete;
  ChildTree& operator=(const ChildTree&) = delete;
  // Adopted processes that ended are reaped; those of this tree still
  // running go on, as they would have without it, and are never signalled
  // by a later tree (a daemon a run left within its limit is not a later
  // run's), only reaped once they end.
  ~ChildTree();

  // The child the tree grows from, told right after its start: no other
  // tree takes it, or what stays in its session or group, for its own.
  void started(pid_t root);

  // Sends the signal to root and to every process of its tree: those found
  // below it (Linux: through /proc/<pid>/task/<tid>/children, from root
  // down, never a walk over every process) and those the tool adopted from
  // it, with what is below them. Returns how many of them have not ended
  // yet (ended ones not reaped are left out): 0 once nothing of the tree is
  // left. Elsewhere: root alone, and 0.
  //
  // An adopted process is this tree's when it stays in root's session or
  // group, or when no other tree going could have left it; one that several
  // could have left is reached once every one of them was asked to end.
  std::size_t signal(pid_t root, int signalNumber);

  // The processes signal would reach now that have not ended, root among
  // them while it runs: for a caller that picks which of them get a signal.
  std::vector<pid_t> members(pid_t root);

  // Reaps the adopted processes that have ended (never root, nor any child
  // the tool started).
  void reapAdopted(pid_t root);

  // The platform file's: what it keeps of the tree.
  struct Known {
    pid_t root = 0;
    // The tool's children when the tree was made: not part of it.
    std::vector<pid_t> earlier;
    // It was signalled: asked to end.
    bool ending = false;
  };

private:
  Known known_;
};

// Whether pid is a child the tool started (captured_child_posix.cpp) and has
// not waited for: never taken for an adopted process, nor reaped by a tree.
bool isStartedChild(pid_t pid) noexcept;

} // namespace oxbrel
