/*
 * Checks how files with a compression suffix are opened through an external program, for reading
 * with fileopen and for writing with fileoutopen. Most tests put a fake shell script into a
 * private bin directory, point PATH at it, open a file and then compare the data, the error text
 * or the arguments the script logged. The kind that fileopen returns is 'p' when a program is in
 * between and 'f' for a plain file, and fileclose needs it back. PATH belongs to the whole process
 * and the argument log only grows, so both must be set up before each open that depends on them.
 * The last test leaves PATH alone and uses the programs that are installed.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/core/compress.h"
#include "io/core/fileout.h"
#include "iotest.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

class CompressTest : public test::scratchdir {
 protected:
  // A fake program in the private bin directory that logs its arguments one per line, then
  // runs the given shell body.
  void fakeprog(const std::string &name, const std::string &body = "") {
    // Does nothing when the directory exists, so a test may install several programs.
    std::filesystem::create_directories(dir_ + "/bin");
    const std::string path = dir_ + "/bin/" + name;
    // The script names /bin/sh by its full path and otherwise uses what a shell normally has built
    // in, so it still runs when PATH holds only the private directory. Arguments are appended, so
    // a test that runs several cases has to remove args.log between them.
    writefile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + dir_ +
                        "/args.log; done\n" + body + "\n");
    chmod(path.c_str(), 0755);
  }
  // Replaces PATH instead of extending it, which hides the installed programs from the search.
  void privatepath() { setenv("PATH", (dir_ + "/bin").c_str(), 1); }
  // Returns the whole content, or "<null>" when the open fails. The message buffer is handed back
  // for the caller to compare.
  std::string readthrough(const std::string &name, int *kind, std::string *message) {
    char errbuf[FILE_MSGBUFLEN];
    FILE *file = fileopen(name.c_str(), "r", kind, errbuf);
    *message = errbuf;
    if (file == nullptr) return "<null>";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    EXPECT_EQ(fileclose(file, *kind), 0);
    return text;
  }
};

// A name split or expanded on its way would change the logged lines: "a b.lp.gz" would give two
// lines after -dc instead of one. A leading dash gets "./" in front, since gzip would otherwise
// take the name for options.
TEST_F(CompressTest, HostileNamesReachTheProgramAsOneArgument) {
  fakeprog("gzip", "printf 'data'");
  privatepath();
  struct namecase {
    std::string name;
    std::string expectedarg;
  };
  const std::vector<namecase> cases = {
      {"a b.lp.gz", "a b.lp.gz"},
      {"q'uo\"te.lp.gz", "q'uo\"te.lp.gz"},
      {"$(touch pwned1).lp.gz", "$(touch pwned1).lp.gz"},
      {"`touch pwned2`.lp.gz", "`touch pwned2`.lp.gz"},
      {"x;touch pwned3.lp.gz", "x;touch pwned3.lp.gz"},
      {"-dash.lp.gz", "./-dash.lp.gz"},
  };
  for (const namecase &c : cases) {
    std::filesystem::remove(dir_ + "/args.log");
    int kind = 0;
    std::string message;
    EXPECT_EQ(readthrough(c.name, &kind, &message), "data") << c.name;
    EXPECT_EQ(kind, 'p');
    EXPECT_EQ(readfile(dir_ + "/args.log"), "-dc\n" + c.expectedarg + "\n") << c.name;
  }
  for (const char *marker : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(exists(marker));
}

TEST_F(CompressTest, ReaderFallsBackInTableOrder) {
  // The args are the expected log text, one argument per line.
  struct fallback {
    std::string program;
    std::string name;
    std::string args;
  };
  const std::vector<fallback> cases = {
      {"7zz", "x.lp.gz", "e\n-so\nx.lp.gz\n"},    {"zlvunzip", "x.lp.gz", "x.lp.gz\n"},
      {"bzip2", "x.mps.bz2", "-dc\nx.mps.bz2\n"}, {"unzip", "x.mps.zip", "-p\nx.mps.zip\n"},
      {"unrar", "x.mps.rar", "p\nx.mps.rar\n"},   {"7za", "x.mps.7z", "e\n-so\nx.mps.7z\n"},
  };
  for (const fallback &c : cases) {
    // Leaves exactly one program to be found, so each row shows that its fallback is reached when
    // the tools preferred to it are absent.
    std::filesystem::remove_all(dir_ + "/bin");
    std::filesystem::remove(dir_ + "/args.log");
    fakeprog(c.program, "printf ok");
    privatepath();
    int kind = 0;
    std::string message;
    EXPECT_EQ(readthrough(c.name, &kind, &message), "ok") << c.program;
    EXPECT_EQ(readfile(dir_ + "/args.log"), c.args) << c.program;
  }
}

TEST_F(CompressTest, EmptyAndRelativePathEntriesAreSkipped) {
  fakeprog("gzip", "printf bad");
  std::filesystem::create_directories("rel");
  std::filesystem::copy_file(dir_ + "/bin/gzip", "rel/gzip");
  std::filesystem::copy_file(dir_ + "/bin/gzip", "gzip");
  chmod("rel/gzip", 0755);
  chmod("gzip", 0755);
  // A relative entry, an empty one, which by Unix custom means the current directory, and a dot.
  // Each leads to a runnable gzip, so the failed open shows that the entries themselves were
  // passed over.
  setenv("PATH", "rel::.", 1);
  int kind = 0;
  std::string message;
  EXPECT_EQ(readthrough("x.lp.gz", &kind, &message), "<null>");
  EXPECT_EQ(message,
            "No tool found to open x.lp.gz, please install \"gzip\" or \"7-zip\" and add it to "
            "your PATH");
  // The script logs to an absolute path, so a run from any of these places would show here.
  EXPECT_FALSE(exists(dir_ + "/args.log"));
  EXPECT_EQ(filehasprog("gzip"), 0);
}

// The private directory stays empty, so no tool exists for any row. The nodir row still reports
// the unwritable file, which shows that this test comes before the search for a program.
TEST_F(CompressTest, MissingToolMessages) {
  std::filesystem::create_directories(dir_ + "/bin");
  privatepath();
  struct msgcase {
    const char *name;
    const char *mode;
    const char *message;
  };
  const std::vector<msgcase> cases = {
      {"x.lp.bz2", "r",
       "No tool found to open x.lp.bz2, please install \"bzip2\", \"lbzip2\" or \"7-zip\" and "
       "add it to your PATH"},
      {"x.lp.gz", "w",
       "No tool found to open x.lp.gz, please install \"gzip\" and add it to "
       "your PATH"},
      {"x.lp.zip", "w",
       "No tool found to open x.lp.zip, please install \"zip\" and add it to "
       "your PATH"},
      {"x.lp.xz", "w",
       "No tool found to open x.lp.xz, please install \"xz\" or \"7-zip\" and "
       "add it to your PATH"},
      {"x.lp.rar", "w", "Compression to rar files is not supported"},
      {"nodir/x.lp.bz2", "w", "Cannot write to file nodir/x.lp.bz2: Permission denied"},
  };
  for (const msgcase &c : cases) {
    char errbuf[FILE_MSGBUFLEN];
    int kind = 0;
    EXPECT_EQ(fileopen(c.name, c.mode, &kind, errbuf), nullptr) << c.name;
    EXPECT_STREQ(errbuf, c.message);
    EXPECT_FALSE(exists(c.name)) << "the writability test leaves no file behind";
  }
}

// The open is refused after the name was given for writing, yet the old content must be neither
// truncated nor removed.
TEST_F(CompressTest, WritabilityTestKeepsAnExistingFile) {
  writefile("keep.lp.rar", "precious");
  char errbuf[FILE_MSGBUFLEN];
  int kind = 0;
  EXPECT_EQ(fileopen("keep.lp.rar", "w", &kind, errbuf), nullptr);
  EXPECT_STREQ(errbuf, "Compression to rar files is not supported");
  EXPECT_EQ(readfile("keep.lp.rar"), "precious");
}

// Only a lower case suffix with a name before it selects a program here, although filecompsuffix
// also accepts upper case.
TEST_F(CompressTest, UpperCaseAndBareSuffixesArePlainFiles) {
  for (const char *name : {"x.GZ", "x.mps.Gz", ".gz"}) {
    writefile(name, "plain");
    int kind = 0;
    std::string message;
    EXPECT_EQ(readthrough(name, &kind, &message), "plain") << name;
    EXPECT_EQ(kind, 'f');
  }
}

TEST_F(CompressTest, DeadCompressorDoesNotKillTheWriter) {
  // The script closes its input and exits with 3, so the pipe loses its reader.
  fakeprog("gzip", "exec 0<&-; exit 3");
  privatepath();
  fileout *out = fileoutopen(nullptr, nullptr, "dead.lp.gz");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->kind, 'p');
  const std::string line(1000, 'x');
  // About 2 MB, far more than a pipe normally buffers, so writes are sure to meet the closed end.
  // That raises SIGPIPE, which by default ends the process; the failure must instead come back
  // from fileoutclose.
  for (int i = 0; i < 2000; i++) fileoutprintf(out, "%s\n", line.c_str());
  EXPECT_NE(fileoutclose(nullptr, out), 0);
}

TEST_F(CompressTest, RealProgramsRoundTrip) {
  std::string text;
  // 138,890 bytes in all, so reading back takes many rounds of the 4096 byte buffer.
  for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i) + " of the plain file\n";
  writefile("plain.txt", text);
  struct realcase {
    const char *program;
    const char *suffix;
  };
  int tried = 0;
  for (const realcase &c :
       std::vector<realcase>{{"gzip", ".gz"}, {"bzip2", ".bz2"}, {"xz", ".xz"}}) {
    if (filehasprog(c.program) == 0) continue;
    tried++;
    // Compressed by the program itself, read back through fileopen.
    const std::string byprog = std::string("byprog.txt") + c.suffix;
    const std::string cmd = std::string(c.program) + " -c plain.txt > " + byprog;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int kind = 0;
    std::string message;
    EXPECT_EQ(readthrough(byprog, &kind, &message), text) << c.program;
    // Written through fileout, read back through fileopen.
    const std::string written = std::string("written.txt") + c.suffix;
    fileout *out = fileoutopen(nullptr, nullptr, written.c_str());
    ASSERT_NE(out, nullptr);
    fileoutprintf(out, "%s", text.c_str());
    EXPECT_EQ(fileoutclose(nullptr, out), 0);
    EXPECT_EQ(readthrough(written, &kind, &message), text) << c.program;
  }
  if (tried == 0) GTEST_SKIP() << "no compression program installed";
}

}  // namespace
}  // namespace zelvon
