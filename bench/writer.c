/* Stands in for git in the large-output benchmark: writes the number of bytes
 * given as its last argument (suffix K, M or G) to stdout, in 64 KiB writes. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  char *end;
  unsigned long long total = strtoull(argv[argc - 1], &end, 10);
  if (*end == 'K') total <<= 10;
  if (*end == 'M') total <<= 20;
  if (*end == 'G') total <<= 30;
  static char block[1 << 16];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = (i % 64 == 63) ? '\n' : (char)('a' + i % 26);
  while (total > 0) {
    size_t chunk = total < sizeof block ? (size_t)total : sizeof block;
    ssize_t put = write(STDOUT_FILENO, block, chunk);
    if (put <= 0) return 1;
    total -= (unsigned long long)put;
  }
  return 0;
}
