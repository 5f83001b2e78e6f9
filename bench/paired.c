/* Paired runs of two commands: A and B run one right after the other, in
 * turns that swap which goes first, so that both meet the same state of the
 * machine. Prints the median wall time of each in milliseconds and the median
 * of the ratios A / B of the pairs. Standard input, output and error of the
 * commands are /dev/null. Only the C library and the system calls.
 *
 *   piblev_paired [-n PAIRS] [-w WARMUP] -- A... -- B...
 *
 * Output, one line: "A_ms B_ms ratio".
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

int main(int argc, char** argv) {
  int pairs = 200, warmup = 10, i = 1;
  for (; i < argc && strcmp(argv[i], "--"); ++i) {
    if (!strcmp(argv[i], "-n") && i + 1 < argc)
      pairs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-w") && i + 1 < argc)
      warmup = atoi(argv[++i]);
  }
  char** a = argv + i + 1;
  int j = i + 1;
  while (j < argc && strcmp(argv[j], "--")) ++j;
  if (i >= argc || j >= argc || j == i + 1 || j + 1 >= argc || pairs < 1) {
    fprintf(stderr, "usage: piblev_paired [-n PAIRS] [-w WARMUP] -- A... -- B...\n");
    return 2;
  }
  argv[j] = NULL;
  char** b = argv + j + 1;

  for (int k = 0; k < warmup; ++k)
    if (run(a) < 0 || run(b) < 0) {
      fprintf(stderr, "piblev_paired: %s or %s failed\n", a[0], b[0]);
      return 1;
    }
  double* ta = malloc(sizeof(double) * (size_t)pairs);
  double* tb = malloc(sizeof(double) * (size_t)pairs);
  double* ratio = malloc(sizeof(double) * (size_t)pairs);
  for (int k = 0; k < pairs; ++k) {
    int aFirst = k % 2 == 0;
    double first = run(aFirst ? a : b), second = run(aFirst ? b : a);
    ta[k] = aFirst ? first : second;
    tb[k] = aFirst ? second : first;
    if (ta[k] < 0 || tb[k] < 0) {
      fprintf(stderr, "piblev_paired: %s or %s failed\n", a[0], b[0]);
      return 1;
    }
    ratio[k] = ta[k] / tb[k];
  }
  printf("%.3f %.3f %.3f\n", median(ta, pairs) * 1e3, median(tb, pairs) * 1e3,
         median(ratio, pairs));
  return 0;
}
