// Distributed tuning on workers of the loopback server (started by each test, ended by its pid):
// the start lines, the runs on the workers measured by the workers' server, the candidate sets,
// which are those of the same tuning run locally, and a server that refuses every worker.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelvon_c.h"
#include "../../remote/rest/loopserver.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "tune-workers-pw";

// max x + 2y - z  s.t.  x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5]: 7 at (1, 3, 0).
constexpr const char *LPMODEL =
    "Maximize\n obj: x + 2 y - z\nSubject To\n c0: x + y + z <= 4\n"
    "Bounds\n x <= 10\n y <= 3\n z <= 5\nEnd\n";

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int countof(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void logcapture(const char *line, void *data) { *static_cast<std::string *>(data) += line; }

// One tuning of the LP over `sets` candidate sets, on workers of the server when one is given.
struct tuning {
  int rc = -1;
  std::string log;
  std::string sets;  // the parameter-set file of every set run
  int results = -1;
};

tuning tune(const std::string &dir, const loopserver *server, int jobs, int dynamic, int sets) {
  tuning out;
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "LogToConsole", 0);
  ZLVsetlogcallbackfuncenv(env, logcapture, &out.log);
  EXPECT_EQ(ZLVstartenv(env), 0);
  ZLVsetintparam(env, "Threads", 1);
  ZLVsetintparam(env, "TuneOutput", 1);
  ZLVsetdblparam(env, "TuneTargetTime", 0.0);
  ZLVsetdblparam(env, "TuneTimeLimit", 60.0);
  ZLVsetintparam(env, "ZELV_PAR_TUNENUMPARAMSETS", sets);
  if (server != nullptr) {
    ZLVsetstrparam(env, "WorkerPool", server->hostport().c_str());
    ZLVsetstrparam(env, "WorkerPassword", PASSWORD);
    ZLVsetintparam(env, "TuneJobs", jobs);
    ZLVsetintparam(env, "TuneDynamicJobs", dynamic);
  }
  const std::string modelfile = dir + "/ex.lp";
  std::ofstream(modelfile) << LPMODEL;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVreadmodel(env, modelfile.c_str(), &model), 0);
  out.rc = ZLVtunemodel(model);
  EXPECT_EQ(out.rc, 0) << ZLVgeterrormsg(env) << out.log;
  ZLVgetintattr(model, "TuneResultCount", &out.results);
  const std::string setsfile = dir + "/sets.prm";
  if (ZLVwritetuneparamsets(model, setsfile.c_str()) == 0) out.sets = slurp(setsfile);
  std::remove(setsfile.c_str());
  std::remove(modelfile.c_str());
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return out;
}

TEST(TuneDistributed, TwoPermanentWorkersRunTheLocalSets) {
  loopserver server;
  server.start({"--password", PASSWORD});
  const tuning remote = tune(server.dir(), &server, 2, 0, 4);
  EXPECT_NE(remote.log.find("Start distributed tuning, using up to 2 permanent workers and 0 "
                            "dynamic workers\n"),
            std::string::npos)
      << remote.log;
  EXPECT_NE(remote.log.find("Tested 4 parameter sets in "), std::string::npos) << remote.log;
  // Both workers got jobs of their own on the server, and every run there was measured there.
  const std::string requests = server.log();
  EXPECT_EQ(countof(requests, "\"parentID\""), 2) << requests;
  EXPECT_EQ(countof(requests, "cmd=42"), 4);
  EXPECT_GE(countof(requests, "cmd=9\n"), 4);

  const tuning local = tune(server.dir(), nullptr, 0, 0, 4);
  EXPECT_NE(local.log.find("Start tuning.\n"), std::string::npos) << local.log;
  ASSERT_EQ(countof(local.sets, "PARAMETERSET\n"), 4);
  EXPECT_EQ(remote.sets, local.sets);
  EXPECT_GE(remote.results, 1);
}

TEST(TuneDistributed, UnlimitedDynamicWorkersAreAnnounced) {
  loopserver server;
  server.start({"--password", PASSWORD});
  const tuning remote = tune(server.dir(), &server, 2, -1, 2);
  EXPECT_NE(remote.log.find("Start distributed tuning, using up to 2 permanent workers and "
                            "unlimited dynamic workers\n"),
            std::string::npos)
      << remote.log;
  EXPECT_EQ(countof(remote.sets, "PARAMETERSET\n"), 2) << remote.sets;
  EXPECT_EQ(countof(server.log(), "cmd=42"), 2);
}

// A server that refuses every worker job: the tuning gets no worker at all, says so once
// ("No nodes available" with the refusal's code, at most every 10 seconds) and ends at its time
// limit without a run.
TEST(TuneDistributed, NoWorkerAtAllIsReportedAsNoNodesAvailable) {
  loopserver server;
  server.script("POST /api/v1/cluster/jobs 409 always -- {\"message\": \"No capacity\"}\n");
  server.start({"--password", PASSWORD});
  std::string log;
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "LogToConsole", 0);
  ZLVsetlogcallbackfuncenv(env, logcapture, &log);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVsetintparam(env, "Threads", 1);
  ZLVsetintparam(env, "TuneOutput", 1);
  ZLVsetdblparam(env, "TuneTimeLimit", 3.0);
  ZLVsetstrparam(env, "WorkerPool", server.hostport().c_str());
  ZLVsetstrparam(env, "WorkerPassword", PASSWORD);
  ZLVsetintparam(env, "TuneJobs", 2);
  const std::string modelfile = server.dir() + "/ex.lp";
  std::ofstream(modelfile) << LPMODEL;
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env, modelfile.c_str(), &model), 0);
  // 409 is no capacity (10030), which counts as no worker; 502 to 504 would be network errors.
  EXPECT_EQ(ZLVtunemodel(model), 0) << ZLVgeterrormsg(env) << log;
  EXPECT_EQ(countof(log, "No nodes available (10030)\n"), 1) << log;
  EXPECT_EQ(countof(log, "Tune time limit reached"), 1) << log;
  EXPECT_GE(countof(server.log(), "> POST /api/v1/cluster/jobs"), 2);
  EXPECT_EQ(countof(server.log(), "cmd=42"), 0);
  std::remove(modelfile.c_str());
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
