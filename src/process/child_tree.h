// POSIX only: the processes a child started, found so that a time limit can
// end them all while the child stays in the tool's own process group (where
// its job control and its terminal are the user's). Used by
// time_limit_posix.cpp; child_tree_linux.cpp on Linux, child_tree_posix.cpp
// elsewhere.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace oxbrel {

class ChildTree {
public:
  // Made before the child starts. Linux: the tool becomes a child subreaper
  // until the tree goes, so what the child leaves behind (a process whose
  // parent ended) is adopted by the tool instead of init, and stays in the
  // tree. Elsewhere nothing is adopted.
  ChildTree();
  ChildTree(const ChildTree&) = delete;
  ChildTree& operator=(const ChildTree&) = delete;
  // Adopted processes that ended are reaped; those still running go on, as
  // they would have without the tree.
  ~ChildTree();

  // Sends the signal to root and to every process found below it or adopted
  // since the tree was made. Returns how many of them have not ended yet
  // (ended ones not reaped are left out): 0 once nothing of the tree is left.
  // Linux: the whole tree, through the parent links in /proc. Elsewhere: root
  // alone, and 0.
  std::size_t signal(pid_t root, int signalNumber);

  // The processes signal would reach now that have not ended, root among
  // them while it runs: for a caller that picks which of them get a signal.
  std::vector<pid_t> members(pid_t root);

  // Reaps the adopted processes that have ended (never root).
  void reapAdopted(pid_t root);

private:
  // The tool's children before the child started: not part of the tree.
  std::vector<pid_t> earlier_;
  bool adopting_ = false;
};

} // namespace oxbrel
