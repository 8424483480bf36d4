// Files read onto a model held by the loopback server: a basis file and the attribute values of
// priority and hint files end on the server's model as on the same model read locally, an
// unknown name fails or is skipped as it is locally, and each file is one call.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/store/mdlrec.h"
#include "rest/loopserver.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "auxfiles-pw";

// max x + 2y - z  s.t.  x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5]: 7 at (1, 3, 0),
// with y at its upper bound, x basic and the row at its upper end.
constexpr const char *LPMODEL =
    "Maximize\n obj: x + 2 y - z\nSubject To\n c0: x + y + z <= 4\n"
    "Bounds\n x <= 10\n y <= 3\n z <= 5\nEnd\n";

int countof(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RemoteAuxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.start({"--password", PASSWORD});
    ASSERT_EQ(ZLVemptyenv(&remote_), 0);
    ZLVsetintparam(remote_, "OutputFlag", 0);
    ASSERT_EQ(ZLVsetstrparam(remote_, "ComputeServer", server_.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(remote_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(remote_), 0) << ZLVgeterrormsg(remote_);
    ASSERT_EQ(ZLVemptyenv(&local_), 0);
    ZLVsetintparam(local_, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(local_), 0);
    const std::string lp = file("ex.lp", LPMODEL);
    for (ZLVenv *env : {remote_, local_}) {
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVreadmodel(env, lp.c_str(), &model), 0) << ZLVgeterrormsg(env);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Presolve", 0), 0);
      models_.push_back(model);
    }
    ASSERT_GT(models_[0]->remotenum, 0);
    ASSERT_EQ(models_[1]->remotenum, 0);
  }
  void TearDown() override {
    for (ZLVmodel *m : models_) ZLVfreemodel(m);
    ZLVfreeenv(remote_);
    ZLVfreeenv(local_);
    for (const std::string &f : files_) std::remove(f.c_str());
  }

  std::string file(const char *name, const std::string &text) {
    const std::string p = server_.dir() + "/" + name;
    std::ofstream(p) << text;
    files_.push_back(p);
    return p;
  }

  loopserver server_;
  ZLVenv *remote_ = nullptr;
  ZLVenv *local_ = nullptr;
  std::vector<ZLVmodel *> models_;  // remote, local
  std::vector<std::string> files_;
};

TEST_F(RemoteAuxFiles, BasisFileStartsTheRemoteSolveAsTheLocalOne) {
  // The optimal basis of the local solve, written by the local writer.
  ASSERT_EQ(ZLVoptimize(models_[1]), 0);
  const std::string bas = server_.dir() + "/ex.bas";
  files_.push_back(bas);
  ASSERT_EQ(ZLVwrite(models_[1], bas.c_str()), 0);
  ASSERT_EQ(ZLVreset(models_[1], 0), 0);
  for (ZLVmodel *model : models_) {
    SCOPED_TRACE(model->remotenum > 0 ? "remote" : "local");
    ASSERT_EQ(ZLVread(model, bas.c_str()), 0) << ZLVgeterrormsg(ZLVgetenv(model));
    ASSERT_EQ(ZLVoptimize(model), 0);
    // Started from the optimal basis, the solve makes no iteration.
    double iters = -1;
    ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0.0);
    int vbasis[3] = {9, 9, 9};
    ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, 3, vbasis), 0);
    EXPECT_EQ(std::vector<int>(vbasis, vbasis + 3), (std::vector<int>{0, -2, -1}));
  }
  EXPECT_EQ(countof(server_.log(), "cmd=38"), 1);
}

// The BASIS section of an attribute file: its records go to the server by name, as a basis
// file's do, once the whole file has been read; a file that fails later sends nothing.
TEST_F(RemoteAuxFiles, AttributeFileBasisSectionStartsTheRemoteSolveAsTheLocalOne) {
  ASSERT_EQ(ZLVoptimize(models_[1]), 0);
  const std::string bas = server_.dir() + "/ex.bas";
  files_.push_back(bas);
  ASSERT_EQ(ZLVwrite(models_[1], bas.c_str()), 0);
  ASSERT_EQ(ZLVreset(models_[1], 0), 0);
  std::ifstream in(bas);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(body.find("ENDATA"), std::string::npos);
  const std::string header = "ZLV_ATTR_FILE_VERSION 140000\nSECTION BASIS\n";
  const std::string bad = file("bad.attr", header + body + "SECTION NOSUCHSECTION\n");
  const std::string good = file("good.attr", header + body);
  for (ZLVmodel *model : models_) {
    SCOPED_TRACE(model->remotenum > 0 ? "remote" : "local");
    EXPECT_EQ(ZLVread(model, bad.c_str()), ZLV_ERROR_FILE_READ);
  }
  EXPECT_EQ(countof(server_.log(), "cmd=38"), 0);
  for (ZLVmodel *model : models_) {
    SCOPED_TRACE(model->remotenum > 0 ? "remote" : "local");
    ASSERT_EQ(ZLVread(model, good.c_str()), 0) << ZLVgeterrormsg(ZLVgetenv(model));
    ASSERT_EQ(ZLVoptimize(model), 0);
    double iters = -1;
    ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0.0);
    int vbasis[3] = {9, 9, 9};
    ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, 3, vbasis), 0);
    EXPECT_EQ(std::vector<int>(vbasis, vbasis + 3), (std::vector<int>{0, -2, -1}));
  }
  EXPECT_EQ(countof(server_.log(), "cmd=38"), 1);
}

TEST_F(RemoteAuxFiles, UnknownBasisNameFailsAsLocally) {
  const std::string bas = file("bad.bas", "NAME ex\n UL q\nENDATA\n");
  std::vector<std::string> messages;
  for (ZLVmodel *model : models_) {
    EXPECT_EQ(ZLVread(model, bas.c_str()), ZLV_ERROR_FILE_READ);
    messages.emplace_back(ZLVgeterrormsg(ZLVgetenv(model)));
  }
  EXPECT_EQ(messages[1], "MPS reader: variable name q doesn't exist");
  EXPECT_NE(messages[0].find("variable name q doesn't exist"), std::string::npos) << messages[0];
}

TEST_F(RemoteAuxFiles, PriorityAndHintFilesSetTheLocalValues) {
  const std::string ord = file("ex.ord", "# MIP branch priorities\nx 5\nq 7\nz 2\n");
  const std::string hnt = file("ex.hnt", "# MIP variable hints\nx 1 3\ny 2 0\n");
  std::vector<std::vector<int>> priorities;
  std::vector<std::vector<double>> hints;
  std::vector<std::vector<int>> hintpris;
  for (ZLVmodel *model : models_) {
    SCOPED_TRACE(model->remotenum > 0 ? "remote" : "local");
    ASSERT_EQ(ZLVread(model, ord.c_str()), 0) << ZLVgeterrormsg(ZLVgetenv(model));
    ASSERT_EQ(ZLVread(model, hnt.c_str()), 0) << ZLVgeterrormsg(ZLVgetenv(model));
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    std::vector<int> pri(3, -9), hpri(3, -9);
    std::vector<double> hint(3, -9);
    ASSERT_EQ(ZLVgetintattrarray(model, "BranchPriority", 0, 3, pri.data()), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model, "VarHintVal", 0, 3, hint.data()), 0);
    ASSERT_EQ(ZLVgetintattrarray(model, "VarHintPri", 0, 3, hpri.data()), 0);
    priorities.push_back(pri);
    hints.push_back(hint);
    hintpris.push_back(hpri);
  }
  EXPECT_EQ(priorities[1], (std::vector<int>{5, 0, 2}));  // the unknown q is skipped
  EXPECT_EQ(priorities[0], priorities[1]);
  EXPECT_EQ(hints[1][0], 1.0);
  EXPECT_EQ(hints[1][1], 2.0);
  EXPECT_EQ(hints[0], hints[1]);
  EXPECT_EQ(hintpris[0], hintpris[1]);
  // One call per attribute: the priorities, and the hint values with their priorities.
  EXPECT_EQ(countof(server_.log(), "cmd=83"), 2);
  EXPECT_EQ(countof(server_.log(), "cmd=84"), 1);
}

}  // namespace
}  // namespace zelvon::test
