/* Paired runs of commands: in every round each command runs once, one right
 * after the other, and the order turns from round to round so that each
 * command goes first equally often and all of them meet the same state of
 * the machine. Prints the median wall time of each in milliseconds, then for
 * every command but the last the median of its ratios to the last one in
 * the same rounds. Standard input, output and error of the commands are
 * /dev/null. Only the C library and the system calls.
 *
 *   piblev_paired [-n ROUNDS] [-w WARMUP] -- A... -- B... [-- C...]
 *
 * Output, one line: "A_ms B_ms A/B" for two commands, "A_ms B_ms C_ms A/C
 * B/C" for three.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Runs the command and returns its wall time in seconds; -1 when it failed. */
static double run(char** command) {
  double start = now();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) return -1;
  double spent = now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? spent : -1;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

enum { kMaxCommands = 8 };

int main(int argc, char** argv) {
  int rounds = 200, warmup = 10, i = 1;
  for (; i < argc && strcmp(argv[i], "--"); ++i) {
    if (!strcmp(argv[i], "-n") && i + 1 < argc)
      rounds = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-w") && i + 1 < argc)
      warmup = atoi(argv[++i]);
  }
  /* The commands: each starts behind a "--" and ends at the next one. */
  char** command[kMaxCommands];
  int count = 0, fine = i < argc && rounds >= 1;
  while (fine && i < argc) {
    int end = i + 1;
    while (end < argc && strcmp(argv[end], "--")) ++end;
    if (end == i + 1 || count == kMaxCommands) {
      fine = 0;
      break;
    }
    command[count++] = argv + i + 1;
    if (end < argc) argv[end] = NULL;
    i = end;
  }
  if (!fine || count < 2) {
    fprintf(stderr, "usage: piblev_paired [-n ROUNDS] [-w WARMUP] -- A... -- B... [-- C...]\n");
    return 2;
  }
  double* spent[kMaxCommands];
  double* ratio[kMaxCommands];
  for (int c = 0; c < count; ++c) {
    spent[c] = malloc(sizeof(double) * (size_t)rounds);
    ratio[c] = malloc(sizeof(double) * (size_t)rounds);
  }
  for (int k = -warmup; k < rounds; ++k) {
    double took[kMaxCommands];
    for (int step = 0; step < count; ++step) {
      int c = ((k % count + count) % count + step) % count;
      took[c] = run(command[c]);
      if (took[c] < 0) {
        fprintf(stderr, "piblev_paired: %s failed\n", command[c][0]);
        return 1;
      }
    }
    if (k < 0) continue;
    for (int c = 0; c < count; ++c) {
      spent[c][k] = took[c];
      ratio[c][k] = took[c] / took[count - 1];
    }
  }
  for (int c = 0; c < count; ++c) printf("%s%.3f", c ? " " : "", median(spent[c], rounds) * 1e3);
  for (int c = 0; c + 1 < count; ++c) printf(" %.3f", median(ratio[c], rounds));
  printf("\n");
  return 0;
}
