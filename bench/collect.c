/* The large-output benchmark's design floor: what any program costs that,
 * like the tool, reads its input in 4096-byte blocks into one growing
 * buffer and writes it whole only at the end. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
  char *buffer = NULL;
  size_t size = 0, capacity = 0;
  for (;;) {
    if (capacity - size < 4096) {
      capacity = capacity ? 2 * capacity : 4096;
      if (!(buffer = realloc(buffer, capacity))) return 1;
    }
    ssize_t got = read(STDIN_FILENO, buffer + size, 4096);
    if (got < 0) return 1;
    if (got == 0) break;
    size += (size_t)got;
  }
  return fwrite(buffer, 1, size, stdout) != size || fflush(stdout) != 0;
}
