// hold-file-lock FILE SECONDS: takes the exclusive lock of FILE (created when missing) as the
// history's writers take it, LockFileEx over the whole file, writes "locked" on stdout, holds it
// for SECONDS and exits. Under Wine such a lock lives in the wineserver of the program's prefix,
// where a Linux flock is not seen: another Windows program must hold it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: hold-file-lock FILE SECONDS\n", stderr);
    return 2;
  }
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold-file-lock: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    std::fprintf(stderr, "hold-file-lock: cannot lock %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::puts("locked");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
  return 0;
}
