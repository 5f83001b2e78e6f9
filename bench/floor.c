/* The floor a build is measured against: what no build can avoid. It reads
 * the given input files to their end and writes a file of the given size
 * durably, the way piblev writes its pack: an unnamed temporary file in the
 * output's directory, the bytes, fsync, the file read back, then linked in
 * place (under a hidden name and renamed over an output that exists) and the
 * directory synced. Only the C library and the system calls.
 *
 *   piblev_floor OUTPUT SIZE INPUT...
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[65536];

static int fail(const char* what, const char* name) {
  fprintf(stderr, "piblev_floor: %s %s: %s\n", what, name, strerror(errno));
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: piblev_floor OUTPUT SIZE INPUT...\n");
    return 2;
  }
  const char* output = argv[1];
  long size = atol(argv[2]);
  if (size < 0 || size > (long)sizeof buffer) {
    fprintf(stderr, "piblev_floor: a size from 0 to %zu\n", sizeof buffer);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    int in = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("can't open", argv[i]);
    while (read(in, buffer, sizeof buffer) > 0) {
    }
    close(in);
  }

  /* The output's directory and name in it. */
  char directory[4096];
  const char* slash = strrchr(output, '/');
  const char* base = slash ? slash + 1 : output;
  if (slash) {
    snprintf(directory, sizeof directory, "%.*s", (int)(slash - output), output);
    if (!directory[0]) strcpy(directory, "/");
  } else {
    strcpy(directory, ".");
  }
  int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail("can't open the directory", directory);
  struct stat info;
  int existed = fstatat(dir, base, &info, 0) == 0;

  int out = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (out < 0) return fail("can't make a temporary file in", directory);
  memset(buffer, 'x', (size_t)size);
  if (write(out, buffer, (size_t)size) != size) return fail("can't write to", directory);
  if (fsync(out) != 0) return fail("can't sync", output);

  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", out);
  int back = open(path, O_RDONLY | O_CLOEXEC);
  if (back < 0) return fail("can't read back", path);
  while (read(back, buffer, sizeof buffer) > 0) {
  }
  close(back);

  if (!existed) {
    if (linkat(AT_FDCWD, path, dir, base, AT_SYMLINK_FOLLOW) != 0) return fail("can't link", output);
  } else {
    const char* hidden = ".piblev-floor";
    unlinkat(dir, hidden, 0);
    if (linkat(AT_FDCWD, path, dir, hidden, AT_SYMLINK_FOLLOW) != 0)
      return fail("can't link", hidden);
    if (renameat(dir, hidden, dir, base) != 0) return fail("can't rename onto", output);
  }
  fsync(dir);
  close(out);
  close(dir);
  return 0;
}
