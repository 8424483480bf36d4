// Recording files byte by byte and the replay of hand-made files: record layout, file naming,
// opaque parameters, a write failure, whole updates from two threads, and malformed or hostile
// recordings that must fail cleanly (or complete, where the file is merely short).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "features/record/recstream.h"
#include "rectest.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Builds recording bytes: big-endian integers and typed arguments.
struct recbytes {
  std::string b;
  recbytes &i32(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> s) & 0xff));
    return *this;
  }
  recbytes &i64(uint64_t v) {
    i32(static_cast<int32_t>(v >> 32));
    return i32(static_cast<int32_t>(v & 0xffffffffu));
  }
  recbytes &text(const std::string &t) {  // header text with its terminator
    i32(static_cast<int32_t>(t.size() + 1));
    b += t;
    b.push_back('\0');
    return *this;
  }
  recbytes &header(int major = 14, int minor = 0) {
    text("Sat Dec 19 12:00:00 2026").text("linux64");
    return i32(major).i32(minor).i32(0).i32(-1).i32(14336);
  }
  recbytes &cmd(int32_t c, int32_t nargs) { return i32(c).i32(nargs); }
  recbytes &handle(uint64_t h) { return i32(12).i32(1).i64(h); }
  recbytes &intarg(int32_t v) { return i32(1).i32(1).i32(v); }
  recbytes &str(const std::string &s) {
    i32(3).i32(static_cast<int32_t>(s.size() + 1));
    b += s;
    b.push_back('\0');
    return *this;
  }
  // Commands 1 and 16 with the environment handle 0x10.
  recbytes &newenv() { return cmd(1, 1).handle(0x10); }
  recbytes &setparam(const std::string &name, const std::string &value) {
    return cmd(16, 4).handle(0x10).str(name).str(value).intarg(0);
  }
};

class replayfiles : public recordingdir {
 protected:
  // The bytes after the header of a recording written by this library.
  static std::string body(const std::string &bytes) {
    size_t at = 0;
    for (int t = 0; t < 2; ++t) {
      const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
      const uint32_t len = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
      at += 4 + len;
    }
    return bytes.substr(at + 20);
  }

};

TEST_F(replayfiles, recordlayoutandnaming) {
  writefile("recording000.zlvr", "x");
  writefile("recording001.zlvr", "x");
  ZLVenv *env = recordingenv();
  ASSERT_NE(env->recfile, nullptr);
  const std::string name = static_cast<recstream *>(env->recfile)->name;
  EXPECT_EQ(name, "recording002.zlvr");

  // A string of three letters has count 4; a null array has count 0 and no data; scalars above
  // count 1 and unknown types are refused with nothing written.
  const std::string before = readfile(name);
  rmtargs a{};
  rmtaddstr(&a, "abc");
  rmtadd(&a, RMT_DBLARRAY, 5, nullptr);
  ASSERT_EQ(recwrite(env, 77, &a), 0);
  const std::string added = readfile(name).substr(before.size());
  EXPECT_EQ(added, recbytes().cmd(77, 2).i32(3).i32(4).b + std::string("abc\0", 4) +
                       recbytes().i32(8).i32(0).b);
  const int32_t two[2] = {1, 2};
  rmtargs bad{};
  rmtadd(&bad, RMT_INT, 2, two);
  EXPECT_EQ(recwrite(env, 77, &bad), 1);
  rmtargs bad2{};
  rmtadd(&bad2, 14, 1, two);
  EXPECT_EQ(recwrite(env, 77, &bad2), 1);
  EXPECT_EQ(readfile(name).size(), before.size() + added.size());
  ZLVfreeenv(env);
  const std::string all = readfile(name);
  EXPECT_EQ(all.substr(all.size() - 8), std::string("\0\0\0\x29\0\0\0\0", 8));
}

TEST_F(replayfiles, nofreenameandopaqueparameters) {
  for (int i = 0; i < 1000; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "recording%03d.zlvr", i);
    writefile(n, "");
  }
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetintparam(env, "Record", 1), 0);
  EXPECT_EQ(ZLVstartenv(env), ZLV_ERROR_FILE_WRITE);
  ZLVfreeenv(env);
  std::filesystem::remove("recording000.zlvr");

  env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetintparam(env, "Record", 1), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "CloudSecretKey", "s3cr3t-key-value"), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVfreeenv(env);
  const std::string bytes = readfile("recording000.zlvr");
  EXPECT_EQ(bytes.find("s3cr3t"), std::string::npos);
  EXPECT_NE(bytes.find("dummy"), std::string::npos);
}

TEST_F(replayfiles, afailedwriteisreportedandstops) {
  ZLVenv *env = recordingenv();
  recstream *rs = static_cast<recstream *>(env->recfile);
  FILE *real = static_cast<FILE *>(rs->file);
  FILE *full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  rs->file = full;
  const int32_t v = 5;
  rmtargs a{};
  rmtaddint(&a, &v);
  EXPECT_EQ(recwrite(env, 77, &a), ZLV_ERROR_FILE_WRITE);
  rs->file = real;
  std::fclose(full);
  const size_t size = readfile(rs->name).size();
  EXPECT_EQ(recwrite(env, 77, &a), ZLV_ERROR_FILE_WRITE);  // stopped: nothing more written
  const std::string name = rs->name;
  ZLVfreeenv(env);
  EXPECT_EQ(readfile(name).size(), size);  // no end record after a failure
}

// Reads the command numbers of a body of records written by this library.
std::vector<int32_t> commands(const std::string &b) {
  std::vector<int32_t> out;
  size_t at = 0;
  auto be32 = [&](size_t p) {
    const auto *u = reinterpret_cast<const unsigned char *>(b.data() + p);
    return static_cast<int32_t>((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) |
                                (uint32_t{u[2]} << 8) | u[3]);
  };
  while (at + 8 <= b.size()) {
    out.push_back(be32(at));
    const int32_t n = be32(at + 4);
    at += 8;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t type = be32(at), count = be32(at + 4);
      at += 8;
      const int64_t width = type == 0 || type == 3 || type == 6 ? 1 : (type == 1 || type == 7) ? 4 : 8;
      at += static_cast<size_t>(count * width);
    }
  }
  return out;
}

// Runs in the thread-sanitizer suite as well (make test-threads).
using Threadsrecording = replayfiles;

TEST_F(Threadsrecording, updatesfromtwothreadsstaywhole) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m[2] = {nullptr, nullptr};
  for (auto &mm : m) {
    double obj[] = {1, 1};
    ASSERT_EQ(ZLVnewmodel(env, &mm, "t", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  }
  auto work = [](ZLVmodel *model) {
    const int ind[] = {0, 1};
    const double val[] = {1, 1};
    for (int k = 0; k < 200; ++k) {
      ZLVaddconstr(model, 2, ind, val, '<', 4 + k, nullptr);
      ZLVupdatemodel(model);
    }
  };
  std::thread t0(work, m[0]), t1(work, m[1]);
  t0.join();
  t1.join();
  int rows = 0;
  ASSERT_EQ(ZLVgetintattr(m[0], "NumConstrs", &rows), 0);
  EXPECT_EQ(rows, 200);
  ZLVfreemodel(m[0]);
  ZLVfreemodel(m[1]);
  ZLVfreeenv(env);
  const std::vector<int32_t> cmds = commands(body(readfile("recording000.zlvr")));
  int updates = 0;
  for (size_t k = 0; k < cmds.size(); ++k) {
    if (cmds[k] != 7) continue;
    ++updates;
    ASSERT_LT(k + 2, cmds.size());
    EXPECT_EQ(cmds[k + 1], 102) << "at record " << k;
    EXPECT_EQ(cmds[k + 2], 8) << "at record " << k;
  }
  EXPECT_EQ(updates, 400);
}

// Two threads change two models of one environment with mixed kinds of changes; the replay
// puts every update onto its own model, so the recorded counts match at every update.
TEST_F(Threadsrecording, interleavedupdatesreplayontotheirownmodels) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    double obj[] = {1, 1, 1};
    ASSERT_EQ(ZLVnewmodel(env, &m[k], "t", 2 + k, obj, nullptr, nullptr, nullptr, nullptr), 0);
  }
  auto work = [](ZLVmodel *model, int rounds) {
    const int ind[] = {0, 1};
    const double val[] = {1, 1};
    for (int k = 0; k < rounds; ++k) {
      ZLVaddconstr(model, 2, ind, val, '<', 4 + k, nullptr);
      ZLVsetdblattrelement(model, "VarHintVal", k % 2, k);
      const int q[] = {k % 2};
      const double qv[] = {1};
      ZLVaddqpterms(model, 1, q, q, qv);
      if (k % 10 == 9) {
        const int one[] = {0};
        ZLVdelconstrs(model, 1, one);
      }
      ZLVupdatemodel(model);
    }
  };
  std::thread t0(work, m[0], 60), t1(work, m[1], 40);
  t0.join();
  t1.join();
  int rows[2] = {0, 0};
  for (int k = 0; k < 2; ++k) ASSERT_EQ(ZLVgetintattr(m[k], "NumConstrs", &rows[k]), 0);
  EXPECT_EQ(rows[0], 54);
  EXPECT_EQ(rows[1], 36);
  ZLVfreemodel(m[0]);
  ZLVfreemodel(m[1]);
  ZLVfreeenv(env);
  std::string out;
  ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  EXPECT_NE(out.find("Replay complete"), std::string::npos) << out;
}

struct badrecording {
  const char *title;
  std::string bytes;
  int code;
  const char *line;  // part of the output, or nullptr
};

TEST_F(replayfiles, malformedandhostilerecordings) {
  const std::string hdr = recbytes().header().b;
  const badrecording cases[] = {
      {"empty file", "", ZLV_ERROR_FILE_READ, "Error during replay"},
      {"cut header", hdr.substr(0, 20), ZLV_ERROR_FILE_READ, nullptr},
      {"date of 200 bytes", recbytes().text(std::string(199, 'd')).text("p").i32(14).i32(0).i32(0).i32(-1).i32(0).b,
       ZLV_ERROR_FILE_READ, nullptr},
      {"type 14", hdr + recbytes().cmd(1, 1).i32(14).i32(1).i64(1).b, ZLV_ERROR_FILE_READ,
       nullptr},
      {"scalar with count 2", hdr + recbytes().cmd(1, 1).i32(12).i32(2).i64(1).i64(2).b,
       ZLV_ERROR_FILE_READ, nullptr},
      {"negative count", hdr + recbytes().cmd(16, 1).i32(8).i32(-4).b, ZLV_ERROR_FILE_READ,
       nullptr},
      {"31 arguments", hdr + recbytes().cmd(16, 31).b, ZLV_ERROR_FILE_READ, nullptr},
      {"unterminated string",
       hdr + recbytes().newenv().cmd(16, 4).handle(0x10).i32(3).i32(3).b + "abc", ZLV_ERROR_FILE_READ,
       nullptr},
      {"count past the end", hdr + recbytes().cmd(16, 1).i32(8).i32(1000).b + "12345678",
       ZLV_ERROR_FILE_READ, nullptr},
      {"wrong argument type", hdr + recbytes().newenv().cmd(16, 4).handle(0x10).intarg(1).intarg(2).intarg(0).b,
       ZLV_ERROR_FILE_READ, nullptr},
      {"unknown environment", hdr + recbytes().cmd(17, 1).handle(0x99).b,
       ZLV_ERROR_DATA_NOT_AVAILABLE, "Unable to find Zelvon environment"},
      {"unknown model", hdr + recbytes().cmd(9, 1).handle(0x99).b, ZLV_ERROR_DATA_NOT_AVAILABLE,
       "Unable to find Zelvon model"},
      {"only a header", hdr, 0, "Zelvon solve routine runtime: 0.00s"},
      {"no end record", hdr + recbytes().newenv().setparam("Threads", "1").b, 0,
       "Reached end of replay file"},
      {"version 13.0", recbytes().header(13, 0).b + "garbage", 0, "Version mismatch"},
  };
  for (const badrecording &c : cases) {
    SCOPED_TRACE(c.title);
    writefile("bad.zlvr", c.bytes);
    std::string out;
    EXPECT_EQ(replay("bad.zlvr", &out), c.code) << out;
    if (c.line != nullptr) {
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    EXPECT_NE(out.find(c.code == 0 ? "Replay complete" : "terminated unexpectedly"),
              std::string::npos)
        << out;
  }
  std::string out;
  EXPECT_EQ(replay("nosuchfile.zlvr", &out), ZLV_ERROR_FILE_READ);
  EXPECT_NE(out.find("Unable to open file nosuchfile.zlvr"), std::string::npos) << out;
}

TEST_F(replayfiles, filevaluedparametersstayinthecurrentdirectory) {
  const std::string bytes = recbytes().header().b + recbytes()
                                                        .newenv()
                                                        .setparam("OutputFlag", "0")
                                                        .setparam("LogFile", "/tmp/x/y.log")
                                                        .setparam("ResultFile", "a/b.sol,../c.mps")
                                                        .setparam("ServerPassword", "dummy")
                                                        .cmd(41, 0)
                                                        .b;
  writefile("params.zlvr", bytes);
  std::string out;
  ASSERT_EQ(replay("params.zlvr", &out), 0) << out;
  EXPECT_NE(out.find("Set parameter 'LogFile' to value 'y.log'"), std::string::npos) << out;
  EXPECT_NE(out.find("Set parameter 'ResultFile' to value 'b.sol,c.mps'"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Ignore setting opaque parameter ServerPassword"), std::string::npos) << out;
  EXPECT_NE(out.find("Environments leaked: 1"), std::string::npos) << out;
}


// Server settings of a recording are replaced by the replaying process's own (environment
// variables) or dropped; credentials are never printed, also not inside a server address.
TEST_F(replayfiles, serversettingsareredirectedandsecretsnevershown) {
  struct redirect {
    const char *title;
    const char *var;       // environment variable set for the replay, or nullptr
    const char *varvalue;
    const char *param;     // recorded parameter and value
    const char *recorded;
    int code;
    const char *line;      // part of the output
  };
  const redirect cases[] = {
      {"compute server from the environment", "ZLV_COMPUTESERVER", "https://me:pw1@here:1",
       "ComputeServer", "https://them:pw2@there:2", 0,
       "Set Radadar Adured to https://***@here:1 instead of https://***@there:2"},
      {"compute server without the variable", nullptr, nullptr, "ComputeServer", "there:2", 0,
       "Set Radadar Adured to localhost:61000 instead of there:2"},
      {"group", "ZLV_CSGROUP", "mine", "CSGroup", "theirs", 0,
       "Set CSGroup to mine instead of theirs"},
      {"group without the variable", nullptr, nullptr, "CSGroup", "theirs", 0,
       "Set CSGroup to  instead of theirs"},
      {"manager replaced by a compute server", "ZLV_COMPUTESERVER", "here:1", "CSManager",
       "https://mgr", 0, "Set Radadar Adured to here:1 instead of running via Cluster Manager https://mgr"},
      {"manager", "ZLV_CSMANAGER", "https://my", "CSManager", "https://mgr", 0,
       "Set CSManager to https://my instead of https://mgr"},
      {"router", "ZLV_CSROUTER", "r1", "CSRouter", "r2", 0, "Set Router to r1 instead of r2"},
      {"worker pool", "ZLV_WORKERPOOL", "wp1", "WorkerPool", "wp2", 0,
       "Set WorkerPool to wp1 instead of wp2"},
      {"worker pool without the variable", nullptr, nullptr, "WorkerPool", "wp2",
       ZLV_ERROR_INVALID_ARGUMENT, "Ignore WorkerPool wp2"},
      {"cloud host", "ZLV_CLOUDHOST", "h1", "CloudHost", "h2", 0,
       "Set CloudHost to h1 instead of h2"},
      {"cloud pool", "ZLV_CLOUDPOOL", "p1", "CloudPool", "p2", 0,
       "Set CloudPool to p1 instead of p2"},
      {"output flag", "ZLV_OUTPUTFLAG", "0", "OutputFlag", "1", 0,
       "Set Outputflag to 0 instead of 1"},
      {"log to console kept", nullptr, nullptr, "LogToConsole", "0", 0,
       "Set Logtoconsole to 0 instead of 0"},
      {"job id dropped", nullptr, nullptr, "JobID", "j-1", 0,
       "Ignore setting parameter JobID to j-1"},
      {"cloud access id from the environment", "ZLV_CLOUDACCESSID", "id-secret-1",
       "CloudAccessID", "dummy", 0, "Set CloudAccessID from the environment"},
      {"cloud recording without credentials", nullptr, nullptr, "CloudAccessID", "dummy",
       ZLV_ERROR_INVALID_ARGUMENT, "environment variable 'ZLV_CLOUDACCESSID' or "
                                  "'ZLV_COMPUTESERVER' needs to be set"},
      {"cloud secret from the environment", "ZLV_CLOUDSECRETKEY", "key-secret-2",
       "CloudSecretKey", "dummy", 0, "Set CloudSecretKey from the environment"},
      {"cloud secret without the variable", nullptr, nullptr, "CloudSecretKey", "dummy", 0,
       "Ignore CloudSecretKey"},
      {"other opaque parameter", nullptr, nullptr, "CSAPISecret", "dummy", 0,
       "Ignore setting opaque parameter CSAPISecret"},
  };
  const char *const vars[] = {"ZLV_COMPUTESERVER", "ZLV_CSGROUP",     "ZLV_CSMANAGER",
                              "ZLV_CSROUTER",      "ZLV_WORKERPOOL",  "ZLV_CLOUDHOST",
                              "ZLV_CLOUDPOOL",     "ZLV_OUTPUTFLAG",  "ZLV_LOGTOCONSOLE",
                              "ZLV_CLOUDACCESSID", "ZLV_CLOUDSECRETKEY"};
  for (const redirect &c : cases) {
    SCOPED_TRACE(c.title);
    for (const char *v : vars) unsetenv(v);
    if (c.var != nullptr) setenv(c.var, c.varvalue, 1);
    writefile("server.zlvr", recbytes().header().b +
                                 recbytes().newenv().setparam(c.param, c.recorded).cmd(41, 0).b);
    std::string out;
    EXPECT_EQ(replay("server.zlvr", &out), c.code) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    for (const char *secret : {"pw1", "pw2", "secret"}) {
      EXPECT_EQ(out.find(secret), std::string::npos) << out;
    }
  }
  for (const char *v : vars) unsetenv(v);
}


// A credential inside a server address is not written to a recording.
TEST_F(replayfiles, serveraddressesarerecordedwithoutcredentials) {
  ZLVenv *env = recordingenv();
  ASSERT_EQ(ZLVsetstrparam(env, "WorkerPool", "https://me:secretpw@pool:8080/x"), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "WorkerPool", "plainpool:8080"), 0);
  ZLVfreeenv(env);
  const std::string bytes = readfile("recording000.zlvr");
  EXPECT_EQ(bytes.find("secretpw"), std::string::npos);
  EXPECT_EQ(bytes.find("me:"), std::string::npos);
  EXPECT_NE(bytes.find("https://***@pool:8080/x"), std::string::npos);
  EXPECT_NE(bytes.find("plainpool:8080"), std::string::npos);
}

}  // namespace
}  // namespace zelvon::test
