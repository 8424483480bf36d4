// SOS sets replaced by rows over new binary or integer columns: for each encoding, on SOS1 and
// SOS2 sets of 3 to 9 members with random bounds (with and without a convexity row), every
// support pattern of the members is feasible after the rewrite exactly when it was before. The
// patterns are checked by brute force over the new columns' integer values and a grid of member
// values. Then the choices of the automatic encoding and the limits on hand-worked sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prewmodel.h"
#include "presolve/sos/presos.h"

namespace zelvon::test {
namespace {

struct sosdef {
  int type = 1;
  std::vector<double> lb, ub;
  std::vector<char> types;
  bool conv = false;  // the members sum to 1 by an equality row
};

premodeldef model(const sosdef &s) {
  const size_t n = s.lb.size();
  premodeldef d = defmodel(std::vector<double>(n, 1.0), s.lb, s.ub, {}, {}, {}, s.types);
  if (s.conv) {
    d.rows = {std::vector<double>(n, 2.0)};
    d.senses = {'='};
    d.rhs = {2.0};
  }
  std::vector<int> mem(n);
  for (size_t k = 0; k < n; ++k) mem[k] = static_cast<int>(k);
  d.sos = {{s.type, mem}};
  return d;
}

struct rowview {
  std::vector<std::pair<int32_t, double>> entries;
  char sense;
  double rhs;
};

// Whether some point with exactly the support given (members outside it at 0) satisfies the
// rows over the members and the new columns.
class patterncheck {
 public:
  patterncheck(const prewmodel *w, int32_t n) : n_(n) {
    for (int32_t i = 0; i < w->nrows; ++i) {
      if (w->rowcnt[i] < 0) continue;
      rowview r{{}, w->sense[i], w->rhs[i]};
      for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        if (e->col >= 0) r.entries.emplace_back(e->col, e->coef);
      }
      rows_.push_back(r);
    }
    for (int32_t j = n; j < w->ncols; ++j) {
      lo_.push_back(w->lb[j]);
      hi_.push_back(w->ub[j]);
    }
    for (int32_t j = 0; j < n; ++j) {
      lb_.push_back(w->lb[j]);
      ub_.push_back(w->ub[j]);
      integer_.push_back(w->coltype[j] != 'C');
    }
    x_.assign(static_cast<size_t>(w->ncols), 0.0);
  }
  int32_t newcols() const { return static_cast<int32_t>(lo_.size()); }

  bool feasible(const std::vector<int32_t> &support, bool conv) {
    std::vector<std::vector<double>> choices;
    for (int32_t k : support) {
      std::vector<double> c;
      if (conv) {
        for (double v : {1.0, 0.5, 0.25, 0.75, 0.001, 0.999, 0.2, 0.3, 1.0 / 3.0}) c.push_back(v);
      } else {
        for (double v :
             {lb_[k], ub_[k], 0.5 * lb_[k], 0.5 * ub_[k], 1e-3 * lb_[k], 1e-3 * ub_[k]}) {
          c.push_back(v);
        }
      }
      std::vector<double> keep;
      for (double v : c) {
        if (integer_[k] && v != std::round(v)) continue;
        if (v != 0.0 && v >= lb_[k] - 1e-12 && v <= ub_[k] + 1e-12) keep.push_back(v);
      }
      if (keep.empty()) return false;
      choices.push_back(keep);
    }
    for (int32_t j = 0; j < n_; ++j) {
      if (std::find(support.begin(), support.end(), j) == support.end() &&
          !(lb_[j] <= 0.0 && ub_[j] >= 0.0)) {
        return false;
      }
    }
    std::vector<size_t> pick(support.size(), 0);
    for (;;) {
      double sum = 0.0;
      for (size_t q = 0; q < support.size(); ++q) {
        x_[support[q]] = choices[q][pick[q]];
        sum += x_[support[q]];
      }
      if (!conv || std::fabs(sum - 1.0) <= 1e-9) {
        if (overnew(0)) {
          clear(support);
          return true;
        }
      }
      size_t q = 0;
      while (q < pick.size() && ++pick[q] == choices[q].size()) pick[q++] = 0;
      if (q == pick.size()) break;
    }
    clear(support);
    return false;
  }

 private:
  void clear(const std::vector<int32_t> &support) {
    for (int32_t k : support) x_[k] = 0.0;
  }
  bool rowsok() const {
    for (const rowview &r : rows_) {
      double a = 0.0;
      for (auto [j, v] : r.entries) a += v * x_[j];
      if (r.sense == '=' ? std::fabs(a - r.rhs) > 1e-9 : a > r.rhs + 1e-9) return false;
    }
    return true;
  }
  // Every integer value of the new columns from column k on.
  bool overnew(size_t k) {
    if (k == lo_.size()) return rowsok();
    const int32_t j = n_ + static_cast<int32_t>(k);
    for (double v = lo_[k]; v <= hi_[k]; v += 1.0) {
      x_[j] = v;
      if (overnew(k + 1)) return true;
    }
    x_[j] = 0.0;
    return false;
  }

  int32_t n_;
  std::vector<rowview> rows_;
  std::vector<double> lo_, hi_, lb_, ub_, x_;
  std::vector<bool> integer_;
};

// The SOS condition with member bounds: every member of the support can be nonzero, every other
// one zero, and with a convexity row positive values summing to 1 exist.
bool originalfeasible(const sosdef &s, const std::vector<int32_t> &support) {
  const int32_t n = static_cast<int32_t>(s.lb.size());
  if (s.type == 1 && support.size() > 1) return false;
  if (s.type == 2 && (support.size() > 2 || (support.size() == 2 && support[1] != support[0] + 1)))
    return false;
  for (int32_t j = 0; j < n; ++j) {
    const bool in = std::find(support.begin(), support.end(), j) != support.end();
    if (in && s.lb[j] == 0.0 && s.ub[j] == 0.0) return false;
    if (!in && !(s.lb[j] <= 0.0 && s.ub[j] >= 0.0)) return false;
  }
  if (s.conv) {
    if (support.empty()) return false;
    double most = 0.0;
    for (int32_t k : support) {
      // A binary member is 1 when nonzero, which leaves nothing for the others.
      if (s.types[k] != 'C' && support.size() > 1) return false;
      if (s.ub[k] <= 0.0) return false;
      most += s.ub[k];
    }
    if (most < 1.0) return false;
  }
  return true;
}

// Supports of up to three members, in increasing order.
std::vector<std::vector<int32_t>> supports(int32_t n) {
  std::vector<std::vector<int32_t>> out = {{}};
  for (int32_t a = 0; a < n; ++a) {
    out.push_back({a});
    for (int32_t b = a + 1; b < n; ++b) {
      out.push_back({a, b});
      for (int32_t c = b + 1; c < n; ++c) out.push_back({a, b, c});
    }
  }
  return out;
}

struct encrun {
  bool replaced = false;
  int32_t newcols = 0, newrows = 0;
};

encrun encode(const sosdef &s, int encoding, const std::string &trace) {
  SCOPED_TRACE(trace);
  const premodeldef d = model(s);
  const char *param = s.type == 1 ? "PreSOS1Encoding" : "PreSOS2Encoding";
  changedwork cw(d, workform::lists, true, {{param, encoding}});
  prewmodel *w = cw.w();
  encrun out;
  if (w == nullptr) return out;
  const int32_t n = w->ncols, m = w->nrows;
  EXPECT_EQ(presosbigmenc(cw.env(), w, 0, cw.work()), 0);
  out.replaced = w->sostype[0] == 0;
  out.newcols = w->ncols - n;
  out.newrows = w->nrows - m;
  EXPECT_EQ(wcheck(w), "");
  if (!out.replaced) {
    EXPECT_EQ(out.newcols, 0);
    EXPECT_EQ(out.newrows, 0);
    return out;
  }
  patterncheck pc(w, n);
  for (const std::vector<int32_t> &sup : supports(n)) {
    std::string name = "support {";
    for (int32_t k : sup) name += " " + std::to_string(k);
    EXPECT_EQ(pc.feasible(sup, s.conv), originalfeasible(s, sup)) << name << " }";
  }
  return out;
}

TEST(PreSosBigMEnc, EveryEncodingKeepsTheFeasibleMemberPatterns) {
  std::mt19937 rng(60613);
  std::uniform_int_distribution<int> size(3, 9), lo(-3, 0), hi(0, 4), pos(1, 4), coin(0, 1);
  int fired[2][5] = {};
  for (int trial = 0; trial < 48; ++trial) {
    sosdef s;
    s.type = 1 + trial % 2;
    const int encoding = (trial / 2) % 4;
    const bool nonneg = (trial / 8) % 2 == 0;
    s.conv = nonneg && (trial / 16) % 2 == 0;
    // Binary searches grow with n; the wide forms stay below 8 members.
    int32_t n = size(rng);
    if (encoding <= 1) n = std::min(n, 7);
    for (int32_t k = 0; k < n; ++k) {
      const double l = nonneg ? 0.0 : lo(rng);
      double u = nonneg ? pos(rng) : hi(rng);
      if (l == 0.0 && u == 0.0) u = 1.0;
      s.lb.push_back(l);
      s.ub.push_back(u);
      s.types.push_back(nonneg && l == 0.0 && u == 1.0 && coin(rng) == 1 ? 'B' : 'C');
    }
    const std::string trace = "trial " + std::to_string(trial) + " type " + std::to_string(s.type) +
                              " encoding " + std::to_string(encoding) + " n " + std::to_string(n) +
                              (s.conv ? " with convexity row" : "");
    const encrun r = encode(s, encoding, trace);
    if (r.replaced) ++fired[s.type - 1][encoding];
  }
  for (int t = 0; t < 2; ++t) {
    for (int e = 0; e < 4; ++e) EXPECT_GT(fired[t][e], 0) << "type " << t + 1 << " encoding " << e;
  }
}

TEST(PreSosBigMEnc, SetSizesAndLimitsDecideTheForm) {
  // An SOS1 pair of a binary and a member in [0, 5000]: above 1000, within the 1e6 of a clean
  // pair; not with NumericFocus 1.
  sosdef pair{1, {0, 0}, {1, 5000}, {'B', 'C'}, false};
  EXPECT_TRUE(encode(pair, -1, "pair").replaced);
  {
    premodeldef d = model(pair);
    changedwork cw(d, workform::lists, true, {{"NumericFocus", 1}});
    ASSERT_EQ(presosbigmenc(cw.env(), cw.w(), 0, cw.work()), 0);
    EXPECT_EQ(cw.w()->sostype[0], 1);
  }
  // An SOS2 of three members takes the incremental form: two binaries, one chain row.
  const encrun three = encode({2, {0, 0, 0}, {2, 2, 2}, {'C', 'C', 'C'}, false}, -1, "three");
  EXPECT_TRUE(three.replaced);
  EXPECT_EQ(three.newcols, 2);
  EXPECT_EQ(three.newrows, 3 + 1);
  // Members all fixed at zero: untouched.
  EXPECT_FALSE(encode({1, {0, 0, 0}, {0, 0, 0}, {'C', 'C', 'C'}, false}, -1, "zero").replaced);
  // The Gray form of an SOS2 with members that may be negative is refused.
  EXPECT_FALSE(
      encode({2, {-1, 0, 0, 0}, {1, 1, 1, 1}, {'C', 'C', 'C', 'C'}, false}, 2, "neg").replaced);
  // A set of no more members than its type is removed without rows.
  const encrun small = encode({2, {0, 0}, {3, 3}, {'C', 'C'}, false}, -1, "small");
  EXPECT_TRUE(small.replaced);
  EXPECT_EQ(small.newrows, 0);
}

TEST(PreSosBigMEnc, ConvexityRowIsRecognised) {
  sosdef s{1, {0, 0, 0}, {1, 1, 1}, {'C', 'C', 'C'}, true};
  premodeldef d = model(s);
  changedwork cw(d);
  const int32_t mem[3] = {0, 1, 2};
  EXPECT_EQ(presosconvrow(cw.w(), 3, mem, cw.work()), 1);
  EXPECT_EQ(presosconvrow(cw.w(), 2, mem, cw.work()), 0);
  s.conv = false;
  changedwork none(model(s));
  EXPECT_EQ(presosconvrow(none.w(), 3, mem, none.work()), 0);
}

TEST(PreSosBigMEnc, GrayTablesCountTheirFlips) {
  std::vector<uint8_t> g(3 * 8);
  std::vector<int32_t> t(3 * 8);
  presosgraybits(3, g.data(), nullptr);
  presosgraycount(3, t.data(), nullptr);
  const std::vector<uint8_t> bit0 = {0, 1, 1, 0, 0, 1, 1, 0}, bit2 = {0, 0, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(g.begin(), g.begin() + 8), bit0);
  EXPECT_EQ(std::vector<uint8_t>(g.begin() + 16, g.end()), bit2);
  const std::vector<int32_t> count1 = {0, 0, 1, 1, 1, 1, 2, 2};
  EXPECT_EQ(std::vector<int32_t>(t.begin() + 8, t.begin() + 16), count1);
}

// Whole presolves with the encodings on seeded tiny integer models keep the enumerated optimum.
TEST(PreSosBigMEnc, SeededModelsKeepTheirOptimum) {
  std::mt19937 rng(7103);
  std::uniform_int_distribution<int> coef(-3, 3), width(1, 3), pick(0, 3);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    premodeldef d;
    d.sense = trial % 2 == 0 ? 1 : -1;
    const int n = 5;
    for (int j = 0; j < n; ++j) {
      d.lb.push_back(pick(rng) == 0 ? -1 : 0);
      d.ub.push_back(width(rng));
      d.obj.push_back(coef(rng));
      d.types.push_back('I');
    }
    d.rows = {{1, 1, 1, 1, 1}, {double(coef(rng)), 1, double(coef(rng)), 0, 1}};
    d.senses = {'<', '<'};
    d.rhs = {4, double(pick(rng) + 1)};
    d.sos = {{1 + trial % 2, {0, 1, 2, 3, 4}}};
    const int enc = (trial / 2) % 4;
    for (int dualred : {0, 1}) {
      checkpresolvedoptimum(d, dualred, false,
                            {{"PreSOS1Encoding", enc}, {"PreSOS2Encoding", enc}});
    }
  }
}

}  // namespace
}  // namespace zelvon::test
