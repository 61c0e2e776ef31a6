/* Shared by the floors: git's full path, looked up once in PATH's absolute
 * entries, so no run pays for a search. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *find_git(void) {
  static char found[PATH_MAX];
  const char *path = getenv("PATH");
  while (path && *path) {
    const char *end = strchr(path, ':');
    size_t length = end ? (size_t)(end - path) : strlen(path);
    if (length > 0 && path[0] == '/' &&
        snprintf(found, sizeof found, "%.*s/git", (int)length, path) < (int)sizeof found &&
        access(found, X_OK) == 0)
      return found;
    path = end ? end + 1 : NULL;
  }
  return NULL;
}
