// Opening plain and compressed files: a name ending in a lower-case compression suffix is read
// or written through the matching external program, started without a shell.
#pragma once

#include <signal.h>

#include <cstdio>

namespace zelvon {

inline constexpr int FILE_MSGBUFLEN = 512;

// Opens path for reading (mode starting with 'r') or writing (anything else). kindP receives
// 'f' (plain file) or 'p' (pipe to or from a compression program). On NULL, errbuf (of
// FILE_MSGBUFLEN bytes) holds a message, or is empty when the plain open itself failed. A
// directory or a device is refused for reading, with a message.
FILE *fileopen(const char *path, const char *mode, int *kindP, char *errbuf);
// Closes what fileopen returned: for 'p' the program's wait status (0 when it exited with 0),
// for 'f' the close result; NULL or another kind gives 0.
int fileclose(FILE *file, int kind);
// fileclose for readers that judge the program's result: with drain, a reading pipe is read to
// its end first, so that a program that stops only because nobody reads it does not count as a
// failure; msg (FILE_MSGBUFLEN bytes, may be NULL) receives, when the program failed, what it
// wrote on its standard error, on one line ("" when nothing).
int fileclosemsg(FILE *file, int kind, int drain, char *msg);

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
