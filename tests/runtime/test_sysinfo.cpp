#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/sysinfo.h"
#include "testenv.h"

namespace zelvon::test {
namespace {

// A temporary text file with the given content, removed at scope end.
class tempfile {
 public:
  explicit tempfile(const std::string &content) {
    path_ = ::testing::TempDir() + "zlv_sysinfo_XXXXXX";
    int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  ~tempfile() { std::remove(path_.c_str()); }
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

const char *const missingfile = "/nonexistent/zelvon/cpuinfo";

TEST(Sysinfo, VersionAndBuild) {
  int major = -1, minor = -1, technical = -1;
  ZLVversion(nullptr, &minor, nullptr);
  EXPECT_EQ(minor, 0);
  ZLVversion(&major, &minor, &technical);
  EXPECT_EQ(major, 14);
  EXPECT_EQ(technical, 0);
  ZLVversion(nullptr, nullptr, nullptr);
  EXPECT_STREQ(ZLVgitrevision(), "v14.0.0beta1");
  EXPECT_EQ(ZLVgetBuildDate(), 20251202);
  EXPECT_STREQ(ZLVplatform(), "linux64");
  EXPECT_STREQ(ZLVplatformext(), "");
}

TEST(Sysinfo, ModelName) {
  char buffer[SYSINFO_BUFLEN];
  tempfile file("processor\t: 0\nmodel name\t:  Test CPU @ 2.0GHz\nmodel name : Other\n");
  cpuinfomodelname(file.path(), buffer);
  EXPECT_STREQ(buffer, "Test CPU @ 2.0GHz");

  tempfile longname("model name : " + std::string(700, 'z') + "\n");
  cpuinfomodelname(longname.path(), buffer);
  EXPECT_EQ(std::string(buffer), std::string(511, 'z'));

  tempfile noline("processor : 0\n");
  cpuinfomodelname(noline.path(), buffer);
  EXPECT_STREQ(buffer, "");
  cpuinfomodelname(missingfile, buffer);
  EXPECT_STREQ(buffer, "");
}

TEST(Sysinfo, PhysicalCores) {
  struct {
    const char *content;
    int logical;
    int expect;
  } cases[] = {
      {"siblings\t: 8\ncpu cores\t: 4\n", 16, 8},
      {"cpu cores : 4\nsiblings : 6\n", 16, 16},                             // not a multiple
      {"cpu cores : 4\nsiblings : 4\ncpu cores : 1\nsiblings : 8\n", 4, 4},  // first values
      {"cpu cores : 0\nsiblings : 8\n", 8, 8},
      {"processor : 0\n", 3, 3},
  };
  for (const auto &c : cases) {
    tempfile file(c.content);
    EXPECT_EQ(cpuinfophysical(file.path(), c.logical), c.expect) << c.content;
  }
  EXPECT_EQ(cpuinfophysical(missingfile, 6), 6);
}

TEST(Sysinfo, Sockets) {
  tempfile two("physical id : 0\nphysical id : 1\nphysical id : 0\nphysical id : 1\n");
  EXPECT_EQ(cpuinfosockets(two.path()), 2);
  tempfile none("processor : 0\n");
  EXPECT_EQ(cpuinfosockets(none.path()), 1);
  EXPECT_EQ(cpuinfosockets(missingfile), 1);
  std::string many;
  for (int i = 0; i < 150; ++i) many += "physical id : " + std::to_string(i) + "\n";
  tempfile lots(many);
  EXPECT_EQ(cpuinfosockets(lots.path()), 100);
}

TEST(Sysinfo, Distro) {
  struct {
    const char *content;
    const char *expect;
  } cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian 12\"\nNAME=late\n", "\"Debian 12\""},
      {"PRETTY_NAME=  Plain\nNAME=other\n", "Plain"},
      {"NAME=first\nVERSION=1\nNAME=second\n", "second"},
      {"VERSION=1\n", ""},
  };
  char buffer[SYSINFO_BUFLEN];
  for (const auto &c : cases) {
    tempfile file(c.content);
    osreleasedistro(file.path(), buffer);
    EXPECT_STREQ(buffer, c.expect) << c.content;
  }
  osreleasedistro(missingfile, buffer);
  EXPECT_STREQ(buffer, "");

  ZLVgetdistro(buffer);
  EXPECT_GT(std::strlen(buffer), 0u);
}

TEST(Sysinfo, HostName) {
  char buffer[SYSINFO_BUFLEN];
  copyhostname("my host\tname", buffer);
  EXPECT_STREQ(buffer, "my_host_name");
  std::string longname(600, 'h');
  copyhostname(longname.c_str(), buffer);
  EXPECT_EQ(std::strlen(buffer), 511u);

  utsname names;
  ASSERT_EQ(uname(&names), 0);
  ZLVgethostname(buffer);
  copyhostname(names.nodename, names.nodename);
  EXPECT_STREQ(buffer, names.nodename);
}

// The machine queries that fill a caller's buffer do nothing without one.
TEST(Sysinfo, MissingBuffers) {
  ZLVgetcpu(nullptr);
  ZLVgetdistro(nullptr);
  ZLVgethostname(nullptr);
  EXPECT_EQ(ZLVgetusername(nullptr), 0);
  // With a buffer they still answer.
  char buffer[SYSINFO_BUFLEN];
  ZLVgethostname(buffer);
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  copyhostname(names.nodename, names.nodename);
  EXPECT_STREQ(buffer, names.nodename);
}

TEST(Sysinfo, UserName) {
  char buffer[SYSINFO_BUFLEN];
  int len = ZLVgetusername(buffer);
  EXPECT_EQ(len, static_cast<int>(std::strlen(buffer)));
  const passwd *entry = getpwuid(getuid());
  if (entry == nullptr) GTEST_SKIP() << "no password entry for this user";
  std::string expect;
  for (const char *p = entry->pw_name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ') {
      expect += '_';
    } else if (c >= 'A' && c <= 'Z') {
      expect += static_cast<char>(c - 'A' + 'a');
    } else if (c < 128) {
      expect += static_cast<char>(c);
    } else {
      GTEST_SKIP() << "non-ASCII user name";
    }
  }
  EXPECT_EQ(std::string(buffer), expect);
}

TEST(Sysinfo, MachineCounts) {
  int logical = 0, physical = 0;
  cpucorecounts(&logical, &physical);
  EXPECT_GE(logical, 1);
  EXPECT_GE(physical, 1);
  EXPECT_LE(physical, logical);
  EXPECT_EQ(ZLVgetcores(), physical);
  EXPECT_GE(ZLVgetsockets(), 1);
  EXPECT_EQ(cpusupported(), 1);
}

TEST(Sysinfo, FeaturesAgreeWithSimdLevel) {
  char features[64];
  cpufeatures(features);
  std::string text = features;
  EXPECT_TRUE(text.empty() || text.back() != '|');
#if defined(__x86_64__)
  EXPECT_EQ(text.rfind("SSE2", 0), 0u) << text;
#endif
  bool avx = text.find("AVX") != std::string::npos;
  bool avx2 = text.find("AVX2") != std::string::npos;
  int level = simdlevel();
  EXPECT_EQ(level == 0, !avx);
  if (avx2) {
    EXPECT_GE(level, 2);
  } else {
    EXPECT_LE(level, 1);
  }
}

TEST(Sysinfo, Fmtnumber) {
  struct {
    double x;
    const char *expect;
  } cases[] = {
      {3, "3"},
      {-7, "-7"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {2e9, "2000000000"},
      {1999999999, "1999999999"},
      {1.0 / 3.0, "3.3333333333333331e-01"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto &c : cases) {
    char buffer[32];
    int n = fmtnumber(buffer, c.x);
    EXPECT_STREQ(buffer, c.expect);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect)));
  }
}

// With the skip variable set the processor variable is neither set nor removed.
TEST(Sysinfo, BlasWorkaroundSkip) {
  const char *skip = "ZLV_BLAS_WORKAROUND_SKIP";
  const char *cpu = "MKL_DEBUG_CPU_TYPE";
  const char *before = std::getenv(cpu);
  std::string saved = before != nullptr ? before : "";
  unsetenv(cpu);
  setenv(skip, "1", 1);
  EXPECT_EQ(blasworkaround(), 0);
  EXPECT_EQ(std::getenv(cpu), nullptr);
  setenv(cpu, "7", 1);
  EXPECT_EQ(blasworkaround(), 0);
  EXPECT_STREQ(std::getenv(cpu), "7");
  unsetenv(skip);
  if (before != nullptr) {
    setenv(cpu, saved.c_str(), 1);
  } else {
    unsetenv(cpu);
  }
}

TEST(Sysinfo, BlasWorkaroundIsCountedAndNeverUnset) {
  const char *cpu = "MKL_DEBUG_CPU_TYPE";
  unsetenv("ZLV_BLAS_WORKAROUND_SKIP");
  int first = blasworkaround();
  const char *value = std::getenv(cpu);
  if (first == 1) {
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, simdlevel() == 512 ? "6" : "5");
  }
  EXPECT_EQ(blasworkaround(), first);
  blasworkaroundend();
  blasworkaroundend();
  // Removing the variable while threads may run is unsafe, so it stays.
  if (first == 1) {
    EXPECT_NE(std::getenv(cpu), nullptr);
  }
  EXPECT_EQ(blasworkaround(), first);
  blasworkaroundend();
  blasworkaroundend();  // an unbalanced release leaves the count at zero
  setenv("ZLV_BLAS_WORKAROUND_SKIP", "1", 1);
  EXPECT_EQ(blasworkaround(), 0);
  unsetenv("ZLV_BLAS_WORKAROUND_SKIP");
}

TEST(Sysinfo, AcceleratorEntries) {
  EXPECT_EQ(ZLVisgpubuild(), 0);
  EXPECT_EQ(ZLVisgpusupported(nullptr), 0);
  EXPECT_STREQ(ZLVgetgpuext(), "");
  ZLVenv *env = maketestenv();
  testing::internal::CaptureStdout();
  EXPECT_EQ(gpunotbuilt(env, "PDHG"), 0);
  EXPECT_EQ(gpunotbuilt(env, nullptr), 0);
  EXPECT_EQ(gpunotbuilt(nullptr, "PDHG"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not a GPU build - PDHG\n");
  EXPECT_EQ(gpucheckstub(env, "PDHG"), 0);
  int third = 0;
  EXPECT_EQ(gpustubpass(nullptr, env, &third), &third);
  gpustubnoop();
  std::strcpy(env->sys.gpuname, "device");
  env->sys.gpucomputemajor = 8;
  env->sys.gpucomputeminor = 6;
  env->sys.gpudriver = 12;
  gpustubreset(env);
  EXPECT_STREQ(env->sys.gpuname, "");
  EXPECT_EQ(env->sys.gpucomputemajor + env->sys.gpucomputeminor + env->sys.gpudriver, 0);
  freetestenv(env);
  _zelvon_finishup();
}

}  // namespace
}  // namespace zelvon::test
