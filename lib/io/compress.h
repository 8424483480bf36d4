// Opening plain and compressed files: a name ending in a lower-case compression suffix is read
// or written through the matching external program, started without a shell.
#pragma once

#include <signal.h>

#include <cstdio>

namespace zelvon {

inline constexpr int FILE_MSGBUFLEN = 512;

// Opens path for reading (mode starting with 'r') or writing (anything else). kindP receives
// 'f' (plain file) or 'p' (pipe to or from a compression program). On NULL, errbuf (of
// FILE_MSGBUFLEN bytes) holds a message, or is empty when the plain open itself failed.
FILE *fileopen(const char *path, const char *mode, int *kindP, char *errbuf);
// Closes what fileopen returned: for 'p' the program's wait status (0 when it exited with 0),
// for 'f' the close result; NULL or another kind gives 0.
int fileclose(FILE *file, int kind);

// Blocks SIGPIPE in the calling thread while it writes into a pipe, and consumes a SIGPIPE that
// those writes raised; the write itself then fails with EPIPE.
class sigpipeguard {
 public:
  sigpipeguard();
  ~sigpipeguard();
  sigpipeguard(const sigpipeguard &) = delete;
  sigpipeguard &operator=(const sigpipeguard &) = delete;

 private:
  sigset_t saved_;
  bool waspending_;
};

// 1 when an executable of that name is found on the directories of PATH.
int filehasprog(const char *name);
// 1 and the name in namebuf (at least 8 bytes) when a 7-zip program is found; else 0 and "".
int filefind7z(char *namebuf);

}  // namespace zelvon
