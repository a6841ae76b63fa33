// Preloaded into the leaderboard server by scripts/scale-bench.sh: counts fsync and fdatasync
// calls, optionally makes each take longer (FSYNC_SHIM_DELAY_US, to emulate a slow disk), and
// writes the count to FSYNC_SHIM_COUNT_FILE when the process exits.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static atomic_ulong syncs;

static void slow_down(void) {
  const char* delay = getenv("FSYNC_SHIM_DELAY_US");
  long us = delay ? atol(delay) : 0;
  if (us > 0) {
    struct timespec wait = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&wait, NULL);
  }
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  atomic_fetch_add(&syncs, 1);
  int result = real(fd);
  slow_down();
  return result;
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  atomic_fetch_add(&syncs, 1);
  int result = real(fd);
  slow_down();
  return result;
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("FSYNC_SHIM_COUNT_FILE");
  if (!path) return;
  FILE* out = fopen(path, "w");
  if (!out) return;
  fprintf(out, "%lu\n", (unsigned long)atomic_load(&syncs));
  fclose(out);
}
