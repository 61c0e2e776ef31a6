/* The benchmark's floor: the least a program can do for the same job. Checks
 * every project.list entry, then runs git (looked up once) in each, captures
 * its merged output through one pipe and writes it after the run. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "find_git.h"

/* Runs the children strictly one after another: each pass spawns one, drains its pipe to end of
   file, and only then reaps it and prints, so a single growing buffer serves them all. The list
   text stays in one static array that strtok cuts in place, and the entries are pointers into it. */
extern char **environ;

int main(int argc, char **argv) {
  const char *git = find_git();
  if (!git) return 1;
  static char list[1 << 20], path[4096], out_buffer[16384];
  FILE *f = fopen("project.list", "rb");
  size_t n = f ? fread(list, 1, sizeof list - 1, f) : 0;
  if (!f || argc < 2) return 1;
  list[n] = 0;
  fclose(f);
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  static char *entries[100000];
  size_t count = 0;
  struct stat st;
  for (char *line = strtok(list, "\r\n"); line && count < 100000; line = strtok(NULL, "\r\n")) {
    snprintf(path, sizeof path, "%s/.git", line);
    if (stat(line, &st) != 0 || !S_ISDIR(st.st_mode) || stat(path, &st) != 0) return 1;
    entries[count++] = line;
  }
  char *buffer = NULL;
  size_t capacity = 0;
  for (size_t i = 0; i < count; ++i) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, entries[i]);
    /* The program's own arguments become git's; only slot 0 changes. */
    argv[0] = "git";
    pid_t pid;
    if (posix_spawn(&pid, git, &actions, NULL, argv, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    /* While the parent holds this write end, the read loop below can't see end of file, even after
       the child exits. */
    close(fds[1]);
    size_t size = 0;
    for (;;) {
      /* Capacity outlives each run while size restarts at 0, so later runs reuse the block. With
         4097 of 8192 bytes filled, 4095 are free and it grows to 16384. */
      if (capacity - size < 4096) buffer = realloc(buffer, capacity = capacity ? 2 * capacity : 4096);
      ssize_t got = read(fds[0], buffer + size, 4096);
      if (got <= 0) break;
      size += (size_t)got;
    }
    close(fds[0]);
    int status;
    /* Waiting before the drain could hang: a child blocked on a full pipe never exits. */
    waitpid(pid, &status, 0);
    if (status != 0) printf("Error in %s\n", entries[i]);
    fwrite(buffer, 1, size, stdout);
    putchar('\n');
  }
  return fflush(stdout) != 0;
}
