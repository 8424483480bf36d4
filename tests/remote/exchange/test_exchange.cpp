// The distributed MIP exchange with workers on the loopback server: a knapsack MIP copied onto
// worker environments and stopped with open nodes hands nodes from one worker's search to
// another's (open counts follow, the two searches together reach the optimum found by
// enumeration), cuts travel from one worker to another and are valid for every feasible point,
// job statistics, pseudocosts, submitted solutions and open counts below a bound are those of the
// worker's search (checked against the same search run locally); a worker stopped at a soft limit
// continues its search in the next optimize call. Replies of the wrong shape give 10022 and
// write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/copy/copy.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/nodexchange.h"
#include "model/model.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "remote/rmtexchange.h"
#include "remote/serve/serve.h"
#include "rest/loopserver.h"
#include "runtime/memory.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

using zelvonserver::workerarg;

constexpr const char *PASSWORD = "exchange-pw";

// min -sum p_j x_j  s.t.  two knapsack rows sum w_ij x_j <= c_i, x binary. The coefficients come
// from a fixed generator; the optimum and an optimal point are found by enumeration.
struct knapsack {
  int n = 0;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::vector<double> cap;
  double best = 1e100;
  std::vector<double> xbest;

  bool feasible(uint32_t mask) const {
    for (size_t i = 0; i < rows.size(); ++i) {
      double lhs = 0;
      for (int j = 0; j < n; ++j) lhs += (mask >> j & 1) != 0 ? rows[i][j] : 0.0;
      if (lhs > cap[i] + 1e-9) return false;
    }
    return true;
  }
  double value(uint32_t mask) const {
    double v = 0;
    for (int j = 0; j < n; ++j) v += (mask >> j & 1) != 0 ? obj[j] : 0.0;
    return v;
  }
  std::vector<double> point(uint32_t mask) const {
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = (mask >> j & 1) != 0 ? 1.0 : 0.0;
    return x;
  }
};

knapsack makeknapsack(int n) {
  knapsack k;
  k.n = n;
  uint32_t state = 12345;
  auto next = [&state](int lo, int hi) {
    state = state * 1103515245u + 12345u;
    return lo + static_cast<int>((state >> 16) % static_cast<uint32_t>(hi - lo + 1));
  };
  k.rows.assign(2, std::vector<double>(n));
  for (int j = 0; j < n; ++j) {
    k.rows[0][j] = next(10, 60);
    k.rows[1][j] = next(10, 60);
    k.obj.push_back(-(0.5 * (k.rows[0][j] + k.rows[1][j]) + next(0, 15)));
  }
  for (const auto &r : k.rows) {
    double sum = 0;
    for (double w : r) sum += w;
    k.cap.push_back(std::floor(0.45 * sum));
  }
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (k.feasible(mask) && k.value(mask) < k.best) {
      k.best = k.value(mask);
      k.xbest = k.point(mask);
    }
  }
  return k;
}

ZLVmodel *buildknapsack(ZLVenv *env, const knapsack &k) {
  ZLVmodel *m = nullptr;
  std::vector<double> lb(k.n, 0.0), ub(k.n, 1.0);
  std::vector<char> vtype(k.n, 'B');
  std::vector<double> obj = k.obj;
  if (ZLVnewmodel(env, &m, "knap", k.n, obj.data(), lb.data(), ub.data(), vtype.data(),
                  nullptr) != 0) {
    return nullptr;
  }
  std::vector<int> ind(k.n);
  for (int j = 0; j < k.n; ++j) ind[j] = j;
  int rc = 0;
  for (size_t i = 0; rc == 0 && i < k.rows.size(); ++i) {
    std::vector<double> row = k.rows[i];
    rc = ZLVaddconstr(m, k.n, ind.data(), row.data(), '<', k.cap[i], nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(m);
  if (rc != 0) {
    ZLVfreemodel(m);
    return nullptr;
  }
  return m;
}

double dblattr(ZLVmodel *m, const char *name) {
  double v = -12345.0;
  EXPECT_EQ(ZLVgetdblattr(m, name, &v), 0) << name << ": " << ZLVgeterrormsg(ZLVgetenv(m));
  return v;
}
int intattr(ZLVmodel *m, const char *name) {
  int v = -12345;
  EXPECT_EQ(ZLVgetintattr(m, name, &v), 0) << name << ": " << ZLVgeterrormsg(ZLVgetenv(m));
  return v;
}

// The search settings of every worker here: one thread, no presolve (the worker's search runs on
// the model's own columns), no heuristics, no cuts unless asked.
void searchsettings(ZLVenv *e, double nodelimit, int cuts, int presolve = 0) {
  EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", cuts), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Symmetry", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "NodeLimit", nodelimit), 0);
}

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override { k_ = makeknapsack(16); }
  void TearDown() override {
    for (ZLVmodel *m : models_) ZLVfreemodel(m);
    for (ZLVenv *e : envs_) ZLVfreeenv(e);
    server_.stop();
  }

  void start(const std::string &script = "") {
    if (!script.empty()) server_.script(script);
    server_.start({"--password", PASSWORD});
    ASSERT_EQ(ZLVemptyenv(&local_), 0);
    envs_.push_back(local_);
    ASSERT_EQ(ZLVsetintparam(local_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(local_), 0);
  }

  // A worker environment connected to the loopback server.
  ZLVenv *worker() {
    ZLVenv *e = nullptr;
    EXPECT_EQ(ZLVemptyenv(&e), 0);
    envs_.push_back(e);
    EXPECT_EQ(ZLVsetintparam(e, "OutputFlag", 0), 0);
    EXPECT_EQ(ZLVsetstrparam(e, "ComputeServer", server_.hostport().c_str()), 0);
    EXPECT_EQ(ZLVsetstrparam(e, "ServerPassword", PASSWORD), 0);
    EXPECT_EQ(ZLVstartenv(e), 0) << ZLVgeterrormsg(e) << "\n" << server_.log();
    return e;
  }

  ZLVmodel *keep(ZLVmodel *m) {
    if (m != nullptr) models_.push_back(m);
    return m;
  }

  // A job model: the knapsack built locally, copied onto the worker, and solved there up to the
  // node limit (no solve with a negative limit).
  ZLVmodel *job(ZLVenv *w, double nodelimit, int cuts = 0, int presolve = 0) {
    ZLVmodel *source = keep(buildknapsack(local_, k_));
    EXPECT_NE(source, nullptr);
    ZLVmodel *J = nullptr;
    EXPECT_EQ(dercopy(source, w, &J), 0) << ZLVgeterrormsg(local_);
    keep(J);
    if (J == nullptr) return nullptr;
    EXPECT_GT(J->remotenum, 0);
    searchsettings(ZLVgetenv(J), std::max(nodelimit, 0.0), cuts, presolve);
    if (nodelimit >= 0) {
      EXPECT_EQ(ZLVoptimize(J), 0) << ZLVgeterrormsg(ZLVgetenv(J));
    }
    return J;
  }

  // The same search run locally, with a local job model whose parent is the local worker.
  ZLVmodel *localjob(double nodelimit, ZLVmodel **workerout, int presolve = 0) {
    ZLVmodel *w = keep(buildknapsack(local_, k_));
    searchsettings(ZLVgetenv(w), nodelimit, 0, presolve);
    EXPECT_EQ(ZLVoptimize(w), 0);
    ZLVmodel *J = keep(buildknapsack(local_, k_));
    J->parentmodel = w;
    EXPECT_EQ(mdlnewmipinfo(J), 0);
    *workerout = w;
    return J;
  }

  knapsack k_;
  loopserver server_;
  ZLVenv *local_ = nullptr;
  std::vector<ZLVenv *> envs_;
  std::vector<ZLVmodel *> models_;
};

// Open nodes move from one worker's search to another's: the exporter hands over its best
// nodes, the importer (its own tree discarded) queues them, both open counts follow, and resumed,
// the two searches cover the exporter's tree between them and reach the optimum.
TEST_F(Exchange, NodesMoveBetweenWorkers) {
  start();
  ZLVmodel *a = job(worker(), 6);
  ZLVmodel *b = job(worker(), 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(intattr(a, "Status"), ZLV_NODE_LIMIT);
  const double opena = dblattr(a, "OpenNodeCount");
  ASSERT_GE(opena, 3);

  int32_t count = 3;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0;
  ASSERT_EQ(nodeexport(a, &count, &size, &buf, &bound), 0) << ZLVgeterrormsg(ZLVgetenv(a));
  ASSERT_EQ(count, 3);
  ASSERT_NE(buf, nullptr);
  EXPECT_GT(size, 0u);
  EXPECT_GT(bound, -1e100);
  EXPECT_EQ(dblattr(a, "OpenNodeCount"), opena - 3);
  EXPECT_EQ(dblattr(a, "TOpen"), opena - 3);

  ASSERT_EQ(nodediscard(b), 0) << ZLVgeterrormsg(ZLVgetenv(b));
  EXPECT_EQ(dblattr(b, "OpenNodeCount"), 0);
  int64_t below = -1;
  ASSERT_EQ(nodeparentopencount(b, &below, 1e100), 0);
  EXPECT_EQ(below, 0);
  ASSERT_EQ(nodeimport(b, size, buf), 0) << ZLVgeterrormsg(ZLVgetenv(b));
  envfree(ZLVgetenv(a), buf);
  const double openb = dblattr(b, "OpenNodeCount");
  EXPECT_GE(openb, 1);
  EXPECT_LE(openb, 3);
  ASSERT_EQ(nodeparentopencount(b, &below, 1e100), 0);
  EXPECT_EQ(below, static_cast<int64_t>(openb));

  double found = 1e100;
  double nodes[2] = {};
  int i = 0;
  for (ZLVmodel *m : {a, b}) {
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 1e100), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    nodes[i++] = dblattr(m, "NodeCount");
    if (intattr(m, "SolCount") == 0) continue;
    const double obj = dblattr(m, "ObjVal");
    EXPECT_GE(obj, k_.best - 1e-6);
    found = std::min(found, obj);
  }
  EXPECT_NEAR(found, k_.best, 1e-6);
  // The importer explored the imported subtrees: its count grew past the two nodes of its own
  // first run.
  EXPECT_GT(nodes[1], 2);
}

// Asking for more nodes than are open gives what there is; then an empty queue gives nothing.
TEST_F(Exchange, ExportTakesWhatThereIs) {
  start();
  ZLVmodel *a = job(worker(), 4);
  ASSERT_NE(a, nullptr);
  const double open = dblattr(a, "OpenNodeCount");
  ASSERT_GT(open, 0);
  int32_t count = static_cast<int32_t>(open) + 5;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0;
  ASSERT_EQ(nodeexport(a, &count, &size, &buf, &bound), 0);
  EXPECT_EQ(count, static_cast<int32_t>(open));
  envfree(ZLVgetenv(a), buf);
  count = 5;
  buf = nullptr;
  ASSERT_EQ(nodeexport(a, &count, &size, &buf, &bound), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(bound, -1e100);
}

// A damaged node buffer is refused whole by the worker: nothing enters its queue.
TEST_F(Exchange, DamagedNodeBufferIsRefused) {
  start();
  ZLVmodel *a = job(worker(), 6);
  ZLVmodel *b = job(worker(), 2);
  int32_t count = 2;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0;
  ASSERT_EQ(nodeexport(a, &count, &size, &buf, &bound), 0);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(nodediscard(b), 0);
  std::vector<unsigned char> bytes(buf, buf + size);
  envfree(ZLVgetenv(a), buf);
  // The second record claims to run past the end of the buffer.
  uint64_t first = 0;
  std::memcpy(&first, bytes.data(), sizeof first);
  const uint64_t longer = size - first + 8;
  std::memcpy(bytes.data() + first, &longer, sizeof longer);
  EXPECT_EQ(nodeimport(b, bytes.size(), bytes.data()), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(std::string(ZLVgeterrormsg(ZLVgetenv(b))).find("Node import buffer"),
            std::string::npos);
  EXPECT_EQ(dblattr(b, "OpenNodeCount"), 0);
}

// The open count below a value is the local search's: the same search run locally and on a
// worker gives the same counts at every level, none below -1e100 and all below 1e100.
TEST_F(Exchange, OpenCountBelowMatchesLocalSearch) {
  start();
  ZLVmodel *J = job(worker(), 8);
  ASSERT_NE(J, nullptr);
  ZLVmodel *w = nullptr;
  ZLVmodel *L = localjob(8, &w);
  ASSERT_EQ(dblattr(J, "NodeCount"), dblattr(w, "NodeCount"));
  const double open = dblattr(J, "OpenNodeCount");
  ASSERT_GT(open, 1);
  double lo = 0.0;
  ASSERT_EQ(nodejobstats(L, nodejobstatsout{.openbound = &lo}), 0);
  for (double x : {-1e100, lo, lo + 0.5 * (k_.best - lo), k_.best, 0.0, 1e100}) {
    int64_t remote = -1, local = -2;
    ASSERT_EQ(nodeparentopencount(J, &remote, x), 0) << x;
    ASSERT_EQ(nodeparentopencount(L, &local, x), 0) << x;
    EXPECT_EQ(remote, local) << x;
  }
  int64_t all = -1;
  ASSERT_EQ(nodeparentopencount(J, &all, 1e100), 0);
  EXPECT_EQ(all, static_cast<int64_t>(open));
  int64_t none = -1;
  ASSERT_EQ(nodeparentopencount(J, &none, -1e100), 0);
  EXPECT_EQ(none, 0);
}

// Statistics read from a worker are its search's (column count, bound of its queue, node
// counts); timers written to it read back; its explored count carries on from the value set.
TEST_F(Exchange, JobStatisticsReadAndWritten) {
  start();
  ZLVmodel *J = job(worker(), 5);
  ASSERT_NE(J, nullptr);
  ZLVmodel *w = nullptr;
  ZLVmodel *L = localjob(5, &w);
  int32_t ncols = 0, varbranch = -7, cuts = -7;
  double objbound = 0, objboundc = 0, openbound = 0, nodes = 0, topen = 0, restart = 0;
  double timers[NODEJOB_TIMERS];
  std::fill(timers, timers + NODEJOB_TIMERS, -1.0);
  nodejobstatsout out;
  out.ncols = &ncols;
  out.objbound = &objbound;
  out.objboundc = &objboundc;
  out.openbound = &openbound;
  out.nodecount = &nodes;
  out.topen = &topen;
  out.restartnodes = &restart;
  out.varbranch = &varbranch;
  out.activecuts = &cuts;
  out.timers = timers;
  ASSERT_EQ(nodejobstats(J, out), 0) << ZLVgeterrormsg(ZLVgetenv(J));
  EXPECT_EQ(ncols, k_.n);
  EXPECT_EQ(nodes, dblattr(w, "NodeCount"));
  EXPECT_EQ(topen, dblattr(w, "TOpen"));
  EXPECT_EQ(restart, -1.0);
  EXPECT_EQ(cuts, 0);
  EXPECT_LE(openbound, k_.best + 1e-9);
  double localopen = 0;
  ASSERT_EQ(nodejobstats(L, nodejobstatsout{.openbound = &localopen}), 0);
  EXPECT_EQ(openbound, localopen);

  double set[NODEJOB_TIMERS];
  for (int k = 0; k < NODEJOB_TIMERS; ++k) set[k] = 1000.0 * (k + 1) + 0.25;
  ASSERT_EQ(nodejobsetstats(J, set, 1000.0, -1.0, 5000.0), 0) << ZLVgeterrormsg(ZLVgetenv(J));
  ASSERT_EQ(nodejobstats(J, nodejobstatsout{.timers = timers}), 0);
  for (int k = 0; k < NODEJOB_TIMERS; ++k) EXPECT_EQ(timers[k], set[k]) << k;
  // No timers leave them.
  ASSERT_EQ(nodejobsetstats(J, nullptr, 1000.0, -1.0, 5000.0), 0);
  ASSERT_EQ(nodejobstats(J, nodejobstatsout{.timers = timers}), 0);
  EXPECT_EQ(timers[3], set[3]);
  // The search goes on counting from the explored count set.
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(J), "NodeLimit", 1e100), 0);
  ASSERT_EQ(ZLVoptimize(J), 0);
  EXPECT_GT(dblattr(J, "NodeCount"), 1000.0);
  EXPECT_GE(dblattr(J, "IterCount"), 5000.0);
  EXPECT_NEAR(dblattr(J, "ObjVal"), k_.best, 1e-6);
}

// Pseudocosts read from one worker and written, changed, into another read back as written; a
// column count that is not the worker's is refused and changes nothing.
TEST_F(Exchange, PseudocostsRoundTrip) {
  start();
  ZLVmodel *a = job(worker(), 6);
  ZLVmodel *b = job(worker(), 1);
  int32_t n = 0, reliab = 0, limit = 0;
  double sbiters = 0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  ASSERT_EQ(brpcexport(a, &n, &reliab, &limit, &sbiters, &counts, &sums), 0)
      << ZLVgeterrormsg(ZLVgetenv(a));
  ASSERT_EQ(n, k_.n);
  std::vector<int32_t> c(counts, counts + 2 * n);
  std::vector<double> s(sums, sums + 2 * n);
  envfree(ZLVgetenv(a), counts);
  envfree(ZLVgetenv(a), sums);
  for (int k = 0; k < 2 * n; ++k) {
    c[k] += k + 1;
    s[k] = 0.5 * k + 1.0;
  }
  ASSERT_EQ(brpcimport(b, n, 4, 12, c.data(), s.data(), 321.0), 0) << ZLVgeterrormsg(ZLVgetenv(b));
  EXPECT_EQ(brpcimport(b, n - 1, 9, 9, c.data(), s.data(), 1.0), ZLV_ERROR_DATA_NOT_AVAILABLE);
  int32_t n2 = 0, reliab2 = 0, limit2 = 0;
  double sbiters2 = 0;
  ASSERT_EQ(brpcexport(b, &n2, &reliab2, &limit2, &sbiters2, &counts, &sums), 0);
  EXPECT_EQ(n2, n);
  EXPECT_EQ(reliab2, 4);
  EXPECT_EQ(limit2, 12);
  EXPECT_EQ(sbiters2, 321.0);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 2 * n), c);
  EXPECT_EQ(std::vector<double>(sums, sums + 2 * n), s);
  envfree(ZLVgetenv(b), counts);
  envfree(ZLVgetenv(b), sums);
}

// A solution submitted to a worker becomes its incumbent; a point that violates a row is
// refused, and so is a vector of another length.
TEST_F(Exchange, SubmittedSolutionBecomesIncumbent) {
  start();
  ZLVmodel *J = job(worker(), 1);
  ASSERT_NE(J, nullptr);
  std::vector<double> ones(k_.n, 1.0);
  EXPECT_EQ(solsubmitjob(J, ones.data()), ZLV_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(solsubmitjob(J, k_.xbest.data()), 0) << ZLVgeterrormsg(ZLVgetenv(J));
  // No node more: the result is the incumbent the worker now holds.
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(J), "NodeLimit", 0), 0);
  ASSERT_EQ(ZLVoptimize(J), 0);
  ASSERT_GE(intattr(J, "SolCount"), 1);
  EXPECT_NEAR(dblattr(J, "ObjVal"), k_.best, 1e-9);
  double obj = 0;
  ASSERT_EQ(nodejobstats(J, nodejobstatsout{.objval = &obj}), 0);
  EXPECT_NEAR(obj, k_.best, 1e-9);
  // A stub of fewer columns sends a shorter vector, which the worker refuses.
  const int32_t cols = J->data->numvars;
  J->data->numvars = cols - 1;
  EXPECT_EQ(solsubmitjob(J, k_.xbest.data()), ZLV_ERROR_INVALID_ARGUMENT);
  J->data->numvars = cols;
}

// Cuts exported from one worker's pool are rows valid for every feasible point of the model;
// imported into another worker, they come back from that worker's pool after its root. Cuts of
// another model (another origin) are refused.
TEST_F(Exchange, CutsRoundTrip) {
  start();
  ZLVmodel *a = job(worker(), 1, 2);
  ZLVmodel *b = job(worker(), -1);
  int32_t n = 0;
  int32_t *beg = nullptr, *ind = nullptr, *type = nullptr, *rank = nullptr;
  double *val = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  cutorigin origin;
  ASSERT_EQ(cutpoolexport(local_, a, nullptr, 0, &n, &beg, &ind, &val, &sense, &rhs, &type,
                          &rank, &origin),
            0)
      << ZLVgeterrormsg(ZLVgetenv(a));
  ASSERT_GT(n, 0);
  EXPECT_EQ(origin.ncols, k_.n);
  // Every cut holds at every feasible point.
  for (uint32_t mask = 0; mask < (1u << k_.n); ++mask) {
    if (!k_.feasible(mask)) continue;
    for (int32_t i = 0; i < n; ++i) {
      double lhs = 0;
      for (int32_t e = beg[i]; e < beg[i + 1]; ++e) lhs += (mask >> ind[e] & 1) != 0 ? val[e] : 0;
      const double tol = 1e-6 * (1 + std::fabs(rhs[i]));
      if (sense[i] == '<') {
        ASSERT_LE(lhs, rhs[i] + tol) << "cut " << i;
      }
      if (sense[i] == '>') {
        ASSERT_GE(lhs, rhs[i] - tol) << "cut " << i;
      }
    }
  }
  cutorigin other = origin;
  other.fingerprint ^= 1u;
  EXPECT_EQ(cutpoolimport(b, n, beg, ind, val, sense, rhs, type, rank, 0, &other),
            ZLV_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(cutpoolimport(b, n, beg, ind, val, sense, rhs, type, rank, 0, &origin), 0)
      << ZLVgeterrormsg(ZLVgetenv(b));
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(b), "NodeLimit", 1), 0);
  ASSERT_EQ(ZLVoptimize(b), 0);
  int32_t n2 = 0;
  int32_t *beg2 = nullptr, *ind2 = nullptr, *type2 = nullptr;
  double *val2 = nullptr, *rhs2 = nullptr;
  char *sense2 = nullptr;
  ASSERT_EQ(cutpoolexport(local_, b, nullptr, 0, &n2, &beg2, &ind2, &val2, &sense2, &rhs2,
                          &type2, nullptr, nullptr),
            0)
      << ZLVgeterrormsg(ZLVgetenv(b));
  // Each imported row is in the second pool (rows compared as sorted (column, value) lists).
  auto rowof = [](const int32_t *bg, const int32_t *ix, const double *vl, const char *sn,
                  const double *rh, int32_t i) {
    std::vector<std::pair<int32_t, double>> r;
    for (int32_t e = bg[i]; e < bg[i + 1]; ++e) r.emplace_back(ix[e], vl[e]);
    std::sort(r.begin(), r.end());
    r.emplace_back(-1, rh[i]);
    r.emplace_back(-2, sn[i]);
    return r;
  };
  auto near = [](const std::vector<std::pair<int32_t, double>> &x,
                 const std::vector<std::pair<int32_t, double>> &y) {
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k) {
      if (x[k].first != y[k].first) return false;
      if (std::fabs(x[k].second - y[k].second) > 1e-9 * (1 + std::fabs(x[k].second))) return false;
    }
    return true;
  };
  int32_t met = 0;
  for (int32_t i = 0; i < n; ++i) {
    const auto want = rowof(beg, ind, val, sense, rhs, i);
    for (int32_t j = 0; j < n2; ++j) {
      if (near(want, rowof(beg2, ind2, val2, sense2, rhs2, j))) {
        ++met;
        break;
      }
    }
  }
  EXPECT_EQ(met, n);
  for (void *p : {static_cast<void *>(beg), static_cast<void *>(ind), static_cast<void *>(val),
                  static_cast<void *>(sense), static_cast<void *>(rhs), static_cast<void *>(type),
                  static_cast<void *>(rank), static_cast<void *>(beg2), static_cast<void *>(ind2),
                  static_cast<void *>(val2), static_cast<void *>(sense2), static_cast<void *>(rhs2),
                  static_cast<void *>(type2)}) {
    envfree(local_, p);
  }
}

// The hand-over of the distributed phase: the model a worker's search works on comes down,
// goes up again as a new job model on another worker as a distributed worker (no presolve
// reductions), takes the first worker's cuts (their origin is that model) and, after its root,
// the first worker's open nodes; the two searches resumed reach the optimum.
TEST_F(Exchange, CutsFollowTheSearchModelToAnotherWorker) {
  start();
  for (int presolve : {0, 1}) {
    SCOPED_TRACE(presolve);
    ZLVmodel *a = job(worker(), 1, 2, presolve);
    int32_t n = 0;
    int32_t *beg = nullptr, *ind = nullptr, *type = nullptr, *rank = nullptr;
    double *val = nullptr, *rhs = nullptr;
    char *sense = nullptr;
    cutorigin origin;
    ASSERT_EQ(cutpoolexport(local_, a, nullptr, 0, &n, &beg, &ind, &val, &sense, &rhs, &type,
                            &rank, &origin),
              0)
        << ZLVgeterrormsg(ZLVgetenv(a));
    ZLVmodel *searched = nullptr;
    ASSERT_EQ(mdlcopylevel(a, local_, &searched, 2), 0) << ZLVgeterrormsg(ZLVgetenv(a));
    keep(searched);
    EXPECT_EQ(intattr(searched, "NumVars"), origin.ncols);
    ZLVmodel *b = nullptr;
    ASSERT_EQ(dercopy(searched, worker(), &b), 0);
    keep(b);
    EXPECT_EQ(cutpoolimport(b, n, beg, ind, val, sense, rhs, type, rank, 0, &origin), 0)
        << ZLVgeterrormsg(ZLVgetenv(b));
    searchsettings(ZLVgetenv(b), 1, 0, 1);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(b), "ZELV_PAR_DISTRIBUTED", 2), 0);
    ASSERT_EQ(ZLVoptimize(b), 0);
    // The first worker's open nodes move over.
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(a), "NodeLimit", 4), 0);
    ASSERT_EQ(ZLVoptimize(a), 0);
    int32_t count = 2;
    uint64_t size = 0;
    unsigned char *buf = nullptr;
    double bound = 0;
    ASSERT_EQ(nodeexport(a, &count, &size, &buf, &bound), 0);
    ASSERT_EQ(nodediscard(b), 0);
    ASSERT_EQ(nodeimport(b, size, buf), 0) << ZLVgeterrormsg(ZLVgetenv(b));
    envfree(ZLVgetenv(a), buf);
    double found = 1e100;
    for (ZLVmodel *m : {a, b}) {
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 1e100), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      if (intattr(m, "SolCount") > 0) found = std::min(found, dblattr(m, "ObjVal"));
    }
    EXPECT_NEAR(found, k_.best, 1e-6);
    for (void *p : {static_cast<void *>(beg), static_cast<void *>(ind), static_cast<void *>(val),
                    static_cast<void *>(sense), static_cast<void *>(rhs), static_cast<void *>(type),
                    static_cast<void *>(rank)}) {
      envfree(local_, p);
    }
  }
}

// The transform chain of a worker's search comes back rebuilt from its images: as long as the
// chain of the same search run locally, with transforms where it has them, and a presolved
// point uncrushed through each gives the same values. A search on the model's own columns has
// a slot without a transform.
TEST_F(Exchange, TransformChainComesBack) {
  start();
  for (int presolve : {0, 1}) {
    SCOPED_TRACE(presolve);
    ZLVmodel *J = job(worker(), 3, 0, presolve);
    int32_t count = -1;
    pretrans **chain = nullptr;
    ASSERT_EQ(nodetransformcopy(J, &count, &chain), 0) << ZLVgeterrormsg(ZLVgetenv(J));
    ASSERT_GE(count, 1);
    ZLVmodel *w = nullptr;
    ZLVmodel *L = localjob(3, &w, presolve);
    int32_t lcount = -1;
    pretrans **lchain = nullptr;
    ASSERT_EQ(nodetransformcopy(L, &lcount, &lchain), 0);
    ASSERT_EQ(count, lcount);
    int32_t images = 0;
    for (int32_t k = 0; k < count; ++k) {
      ASSERT_EQ(chain[k] == nullptr, lchain[k] == nullptr) << k;
      if (chain[k] == nullptr) continue;
      ++images;
      EXPECT_EQ(chain[k]->modelcols, lchain[k]->modelcols);
      ASSERT_EQ(chain[k]->precols, lchain[k]->precols);
      std::vector<double> xpre(std::max(chain[k]->precols, 1));
      for (size_t j = 0; j < xpre.size(); ++j) xpre[j] = (j % 3 == 0) ? 1.0 : 0.0;
      std::vector<double> got(chain[k]->modelcols, -7), want(chain[k]->modelcols, -8);
      ASSERT_EQ(preuncrushx(local_, chain[k], xpre.data(), got.data(), chain[k]->modelcols), 0);
      ASSERT_EQ(preuncrushx(local_, lchain[k], xpre.data(), want.data(), chain[k]->modelcols), 0);
      EXPECT_EQ(got, want);
    }
    if (presolve != 0) {
      EXPECT_GE(images, 1);
    }
    for (int32_t k = 0; k < count; ++k) pretransfree(ZLVgetenv(J), &chain[k]);
    for (int32_t k = 0; k < lcount; ++k) pretransfree(ZLVgetenv(L), &lchain[k]);
    envfree(ZLVgetenv(J), chain);
    envfree(ZLVgetenv(L), lchain);
  }
}

// The model a worker's search works on comes down as a local model with the worker's optimum.
TEST_F(Exchange, SearchModelComesDown) {
  start();
  ZLVmodel *J = job(worker(), 3);
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(mdlcopylevel(J, local_, &copy, 2), 0) << ZLVgeterrormsg(ZLVgetenv(J));
  keep(copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->remotenum, 0);
  EXPECT_EQ(intattr(copy, "NumVars"), k_.n);
  ASSERT_EQ(ZLVoptimize(copy), 0);
  EXPECT_NEAR(dblattr(copy, "ObjVal"), k_.best, 1e-6);
  ZLVmodel *none = nullptr;
  EXPECT_EQ(mdlcopylevel(J, local_, &none, 3), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(none, nullptr);
  // A local job model stands for its worker: every level is a model with the optimum.
  ZLVmodel *w = nullptr;
  ZLVmodel *L = localjob(3, &w);
  ZLVmodel *localpresolved = nullptr;
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    ZLVmodel *c = nullptr;
    ASSERT_EQ(mdlcopylevel(L, local_, &c, level), 0) << ZLVgeterrormsg(local_);
    keep(c);
    if (level == 1) localpresolved = c;
    EXPECT_EQ(intattr(c, "NumVars"), k_.n);
    ASSERT_EQ(ZLVoptimize(c), 0);
    EXPECT_NEAR(dblattr(c, "ObjVal"), k_.best, 1e-6);
  }
  // The presolved model of the worker's job comes down as the local job's does.
  ZLVmodel *presolved = nullptr;
  ASSERT_EQ(mdlcopylevel(J, local_, &presolved, 1), 0) << ZLVgeterrormsg(ZLVgetenv(J));
  keep(presolved);
  ASSERT_NE(presolved, nullptr);
  EXPECT_EQ(presolved->remotenum, 0);
  for (const char *count : {"NumVars", "NumConstrs", "NumNZs", "NumIntVars"}) {
    EXPECT_EQ(intattr(presolved, count), intattr(localpresolved, count)) << count;
  }
  ASSERT_EQ(ZLVoptimize(presolved), 0);
  EXPECT_NEAR(dblattr(presolved, "ObjVal"), k_.best, 1e-6);
}

// Level 1 of a remote model that was never optimized has no presolved model to give.
TEST_F(Exchange, PresolvedLevelOfAnUnsolvedModelIsNotAvailable) {
  start();
  ZLVmodel *J = job(worker(), -1);
  ZLVmodel *none = nullptr;
  EXPECT_EQ(mdlcopylevel(J, local_, &none, 1), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(none, nullptr);
}

// A distributed worker stopped at its soft work limit keeps its open nodes, and the next
// optimize call continues the same search: its node count carries on from the first call's and
// it reaches the optimum. Continued after its open nodes were discarded, it explores no node
// more (it does not start again from the root).
TEST_F(Exchange, SoftLimitStopsAndContinues) {
  start();
  ZLVmodel *whole = job(worker(), 1e100);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(intattr(whole, "Status"), ZLV_OPTIMAL);
  ASSERT_GT(dblattr(whole, "NodeCount"), 20);
  // A work limit that the root passes but the tree does not.
  const double work = dblattr(whole, "Work") * 1e9;
  ASSERT_GT(work, 0);
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "open nodes discarded" : "open nodes kept");
    ZLVmodel *J = job(worker(), -1);
    ZLVenv *e = ZLVgetenv(J);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISTRIBUTED", 2), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_VTIMESOFTLIMIT", 0.5 * work), 0);
    ASSERT_EQ(ZLVoptimize(J), 0);
    ASSERT_EQ(intattr(J, "Status"), ZLV_TIME_LIMIT);
    const double first = dblattr(J, "NodeCount");
    EXPECT_GT(first, 0);
    EXPECT_GT(dblattr(J, "OpenNodeCount"), 0);
    if (discard) {
      ASSERT_EQ(nodediscard(J), 0);
    }
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_VTIMESOFTLIMIT", 1e100), 0);
    ASSERT_EQ(ZLVoptimize(J), 0);
    EXPECT_NE(intattr(J, "Status"), ZLV_TIME_LIMIT);
    EXPECT_EQ(dblattr(J, "OpenNodeCount"), 0);
    if (discard) {
      EXPECT_EQ(dblattr(J, "NodeCount"), first);
    } else {
      EXPECT_EQ(intattr(J, "Status"), ZLV_OPTIMAL);
      EXPECT_NEAR(dblattr(J, "ObjVal"), k_.best, 1e-6);
      EXPECT_GT(dblattr(J, "NodeCount"), first);
    }
  }
}

// The node progress of a worker comes from the MIP progress its asynchronous optimize calls
// report: none before the first call, a valid node status after it, and a counter that never
// falls from one call to the next.
TEST_F(Exchange, WorkerProgressFromItsCalls) {
  start();
  ZLVmodel *J = job(worker(), -1);
  int32_t status = 7, depth = 7, intinf = 7;
  double obj = 7, counter = 7;
  rmtworkerprogress(J, &status, &obj, &depth, &intinf, &counter);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(counter, 0.0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(J), "NodeLimit", 30), 0);
  ASSERT_EQ(ZLVoptimizeasync(J), 0) << ZLVgeterrormsg(ZLVgetenv(J));
  ASSERT_EQ(ZLVsync(J), 0);
  rmtworkerprogress(J, &status, &obj, &depth, &intinf, &counter);
  ASSERT_GT(counter, 0.0);
  EXPECT_GE(status, 0);
  const double before = counter;
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(J), "NodeLimit", 1e100), 0);
  ASSERT_EQ(ZLVoptimizeasync(J), 0);
  ASSERT_EQ(ZLVsync(J), 0);
  rmtworkerprogress(J, &status, &obj, &depth, &intinf, &counter);
  EXPECT_GE(counter, before);
  EXPECT_NEAR(dblattr(J, "ObjVal"), k_.best, 1e-6);
  // A local model reports nothing.
  ZLVmodel *w = nullptr;
  ZLVmodel *L = localjob(2, &w);
  rmtworkerprogress(L, &status, &obj, &depth, &intinf, &counter);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(counter, 0.0);
}

// While a long remote call runs on the worker's environment, every exchange call is refused
// with 10017 and sends nothing.
TEST_F(Exchange, RefusedDuringALongCall) {
  start();
  ZLVmodel *J = job(worker(), 2);
  ASSERT_NE(J, nullptr);
  rmtasyncjob *record = rmtjobof(ZLVgetenv(J));
  ASSERT_NE(record, nullptr);
  const size_t logged = server_.log().size();
  record->inprogress.store(1);
  int32_t count = 1, n = 0, reliab = 0, limit = 0;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0, d = 0;
  int64_t open = 0;
  pretrans **chain = nullptr;
  int32_t *ia = nullptr, *ib = nullptr, *ic = nullptr;
  double *da = nullptr, *db = nullptr;
  char *ca = nullptr;
  cutorigin origin;
  const int32_t beg[2] = {0, 0};
  const double x[16] = {};
  const std::function<int()> calls[] = {
      [&] { return nodeexport(J, &count, &size, &buf, &bound); },
      [&] { return nodeimport(J, 8, reinterpret_cast<const unsigned char *>(x)); },
      [&] { return nodediscard(J); },
      [&] { return nodeparentopencount(J, &open, 0.0); },
      [&] { return nodetransformcopy(J, &n, &chain); },
      [&] { return nodejobstats(J, nodejobstatsout{.objval = &d}); },
      [&] { return nodejobsetstats(J, nullptr, 1, 1, 1); },
      [&] { return brpcexport(J, &n, &reliab, &limit, &d, &ia, &da); },
      [&] { return brpcimport(J, 0, 1, 1, nullptr, nullptr, 0.0); },
      [&] { return solsubmitjob(J, x); },
      [&] {
        return cutpoolexport(local_, J, nullptr, 0, &n, &ia, &ib, &da, &ca, &db, &ic, nullptr,
                             &origin);
      },
      [&] { return cutpoolimport(J, 1, beg, nullptr, nullptr, "<", x, nullptr, nullptr, 0, &origin); },
  };
  for (const auto &call : calls) EXPECT_EQ(call(), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  record->inprogress.store(0);
  const std::string after = server_.log().substr(logged);
  for (int r : {43, 44, 45, 47, 48, 49, 50, 51, 52, 53, 54, 57}) {
    EXPECT_EQ(after.find("cmd=" + std::to_string(r)), std::string::npos) << r;
  }
  EXPECT_EQ(nodeexport(J, &count, &size, &buf, &bound), 0);
  envfree(ZLVgetenv(J), buf);
}

// Replies of the wrong shape: each routine's proxy gives 10022 and writes nothing.
TEST_F(Exchange, MalformedRepliesWriteNothing) {
  auto iv = [](int32_t v) {
    workerarg a{1, 1, std::string(4, '\0')};
    std::memcpy(a.data.data(), &v, 4);
    return a;
  };
  auto dv = [](double v) {
    workerarg a{2, 1, std::string(8, '\0')};
    std::memcpy(a.data.data(), &v, 8);
    return a;
  };
  auto lv = [](int64_t v) {
    workerarg a{4, 1, std::string(8, '\0')};
    std::memcpy(a.data.data(), &v, 8);
    return a;
  };
  auto bytes = [](const std::string &s) { return workerarg{6, static_cast<int64_t>(s.size()), s}; };
  auto ints = [](std::vector<int32_t> v) {
    return workerarg{7, static_cast<int64_t>(v.size()),
                     std::string(reinterpret_cast<const char *>(v.data()), 4 * v.size())};
  };
  auto dbls = [](std::vector<double> v) {
    return workerarg{8, static_cast<int64_t>(v.size()),
                     std::string(reinterpret_cast<const char *>(v.data()), 8 * v.size())};
  };
  auto longs = [](std::vector<int64_t> v) {
    return workerarg{10, static_cast<int64_t>(v.size()),
                     std::string(reinterpret_cast<const char *>(v.data()), 8 * v.size())};
  };
  // One node record of 16 bytes: its size, then 8 bytes.
  std::string record(16, '\0');
  const uint64_t recsize = 16;
  std::memcpy(record.data(), &recsize, 8);

  ZLVmodel *J = nullptr;
  int32_t icount = 0;
  uint64_t size = 99;
  unsigned char *buf = nullptr;
  double bound = 5.5;
  int64_t open = 42;
  int32_t ncols = 42;
  double dval = 42.0;
  double timers[NODEJOB_TIMERS];
  std::fill(timers, timers + NODEJOB_TIMERS, -1.0);
  int32_t *iarr = nullptr, *iarr2 = nullptr, *iarr3 = nullptr, *iarr4 = nullptr;
  double *darr = nullptr, *darr2 = nullptr;
  char *carr = nullptr;
  pretrans **chain = nullptr;
  cutorigin origin{7, 7};
  int32_t r1 = 42, r2 = 42;
  const double x[2] = {0, 0};
  const int32_t cb[2] = {0, 1}, ci[1] = {0};
  const double cv[1] = {1}, cr[1] = {1};
  const char cs[1] = {'<'};
  const int32_t pc[2] = {0, 0};
  const double ps[2] = {0, 0};

  struct row {
    const char *what;
    int32_t routine;
    std::vector<workerarg> reply;
    std::function<int()> call;
    std::function<bool()> untouched;
  };
  auto exportuntouched = [&] {
    return icount == 0 && size == 99 && buf == nullptr && bound == 5.5;
  };
  auto exportcall = [&] {
    icount = 2;
    return rmtnodeexport(J, &icount, &size, &buf, &bound);
  };
  auto cutcall = [&] {
    return rmtcutpoolexport(ZLVgetenv(J), J, 0, &icount, &iarr, &iarr2, &darr, &carr, &darr2,
                            &iarr3, &iarr4, &origin);
  };
  auto cutuntouched = [&] {
    return icount == 0 && iarr == nullptr && darr == nullptr && carr == nullptr &&
           origin.ncols == 7;
  };
  const std::vector<workerarg> goodcut = {iv(0),          iv(1),         ints({0, 1}), ints({0}),
                                          dbls({1.0}),    bytes("<"),    dbls({2.0}),  ints({19}),
                                          ints({0}),      iv(4),         iv(99)};
  auto cutwith = [&](size_t slot, workerarg a) {
    std::vector<workerarg> r = goodcut;
    r[slot] = a;
    return r;
  };
  std::vector<workerarg> stats = {iv(0)};
  stats.push_back(iv(2));
  for (int k = 0; k < 6; ++k) stats.push_back(dv(1.0));
  stats.push_back(iv(0));
  for (int k = 0; k < 3; ++k) stats.push_back(dv(1.0));
  stats.push_back(iv(0));
  stats.push_back(dv(0));
  stats.push_back(lv(0));
  stats.push_back(bytes(std::string(8 * NODEJOB_TIMERS, '\0')));
  auto statswith = [&](size_t slot, workerarg a) {
    std::vector<workerarg> r = stats;
    r[slot] = a;
    return r;
  };
  auto statscall = [&] {
    nodejobstatsout out;
    out.ncols = &ncols;
    out.objval = &dval;
    out.timers = timers;
    return rmtnodejobstats(J, out);
  };
  auto statsuntouched = [&] { return ncols == 42 && dval == 42.0 && timers[0] == -1.0; };
  auto brcall = [&] { return rmtbrpcexport(J, &ncols, &r1, &r2, &dval, &iarr, &darr); };
  auto bruntouched = [&] {
    return ncols == 42 && r1 == 42 && r2 == 42 && dval == 42.0 && iarr == nullptr &&
           darr == nullptr;
  };
  auto nothing = [] { return true; };
  const row rows[] = {
      {"export: two nodes announced, one record sent", 43,
       {iv(0), iv(2), bytes(record), dv(1.0)}, exportcall, exportuntouched},
      {"export: more nodes than asked for", 43,
       {iv(0), iv(3), bytes(record + record + record), dv(1.0)}, exportcall, exportuntouched},
      {"export: record longer than the bytes", 43,
       {iv(0), iv(1), bytes(record.substr(0, 12)), dv(1.0)}, exportcall, exportuntouched},
      {"export: bound of the wrong type", 43, {iv(0), iv(1), bytes(record), iv(1)}, exportcall,
       exportuntouched},
      {"export: three values", 43, {iv(0), iv(1), bytes(record)}, exportcall, exportuntouched},
      {"import: result as a double", 44, {dv(0)},
       [&] { return rmtnodeimport(J, 16, reinterpret_cast<const unsigned char *>(record.data())); },
       nothing},
      {"discard: two values", 45, {iv(0), iv(0)}, [&] { return rmtnodediscard(J); }, nothing},
      {"cut export: row starts falling", 47, cutwith(2, ints({1, 0})), cutcall, cutuntouched},
      {"cut export: sense unknown", 47, cutwith(5, bytes("x")), cutcall, cutuntouched},
      {"cut export: ranks missing", 47, cutwith(8, ints({})), cutcall, cutuntouched},
      {"cut export: column outside the origin's", 47, cutwith(3, ints({4})), cutcall,
       cutuntouched},
      {"cut export: ten values", 47,
       std::vector<workerarg>(goodcut.begin(), goodcut.begin() + 10), cutcall, cutuntouched},
      {"statistics: fifteen values", 48, std::vector<workerarg>(stats.begin(), stats.end() - 1),
       statscall, statsuntouched},
      {"statistics: timer block one byte short", 48,
       statswith(15, bytes(std::string(8 * NODEJOB_TIMERS - 1, '\0'))), statscall,
       statsuntouched},
      {"statistics: column count as a double", 48, statswith(1, dv(2)), statscall,
       statsuntouched},
      {"set statistics: result as a double", 49, {dv(0)},
       [&] { return rmtnodejobsetstats(J, nullptr, 1, 1, 1); }, nothing},
      {"pseudocosts: odd counts", 50, {iv(0), iv(1), iv(2), dv(0), ints({1, 2, 3}), dbls({1, 2, 3})},
       brcall, bruntouched},
      {"pseudocosts: sums shorter than counts", 50,
       {iv(0), iv(1), iv(2), dv(0), ints({1, 2}), dbls({1})}, brcall, bruntouched},
      {"pseudocost import: no result", 51, {},
       [&] { return rmtbrpcimport(J, 1, 1, 1, pc, ps, 0.0); }, nothing},
      {"cut import: result as a double", 52, {dv(0)},
       [&] { return rmtcutpoolimport(J, 1, cb, ci, cv, cs, cr, nullptr, nullptr, 0, &origin); },
       nothing},
      {"solution: result as a double", 53, {dv(0)}, [&] { return rmtsolsubmitjob(J, x); },
       nothing},
      {"open count: not a whole number", 54, {iv(0), dv(1.5)},
       [&] { return rmtnodeparentopencount(J, &open, 0.0); }, [&] { return open == 42; }},
      {"open count: negative", 54, {iv(0), dv(-1)},
       [&] { return rmtnodeparentopencount(J, &open, 0.0); }, [&] { return open == 42; }},
      {"transforms: sizes beyond the bytes", 57, {iv(0), iv(1), longs({200}), bytes("abc")},
       [&] { return rmtnodetransformcopy(J, &icount, &chain); },
       [&] { return chain == nullptr; }},
      {"transforms: an image that does not rebuild", 57,
       {iv(0), iv(1), longs({3}), bytes("abc")},
       [&] { return rmtnodetransformcopy(J, &icount, &chain); },
       [&] { return chain == nullptr; }},
  };
  std::string script;
  for (const row &r : rows) {
    std::string reply;
    zelvonserver::workerencode(r.routine, r.reply, &reply);
    std::string hex;
    for (unsigned char ch : reply) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", ch);
      hex += b;
    }
    script += "PUT *cmd=" + std::to_string(r.routine) + " 200 hex=" + hex + "\n";
  }
  start(script);
  ZLVenv *w = worker();
  ASSERT_EQ(rmtnewstub(w, &J), 0);
  keep(J);
  J->remotenum = 1;
  J->data->numvars = 2;
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), ZLV_ERROR_NETWORK);
    EXPECT_TRUE(r.untouched());
    EXPECT_STRNE(ZLVgeterrormsg(w), "");
  }
  J->remotenum = 0;  // the server knows no such model
  J->data->numvars = 0;
}

}  // namespace
}  // namespace zelvon::test
