/*
 * Checks how a file name decides what happens to the file. The first tests need no environment:
 * they compare the codes for names and compression suffixes, and the permutation made by
 * fileshuffle. The FileDispatch tests then start an environment in a scratch directory and send
 * names through ZLVreadmodel, ZLVread and ZLVwrite, comparing return codes and the message left in
 * the environment. The model made by newmodel belongs to the fixture and is freed before the
 * environment.
 */
#include <cstring>
#include <numeric>
#include <vector>

#include "io/core/compress.h"
#include "io/core/filetype.h"
#include "iotest.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// A compression suffix is dropped before the type is looked up, so a.rlp.bz2 has the type of .rlp.
// The type ignores case but the compression suffix does not: model.MPS.gz is 1, a.mps.GZ is -1.
// Record files differ, as x.ZLVR.GZ counts as one, and their type stays -1. A name with nothing
// before its suffix, such as .mps, has no type.
TEST(FileType, NameTable) {
  struct namecase {
    const char *name;
    int type;
    int model;
    int attr;
    int record;
  };
  const std::vector<namecase> cases = {
      {"a.lp", 3, 1, 0, 0},         {"A.LP", 3, 1, 0, 0},         {"a.rlp.bz2", 4, 1, 0, 0},
      {"a.mps.GZ", -1, 0, 0, 0},    {"a.gz", -1, 0, 0, 0},        {".mps", -1, 0, 0, 0},
      {"nodot", -1, 0, 0, 0},       {"a.attr", 15, 0, 1, 0},      {"a.json.gz", 16, 0, 1, 0},
      {"x.qps", 10, 1, 0, 0},       {"x.prm", 9, 0, 0, 0},        {"x.json", 16, 0, 1, 0},
      {"model.MPS.gz", 1, 1, 0, 0}, {"model.lp.zip", 3, 1, 0, 0}, {"m.dua.xz", 17, 1, 0, 0},
      {"m.dlp", 18, 1, 0, 0},       {"m.ilp.7z", 5, 1, 0, 0},     {"m.opb", 13, 1, 0, 0},
      {"s.mst", 6, 0, 1, 0},        {"s.sol.rar", 7, 0, 1, 0},    {"s.bas", 8, 0, 1, 0},
      {"s.ord", 11, 0, 1, 0},       {"s.sum", 12, 0, 0, 0},       {"s.hnt", 14, 0, 1, 0},
      {"s.scl", 19, 0, 0, 0},       {"s.nrm", 20, 0, 0, 0},       {"s.rew", 2, 1, 0, 0},
      {"a.lp.gzz", -1, 0, 0, 0},    {"r.zlvr", -1, 0, 0, 1},      {"x.ZLVR.GZ", -1, 0, 0, 1},
      {".zlvr", -1, 0, 0, 0},       {"rec.zlvr.xz", -1, 0, 0, 1}, {"a.zlv", -1, 0, 0, 0},
  };
  for (const namecase &c : cases) {
    EXPECT_EQ(ZLVfiletype(c.name), c.type) << c.name;
    EXPECT_EQ(ZLVismodelfile(c.name), c.model) << c.name;
    EXPECT_EQ(ZLVisattrfile(c.name), c.attr) << c.name;
    EXPECT_EQ(ZLVisrecordfile(c.name), c.record) << c.name;
  }
  EXPECT_EQ(ZLVfiletype(nullptr), -1);
  EXPECT_EQ(ZLVisrecordfile(nullptr), 0);
}

// This lookup ignores case and wants the whole suffix: x.GZ gives 1, x.gzz gives 0 for no
// compression.
TEST(FileType, CompressionSuffix) {
  struct compcase {
    const char *name;
    int code;
  };
  for (const compcase &c : std::vector<compcase>{{"x.GZ", 1},
                                                 {"x.gzz", 0},
                                                 {"x.bz2", 2},
                                                 {"x.Zip", 3},
                                                 {"x.7z", 4},
                                                 {"x.rar", 5},
                                                 {"x.xz", 6},
                                                 {"x", 0},
                                                 {"x.lp", 0}}) {
    EXPECT_EQ(filecompsuffix(c.name), c.code) << c.name;
  }
}

TEST(FileType, ShuffleIsAPermutationWithItsInverse) {
  for (int32_t n : {0, 1, 2, 7, 100}) {
    // The spare entry keeps data() pointing at real storage when n is 0. It also holds the value
    // n, so a shuffle that reached one place too far would trip the upper range check below.
    std::vector<int32_t> perm(n + 1), inv(n + 1);
    std::iota(perm.begin(), perm.end(), 0);
    uint64_t state = 12345;
    fileshuffle(perm.data(), inv.data(), n, &state);
    std::vector<int32_t> seen(n, 0);
    for (int32_t i = 0; i < n; i++) {
      ASSERT_GE(perm[i], 0);
      ASSERT_LT(perm[i], n);
      seen[perm[i]]++;
      // Below two entries the test asks nothing of inv.
      if (n >= 2) {
        EXPECT_EQ(inv[perm[i]], i);
      }
    }
    // With all values in range, a count of one for each proves a permutation.
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(seen[i], 1);
    // The same seed gives the same order.
    std::vector<int32_t> again(n + 1);
    std::iota(again.begin(), again.end(), 0);
    // A second state variable, because the first call may have advanced the other. Passing no
    // inverse must not change the order.
    uint64_t state2 = 12345;
    fileshuffle(again.data(), nullptr, n, &state2);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(again[i], perm[i]);
  }
}

class FileDispatch : public test::scratchdir {
 protected:
  void SetUp() override {
    scratchdir::SetUp();
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    // Set before the start, so that starting prints nothing either.
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override {
    // Still null in tests that never call newmodel.
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
    scratchdir::TearDown();
  }
  // Call it at most once in a test, since a second call would overwrite the only pointer to the
  // first model. Tests must not free the result.
  ZLVmodel *newmodel() {
    double obj[2] = {1.0, 2.0};
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "m", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    return model_;
  }
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

TEST_F(FileDispatch, ReadModelFailures) {
  struct readcase {
    const char *create;  // file created first, or nullptr
    const char *name;    // name given
    int rc;
    const char *message;
  };
  const std::vector<readcase> cases = {
      {nullptr, "missing", 10003, "Unable to open file 'missing' for input"},
      {"s.sol", "s.sol", 10012, "Unknown file type for file 's.sol'"},
      // The name as given wins over a suffixed one, and its own type decides.
      {"afiro", "afiro", 10012, "Unknown file type for file 'afiro'"},
  };
  // Exists beside the bare afiro made by the last row, which is what lets that row show which of
  // the two is taken.
  writefile("afiro.mps", "NAME afiro\nENDATA\n");
  for (const readcase &c : cases) {
    if (c.create != nullptr) writefile(c.create, "x\n");
    // A pointer that is never followed. Starting from a non-null value shows that a failed read
    // sets the result to null.
    ZLVmodel *model = reinterpret_cast<ZLVmodel *>(1);
    EXPECT_EQ(ZLVreadmodel(env_, c.name, &model), c.rc) << c.name;
    EXPECT_EQ(model, nullptr);
    EXPECT_STREQ(ZLVgeterrormsg(env_), c.message);
  }
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVreadmodel(env_, nullptr, &model), 10002);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No 'filename' argument supplied");
  EXPECT_EQ(ZLVreadmodel(env_, "afiro", nullptr), 10002);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No 'modelP' argument supplied");
  // Without an environment there is nowhere to look up a message, so only the code is compared.
  EXPECT_EQ(ZLVreadmodel(nullptr, "afiro", &model), 10003);
}

// The refusals have different causes: m.lp exists but holds a whole model, nofile.bas can't be
// opened, and x.unknown has to exist so that its type is the reason. For writing, .qps is refused
// although the name table counts it as a model file, and .ilp needs an IIS first.
TEST_F(FileDispatch, ReadAndWriteRefusals) {
  ZLVmodel *model = newmodel();
  writefile("m.lp", "Minimize\nEnd\n");
  EXPECT_EQ(ZLVread(model, "m.lp"), 10012);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Can't import file 'm.lp' into a model");
  EXPECT_EQ(ZLVread(model, "nofile.bas"), 10003);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Unable to open file 'nofile.bas' for input");
  writefile("x.unknown", "");
  EXPECT_EQ(ZLVread(model, "x.unknown"), 10012);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Unknown file type for file 'x.unknown'");
  EXPECT_EQ(ZLVread(model, nullptr), 10002);

  EXPECT_EQ(ZLVwrite(model, "out.qps"), 10013);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Unknown file type for file 'out.qps'");
  EXPECT_EQ(ZLVwrite(model, nullptr), 10002);
  EXPECT_EQ(ZLVwrite(model, "m.ilp"), 10005);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No IIS available for current model");
}

TEST_F(FileDispatch, ParameterFilesGoThroughTheDispatch) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Threads", 3), 0);
  ASSERT_EQ(ZLVwrite(model, "p.prm"), 0);
  EXPECT_NE(readfile("p.prm").find("Threads"), std::string::npos);
  // Moves the parameter away from 3, so the value seen at the end can come only from the file.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Threads", 0), 0);
  ASSERT_EQ(ZLVread(model, "p.prm"), 0);
  int threads = 0;
  ASSERT_EQ(ZLVgetintparam(ZLVgetenv(model), "Threads", &threads), 0);
  EXPECT_EQ(threads, 3);
}

TEST_F(FileDispatch, CompressedModelReadsAsThePlainOne) {
  const char *lp =
      "Maximize\n obj: 3 x + 5 y\nSubject To\n c1: x <= 4\n c2: 2 y <= 12\n"
      " c3: 3 x + 2 y <= 18\nEnd\n";
  writefile("plain.lp", lp);
  ZLVmodel *plain = nullptr;
  if (ZLVreadmodel(env_, "plain.lp", &plain) != 0) GTEST_SKIP() << "no LP reader in this build";
  int tried = 0;
  for (const char *program : {"gzip", "bzip2", "xz"}) {
    if (filehasprog(program) == 0) continue;
    // A base name of its own for each program, since the search by base name could otherwise find
    // the file of an earlier round.
    const std::string base = std::string("packed_") + program;
    const std::string suffix = program[0] == 'g' ? ".gz" : program[0] == 'b' ? ".bz2" : ".xz";
    const std::string cmd = std::string(program) + " -c plain.lp > " + base + ".lp" + suffix;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ZLVmodel *packed = nullptr;
    // The suffixes are found by the reader: the name is given without them.
    ASSERT_EQ(ZLVreadmodel(env_, base.c_str(), &packed), 0) << ZLVgeterrormsg(env_);
    for (const char *attr : {"NumVars", "NumConstrs", "NumNZs"}) {
      // Different start values, so two unwritten results would not compare equal.
      int a = -1, b = -2;
      ASSERT_EQ(ZLVgetintattr(plain, attr, &a), 0);
      ASSERT_EQ(ZLVgetintattr(packed, attr, &b), 0);
      EXPECT_EQ(a, b) << attr << " " << program;
    }
    ZLVfreemodel(packed);
    tried++;
  }
  ZLVfreemodel(plain);
  if (tried == 0) GTEST_SKIP() << "no compression program installed";
}

}  // namespace
}  // namespace zelvon
