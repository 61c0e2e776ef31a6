// POSIX without a way to find a process's descendants or adopt its orphans:
// the child alone is reached. What it started that left its process (a
// shell's background job, an ssh) ends only if it acts on the child's end.
#include "process/child_tree.h"

#include <csignal>

namespace oxbrel {

ChildTree::ChildTree() = default;
ChildTree::~ChildTree() = default;

void ChildTree::started(pid_t root) { known_.root = root; }

std::size_t ChildTree::signal(pid_t root, int signalNumber) {
  known_.ending = true;
  ::kill(root, signalNumber);
  return 0;
}

std::vector<pid_t> ChildTree::members(pid_t root) { return {root}; }

void ChildTree::reapAdopted(pid_t) {}

} // namespace oxbrel
