// Plain and compressed file access. A compressed file is read or written through an external
// program started with posix_spawn and an argument vector (never a shell); the program is looked
// up on the absolute directories of PATH at every open.
#include "io/core/compress.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace zelvon {

namespace {

constexpr const char *kCompSuffix[] = {".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};
constexpr const char *k7zCandidates[] = {"7zzs", "7za", "7zz", "7z"};

// The child processes behind the open pipes, so that fileclose can wait for them; a reading
// program's standard error goes to an anonymous memory file, so that a failure can be reported
// with the program's own words.
struct childentry {
  FILE *file;
  pid_t pid;
  int errfd;  // -1 when the program's standard error is inherited
};
pthread_mutex_t childlock = PTHREAD_MUTEX_INITIALIZER;
std::vector<childentry> &children() {
  static std::vector<childentry> list;
  return list;
}

void registerchild(FILE *file, pid_t pid, int errfd) {
  pthread_mutex_lock(&childlock);
  children().push_back({file, pid, errfd});
  pthread_mutex_unlock(&childlock);
}

childentry takechild(FILE *file) {
  childentry found{file, -1, -1};
  pthread_mutex_lock(&childlock);
  auto &list = children();
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i].file == file) {
      found = list[i];
      list[i] = list.back();
      list.pop_back();
      break;
    }
  }
  pthread_mutex_unlock(&childlock);
  return found;
}

// What the program wrote on its standard error, on one line: line breaks become "; ", trailing
// white space goes. msg holds FILE_MSGBUFLEN bytes.
void readerrtext(int errfd, char *msg) {
  msg[0] = '\0';
  if (errfd < 0 || lseek(errfd, 0, SEEK_SET) != 0) return;
  char raw[FILE_MSGBUFLEN];
  ssize_t n = read(errfd, raw, sizeof raw - 1);
  if (n <= 0) return;
  size_t out = 0;
  for (ssize_t i = 0; i < n && out + 3 < FILE_MSGBUFLEN; i++) {
    const char c = raw[i];
    if (c == '\n') {
      if (out > 0 && i + 1 < n) {
        msg[out++] = ';';
        msg[out++] = ' ';
      }
    } else if (c != '\r' && (out > 0 || c != ' ')) {
      msg[out++] = c;
    }
  }
  while (out > 0 && (msg[out - 1] == ' ' || msg[out - 1] == ';')) out--;
  msg[out] = '\0';
}

// Refuses a name that cannot be read as a text file: a directory or a device (a FIFO is
// accepted). 0 when the name is fine or cannot be examined (the open then reports it).
int notreadable(const char *path, char *errbuf) {
  struct stat st;
  if (stat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) {
    std::snprintf(errbuf, FILE_MSGBUFLEN, "Cannot read '%s': it is a directory", path);
  } else {
    std::snprintf(errbuf, FILE_MSGBUFLEN, "Cannot read '%s': it is not a regular file", path);
  }
  return 1;
}

// Compression code 1..6 from the exact (lower-case) end of the path; 0 for none.
int compcode(const char *path) {
  size_t len = std::strlen(path);
  for (int c = 0; c < 6; c++) {
    size_t sl = std::strlen(kCompSuffix[c]);
    if (len > sl && std::strcmp(path + len - sl, kCompSuffix[c]) == 0) return c + 1;
  }
  return 0;
}

// Full path of an executable regular file on the absolute directories of PATH; "" when none.
std::string findprog(const char *name) {
  const char *path = std::getenv("PATH");
  if (path == nullptr || std::strchr(name, '/') != nullptr) return std::string();
  const char *p = path;
  while (true) {
    const char *end = std::strchr(p, ':');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    // Empty and relative entries would search the working directory: skip them.
    if (len > 0 && p[0] == '/') {
      std::string cand(p, len);
      cand += '/';
      cand += name;
      struct stat st;
      if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0)
        return cand;
    }
    if (end == nullptr) break;
    p = end + 1;
  }
  return std::string();
}

// The path as one argument that a program cannot take for an option.
std::string patharg(const char *path) {
  if (path[0] == '-') return std::string("./") + path;
  return std::string(path);
}

// Starts prog with args; the child's stdin/stdout/stderr are the given descriptors (-1:
// inherited). Every other descriptor of ours is closed in the child. Returns the pid or -1.
pid_t spawnprog(const std::string &prog, const std::vector<std::string> &args, int childin,
                int childout, int childerr) {
  std::vector<char *> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char *>(prog.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  int rc = 0;
  if (childin >= 0) rc |= posix_spawn_file_actions_adddup2(&actions, childin, 0);
  if (childout >= 0) rc |= posix_spawn_file_actions_adddup2(&actions, childout, 1);
  if (childerr >= 0) rc |= posix_spawn_file_actions_adddup2(&actions, childerr, 2);
  rc |= posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // The child starts with default SIGPIPE handling and an empty mask, whatever the caller has.
  sigset_t none, deflt;
  sigemptyset(&none);
  sigemptyset(&deflt);
  sigaddset(&deflt, SIGPIPE);
  rc |= posix_spawnattr_setsigmask(&attr, &none);
  rc |= posix_spawnattr_setsigdefault(&attr, &deflt);
  rc |= posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (rc == 0 && posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs the program on a pipe: reading gives its stdout, writing its stdin (with stdout the
// file at outpath when given). NULL when the process cannot be started.
FILE *pipeprog(const std::string &prog, const std::vector<std::string> &args, bool reading,
               const char *outpath) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  int outfd = -1;
  if (outpath != nullptr) {
    outfd = open(outpath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outfd < 0) {
      close(fds[0]);
      close(fds[1]);
      return nullptr;
    }
  }
  // A reading program's complaints are kept for the reader's message.
  const int errfd = reading ? memfd_create("zlvprogerr", MFD_CLOEXEC) : -1;
  pid_t pid =
      reading ? spawnprog(prog, args, -1, fds[1], errfd) : spawnprog(prog, args, fds[0], outfd, -1);
  if (outfd >= 0) close(outfd);
  int keep = reading ? fds[0] : fds[1];
  close(reading ? fds[1] : fds[0]);
  if (pid < 0) {
    close(keep);
    if (errfd >= 0) close(errfd);
    return nullptr;
  }
  FILE *file = fdopen(keep, reading ? "r" : "w");
  if (file == nullptr) {
    close(keep);
    if (errfd >= 0) close(errfd);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }
  registerchild(file, pid, errfd);
  return file;
}

// Tests that the path can be written without harming an existing file: a new file is created
// and removed again, an existing one is only opened for writing (not truncated).
bool canwrite(const char *path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    unlink(path);
    return true;
  }
  if (errno != EEXIST) return false;
  fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

const char *readmessage(int code) {
  switch (code) {
    case 1:
      return "No tool found to open %s, please install \"gzip\" or \"7-zip\" and add it to your "
             "PATH";
    case 2:
      return "No tool found to open %s, please install \"bzip2\", \"lbzip2\" or \"7-zip\" and add "
             "it to your PATH";
    case 3:
      return "No tool found to open %s, please install \"unzip\" or \"7-zip\" and add it to your "
             "PATH";
    case 4:
      return "No tool found to open %s, please install \"7-zip\" and add it to your PATH";
    case 5:
      return "No tool found to open %s, please install \"unrar\" or \"7-zip\" and add it to your "
             "PATH";
    default:
      return "No tool found to open %s, please install \"xz\" or \"7-zip\" and add it to your "
             "PATH";
  }
}

const char *writemessage(int code) {
  switch (code) {
    case 1:
      return "No tool found to open %s, please install \"gzip\" and add it to your PATH";
    case 2:
      return "No tool found to open %s, please install \"bzip2\" or \"lbzip2\" and add it to your "
             "PATH";
    case 3:
      return "No tool found to open %s, please install \"zip\" and add it to your PATH";
    case 4:
      return "No tool found to open %s, please install \"7-zip\" and add it to your PATH";
    default:
      return "No tool found to open %s, please install \"xz\" or \"7-zip\" and add it to your "
             "PATH";
  }
}

std::string find7z() {
  for (const char *name : k7zCandidates) {
    std::string p = findprog(name);
    if (!p.empty()) return p;
  }
  return std::string();
}

FILE *openread(const char *path, int code, char *errbuf) {
  const std::string arg = patharg(path);
  std::string prog;
  std::vector<std::string> args;
  auto pick = [&](const char *name, std::vector<std::string> a) {
    if (!prog.empty()) return;
    std::string p = findprog(name);
    if (!p.empty()) {
      prog = p;
      args = std::move(a);
    }
  };
  auto pick7z = [&]() {
    if (!prog.empty()) return;
    std::string p = find7z();
    if (!p.empty()) {
      prog = p;
      args = {"e", "-so", arg};
    }
  };
  switch (code) {
    case 1:
      pick("gzip", {"-dc", arg});
      pick7z();
      pick("zlvunzip", {arg});
      break;
    case 2:
      pick("lbzip2", {"-dc", arg});
      pick("bzip2", {"-dc", arg});
      pick7z();
      break;
    case 3:
      pick("unzip", {"-p", arg});
      pick7z();
      break;
    case 4:
      pick7z();
      break;
    case 5:
      pick("unrar", {"p", arg});
      pick7z();
      break;
    default:
      pick("xz", {"-dc", arg});
      pick7z();
      break;
  }
  if (prog.empty()) {
    std::snprintf(errbuf, FILE_MSGBUFLEN, readmessage(code), path);
    return nullptr;
  }
  return pipeprog(prog, args, true, nullptr);
}

FILE *openwrite(const char *path, int code, char *errbuf) {
  if (!canwrite(path)) {
    std::snprintf(errbuf, FILE_MSGBUFLEN, "Cannot write to file %s: Permission denied", path);
    return nullptr;
  }
  if (code == 5) {
    std::snprintf(errbuf, FILE_MSGBUFLEN, "Compression to rar files is not supported");
    return nullptr;
  }
  const std::string arg = patharg(path);
  std::string prog;
  std::vector<std::string> args;
  const char *outpath = nullptr;
  auto pick = [&](const char *name, std::vector<std::string> a, bool tofile) {
    if (!prog.empty()) return;
    std::string p = name != nullptr ? findprog(name) : find7z();
    if (!p.empty()) {
      prog = p;
      args = std::move(a);
      outpath = tofile ? path : nullptr;
    }
  };
  switch (code) {
    case 1:
      pick("gzip", {"-c"}, true);
      pick("zlvzip", {arg}, false);
      break;
    case 2:
      pick("lbzip2", {"-c"}, true);
      pick("bzip2", {"-c"}, true);
      break;
    case 3:
      pick("zip", {arg, "-"}, false);
      break;
    case 4:
      pick(nullptr, {"a", "-si", arg}, false);
      break;
    default:
      pick("xz", {"-c"}, true);
      pick(nullptr, {"a", "-si", arg}, false);
      break;
  }
  if (prog.empty()) {
    std::snprintf(errbuf, FILE_MSGBUFLEN, writemessage(code), path);
    return nullptr;
  }
  return pipeprog(prog, args, false, outpath);
}

}  // namespace

sigpipeguard::sigpipeguard() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  waspending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &block, &saved_);
}

sigpipeguard::~sigpipeguard() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  if (!waspending_) {
    // Consume a SIGPIPE that our own writes raised, so that it is not delivered on unblock.
    timespec zero{0, 0};
    while (sigtimedwait(&block, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

int filehasprog(const char *name) {
  if (name == nullptr) return 0;
  return findprog(name).empty() ? 0 : 1;
}

int filefind7z(char *namebuf) {
  namebuf[0] = '\0';
  for (const char *name : k7zCandidates) {
    if (!findprog(name).empty()) {
      std::strcpy(namebuf, name);
      return 1;
    }
  }
  return 0;
}

FILE *fileopen(const char *path, const char *mode, int *kindP, char *errbuf) {
  char localbuf[FILE_MSGBUFLEN];
  if (errbuf == nullptr) errbuf = localbuf;
  errbuf[0] = '\0';
  if (kindP != nullptr) *kindP = 'f';
  if (path == nullptr || mode == nullptr) return nullptr;
  const bool reading = mode[0] == 'r';
  const int code = compcode(path);
  if (reading && notreadable(path, errbuf)) return nullptr;
  if (code == 0) {
    char plainmode[16];
    if (reading) {
      std::snprintf(plainmode, sizeof plainmode, "%.8se", mode);
    } else {
      std::strcpy(plainmode, "we");
    }
    return std::fopen(path, plainmode);
  }
  if (kindP != nullptr) *kindP = 'p';
  return reading ? openread(path, code, errbuf) : openwrite(path, code, errbuf);
}

int fileclose(FILE *file, int kind) { return fileclosemsg(file, kind, 0, nullptr); }

int fileclosemsg(FILE *file, int kind, int drain, char *msg) {
  if (msg != nullptr) msg[0] = '\0';
  if (file == nullptr) return 0;
  if (kind == 'f') return std::fclose(file);
  if (kind != 'p') return 0;
  const childentry child = takechild(file);
  if (drain != 0 && child.errfd >= 0) {
    // Take what the program still sends, so that it ends by itself and its exit status tells
    // whether the data it delivered was sound.
    char sink[4096];
    while (std::fread(sink, 1, sizeof sink, file) == sizeof sink) {
    }
  }
  int closerc;
  {
    sigpipeguard guard;
    closerc = std::fclose(file);
  }
  if (child.pid < 0) return closerc != 0 ? 1 : 0;
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 1;
      break;
    }
  }
  if (child.errfd >= 0) {
    if (status != 0) {
      char text[FILE_MSGBUFLEN];
      readerrtext(child.errfd, msg != nullptr ? msg : text);
      // A caller that does not report the program's words leaves them where they went before.
      if (msg == nullptr && text[0] != '\0') std::fprintf(stderr, "%s\n", text);
    }
    close(child.errfd);
  }
  if (status == 0 && closerc != 0) return 1;
  return status;
}

}  // namespace zelvon
