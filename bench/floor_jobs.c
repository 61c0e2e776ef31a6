/* The concurrent floor: the least a program can do to run git in every
 * project.list entry (git looked up once), up to N at once (first argument),
 * capture each run's merged output through one pipe and write the outputs in
 * list order, with what running at once safely takes: every entry checked
 * first, the null device (opened once) as each git's input, and each git
 * kept from the terminal and reachable by signals, in a session of its own
 * when there is a controlling terminal and in a process group of its own
 * when there is none. No memory bound, no progress, no interrupt handling. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "find_git.h"

extern char **environ;

struct run {
  pid_t pid;
  int fd;
  char *data;
  size_t size, capacity;
  int status, done;
};

int main(int argc, char **argv) {
  const char *git = find_git();
  if (!git) return 1;
  static char list[1 << 20], out_buffer[16384];
  static char *entries[100000];
  static struct run runs[100000];
  FILE *f = fopen("project.list", "rb");
  size_t n = f ? fread(list, 1, sizeof list - 1, f) : 0;
  if (!f || argc < 3) return 1;
  list[n] = 0;
  fclose(f);
  int jobs = atoi(argv[1]);
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  size_t count = 0;
  static char path[4096];
  struct stat st;
  for (char *line = strtok(list, "\r\n"); line && count < 100000; line = strtok(NULL, "\r\n")) {
    snprintf(path, sizeof path, "%s/.git", line);
    if (stat(line, &st) != 0 || !S_ISDIR(st.st_mode) || stat(path, &st) != 0) return 1;
    entries[count++] = line;
  }
  int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (tty >= 0) close(tty);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return 1;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, tty >= 0 ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
  argv[1] = "git";
  size_t next = 0, written = 0;
  int running = 0;
  struct pollfd fds[256];
  size_t polled[256];
  while (written < count) {
    while (running < jobs && next < count) {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) return 1;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, null, 0);
      posix_spawn_file_actions_adddup2(&actions, p[1], 1);
      posix_spawn_file_actions_adddup2(&actions, p[1], 2);
      posix_spawn_file_actions_addchdir_np(&actions, entries[next]);
      if (posix_spawn(&runs[next].pid, git, &actions, &attributes, argv + 1, environ) != 0) return 1;
      posix_spawn_file_actions_destroy(&actions);
      close(p[1]);
      runs[next++].fd = p[0];
      ++running;
    }
    int k = 0;
    for (size_t i = written; i < next; ++i)
      if (!runs[i].done) {
        fds[k].fd = runs[i].fd;
        fds[k].events = POLLIN;
        polled[k++] = i;
      }
    if (k > 0 && poll(fds, (nfds_t)k, -1) < 0) return 1;
    for (int j = 0; j < k; ++j) {
      if (!fds[j].revents) continue;
      struct run *r = &runs[polled[j]];
      if (r->capacity - r->size < 65536)
        r->data = realloc(r->data, r->capacity = r->capacity ? 2 * r->capacity : 65536);
      ssize_t got = read(r->fd, r->data + r->size, 65536);
      if (got > 0) {
        r->size += (size_t)got;
        continue;
      }
      close(r->fd);
      waitpid(r->pid, &r->status, 0);
      r->done = 1;
      --running;
    }
    while (written < next && runs[written].done) {
      struct run *r = &runs[written];
      if (r->status != 0) printf("Error in %s\n", entries[written]);
      fwrite(r->data, 1, r->size, stdout);
      putchar('\n');
      free(r->data);
      ++written;
    }
  }
  return fflush(stdout) != 0;
}
