// Derived columns of the main presolve. A column whose rows hold only a few other columns is
// derived when every combination of those columns' values leaves it a value within its bounds
// (an integral one for an integer column) that meets all its rows: the column and its rows
// leave the model, and a kind-24 record keeps the rows so that the map back gives the column a
// value from them. The combinations are enumerated over a local system of the column's rows;
// neighbours that push the rows one way only are folded in at their worst value. Where all
// neighbours are binary, combinations that fail are written back as no-good rows over them,
// merged into cubes first, in the row slots the column's rows free.
#include "presolve/dualred/prederived.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dualred/predualred.h"

namespace zelvon {

namespace {

constexpr double OBJZERO = 1e-10;          // objectives at most this count as none
constexpr double PIVOTMIN = 0.0009999999;  // an equality row carries the objective above this
constexpr double DERTOL = 1e-6;            // slack of the interval tests
constexpr double BIGBOUND = 1e6;           // neighbours bounded beyond this are not enumerated
constexpr double SIZEMAX = 1024;           // rows times combinations enumerated at most
constexpr double INFVAL = 1e100;

// A candidate column: its entries, live rows and the objective row (-1 when none).
struct candidate {
  std::vector<const prenode *> entries;
  int32_t objrow = -1;
};

bool iscandidate(const prewmodel *w, int32_t x, candidate *c, double *units) {
  const int32_t len = w->colcnt[x];
  if (len < 2 || len > 19 || w->colflags[x] != 0) return false;
  c->entries.clear();
  c->objrow = -1;
  double best = 0.0;
  for (const prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    *units += 2;
    if (e->col < 0) continue;
    if (w->rowcnt[e->row] > 9) return false;
    c->entries.push_back(e);
    if (w->sense[e->row] == '=' && std::fabs(e->coef) > PIVOTMIN && std::fabs(e->coef) > best) {
      best = std::fabs(e->coef);
      c->objrow = e->row;
    }
  }
  return std::fabs(w->obj[x]) <= OBJZERO || c->objrow >= 0;
}

// Gathers the distinct other columns of x's rows in the order first met, with the two counts
// per neighbour when asked; false on a ninth neighbour.
bool gather(const prewmodel *w, int32_t x, const candidate &c, std::vector<int32_t> *pos,
            std::vector<int32_t> *nbr, std::vector<int32_t> *negeq, std::vector<int32_t> *poseq,
            double *units) {
  nbr->clear();
  if (negeq != nullptr) negeq->clear(), poseq->clear();
  bool ok = true;
  for (const prenode *e : c.entries) {
    const bool eq = w->sense[e->row] == '=';
    for (const prenode *q = w->rowhead[e->row]; q != nullptr && ok; q = q->nextinrow) {
      *units += 6;
      if (q->col < 0 || q->col == x) continue;
      int32_t &p = (*pos)[static_cast<size_t>(q->col)];
      if (p < 0) {
        if (nbr->size() >= 8) {
          ok = false;
          break;
        }
        p = static_cast<int32_t>(nbr->size());
        nbr->push_back(q->col);
        if (negeq != nullptr) negeq->push_back(0), poseq->push_back(0);
      }
      if (negeq != nullptr) {
        if (q->coef < 0 || eq) ++(*negeq)[static_cast<size_t>(p)];
        if (q->coef > 0 || eq) ++(*poseq)[static_cast<size_t>(p)];
      }
    }
    if (!ok) break;
  }
  *units += 2.0 * static_cast<double>(nbr->size()) + 4.0 * static_cast<double>(c.entries.size());
  return ok;
}

void clearpos(std::vector<int32_t> *pos, const std::vector<int32_t> &nbr) {
  for (int32_t k : nbr) (*pos)[static_cast<size_t>(k)] = -1;
}

// The rows-times-combinations estimate of the enumeration over the two-way neighbours.
double sizeestimate(const prewmodel *w, int32_t x, const std::vector<int32_t> &nbr,
                    const std::vector<int32_t> &negeq, const std::vector<int32_t> &poseq,
                    double *units) {
  double s = w->colcnt[x];
  const bool xcont = w->coltype[x] == 'C';
  for (size_t p = 0; p < nbr.size() && s <= SIZEMAX; ++p) {
    if (negeq[p] == 0 || poseq[p] == 0) continue;
    *units += 5;
    const int32_t k = nbr[p];
    const double l = w->lb[k];
    const double u = w->ub[k];
    if ((-PRE_INF < l && l < -BIGBOUND) || (BIGBOUND < u && u < PRE_INF)) {
      s = INFVAL;
    } else if (w->coltype[k] == 'C') {
      s = xcont ? 2 * s : INFVAL;
    } else {
      s = xcont ? 2 * s : s * (1 - l + u);
    }
  }
  return s;
}

// Removes x with its rows: the record, the objective moved through its row, the rows deleted.
int removederived(ZLVenv *env, prewmodel *w, int32_t x, const candidate &c, double *units) {
  int rc = prerec24a(env, w, x);
  if (rc != 0) return rc;
  if (std::fabs(w->obj[x]) > OBJZERO) preobjviarow(w, c.objrow, x, units);
  for (const prenode *e : c.entries) {
    if (prelen(w->rowcnt[e->row]) == 0) continue;
    premarkrowcols(w->chgq, w, e->row);
    predelrow(w, e->row);
    *units += 3;
  }
  w->colcnt[x] = PRE_COLSUBST;
  ++w->ndelcols;
  return 0;
}

}  // namespace

void preobjviarow(prewmodel *w, int32_t row, int32_t x, double *units) {
  double a = 0.0;
  for (const prenode *q = w->rowhead[row]; q != nullptr; q = q->nextinrow) {
    if (q->col == x) a = q->coef;
  }
  if (a == 0.0) return;
  const double f = -w->obj[x] / a;
  for (const prenode *q = w->rowhead[row]; q != nullptr; q = q->nextinrow) {
    *units += 2;
    if (q->col < 0) continue;
    w->obj[q->col] += q->coef * f;
  }
  w->obj[x] = 0.0;
  w->objcon -= f * w->rhs[row];
}

void prederivedsys(const prewmodel *w, int32_t x, int32_t t, const int32_t * /*nbr*/,
                   const int32_t *pos, const int32_t *negeq, const int32_t *poseq,
                   prederivedlocal *sys, double *units) {
  sys->start.assign(static_cast<size_t>(t) + 1, 0);
  sys->lrow.clear();
  sys->coef.clear();
  sys->constant.clear();
  sys->senses.clear();
  *units += 2.0 * t;
  // Terms per neighbour are gathered row by row, then stored by neighbour.
  std::vector<std::vector<std::pair<int32_t, double>>> terms(static_cast<size_t>(t));
  int32_t nloc = 0;
  for (const prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    const int32_t r = e->row;
    const double a = e->coef;
    char sense = w->sense[r];
    if (sense == '<' && a < 0) sense = '>';
    double constant = w->rhs[r] / a;
    bool infinite = false;
    *units += 10;
    for (const prenode *q = w->rowhead[r]; q != nullptr; q = q->nextinrow) {
      *units += 6.5;
      if (q->col < 0 || q->col == x) continue;
      const int32_t p = pos[q->col];
      const double m = -q->coef / a;
      if (p >= 0 && p < t) {
        terms[static_cast<size_t>(p)].emplace_back(nloc, m);
        *units += 8;
        continue;
      }
      if (infinite || negeq == nullptr || p < 0) continue;
      // A one-way neighbour at the value where it adds most to the row's activity.
      const double v = poseq[p] == 0 ? w->lb[q->col] : w->ub[q->col];
      if (std::fabs(v) >= PRE_INF) {
        constant = (m > 0) == (v > 0) ? INFVAL : -INFVAL;
        infinite = true;
      } else {
        constant += m * v;
      }
    }
    sys->constant.push_back(constant);
    sys->senses.push_back(sense);
    ++nloc;
    *units += 4;
  }
  for (int32_t p = 0; p < t; ++p) {
    for (const auto &[r, m] : terms[static_cast<size_t>(p)]) {
      sys->lrow.push_back(r);
      sys->coef.push_back(m);
    }
    sys->start[static_cast<size_t>(p) + 1] = static_cast<int32_t>(sys->lrow.size());
  }
  *units += 2.0 * t;
}

void prederivedenum(double intfeastol, const prewmodel *w, int32_t x, int32_t t, const int32_t *nbr,
                    int32_t *nfail, std::vector<uint32_t> *masks, const prederivedlocal &sys,
                    double *units) {
  *nfail = 0;
  const int32_t n = static_cast<int32_t>(sys.constant.size());
  const bool xint = w->coltype[x] != 'C';
  const double lbx = w->lb[x];
  const double ubx = w->ub[x];
  // Each neighbour's values in enumeration order.
  std::vector<std::vector<double>> values(static_cast<size_t>(t));
  for (int32_t p = 0; p < t; ++p) {
    const int32_t k = nbr[p];
    std::vector<double> &v = values[static_cast<size_t>(p)];
    if (xint && w->coltype[k] != 'C') {
      for (double z = w->lb[k]; z <= w->ub[k] + intfeastol; z += 1) v.push_back(z);
    } else {
      v.push_back(w->lb[k]);
      if (w->ub[k] != w->lb[k]) v.push_back(w->ub[k]);
    }
    if (v.empty()) v.push_back(w->lb[k]);
    *units += 3;
  }
  *units += 5.0 * n;
  std::vector<int32_t> at(static_cast<size_t>(t), 0);
  std::vector<double> val(static_cast<size_t>(n));
  std::vector<int32_t> pinf(static_cast<size_t>(n)), minf(static_cast<size_t>(n));
  for (;;) {
    for (int32_t r = 0; r < n; ++r) {
      const double c = sys.constant[static_cast<size_t>(r)];
      val[r] = std::fabs(c) >= INFVAL ? 0.0 : c;
      pinf[r] = c >= INFVAL ? 1 : 0;
      minf[r] = c <= -INFVAL ? 1 : 0;
    }
    for (int32_t p = 0; p < t; ++p) {
      const double z = values[static_cast<size_t>(p)][static_cast<size_t>(at[p])];
      for (int32_t q = sys.start[p]; q < sys.start[p + 1]; ++q) {
        const int32_t r = sys.lrow[static_cast<size_t>(q)];
        const double m = sys.coef[static_cast<size_t>(q)];
        *units += 3;
        if (m == 0.0) continue;
        if (std::fabs(z) >= PRE_INF) {
          ((m > 0) == (z > 0) ? pinf : minf)[r] += 1;
        } else {
          val[r] += m * z;
        }
      }
    }
    double lo = -PRE_INF;
    double hi = PRE_INF;
    for (int32_t r = 0; r < n; ++r) {
      const char s = sys.senses[static_cast<size_t>(r)];
      *units += 4;
      if (s != '<') {
        if (pinf[r] > 0) {
          lo = INFVAL;
        } else if (minf[r] == 0) {
          lo = std::max(lo, val[r]);
        }
      }
      if (s != '>') {
        if (minf[r] > 0) {
          hi = -INFVAL;
        } else if (pinf[r] == 0) {
          hi = std::min(hi, val[r]);
        }
      }
    }
    if (xint) {
      if (std::fabs(lo) < PRE_INF) lo = std::ceil(lo - intfeastol);
      if (std::fabs(hi) < PRE_INF) hi = std::floor(hi + intfeastol);
    }
    if (lo - hi > DERTOL || hi - lbx < -DERTOL || lo - ubx > DERTOL) {
      ++*nfail;
      if (masks == nullptr) return;
      uint32_t mask = 0;
      for (int32_t p = 0; p < t; ++p) {
        const double z = values[static_cast<size_t>(p)][static_cast<size_t>(at[p])];
        if (z > 0.5) mask |= 1u << (t - 1 - p);
      }
      masks->push_back(mask);
      *units += 1.5 * t;
    }
    // The next combination, the last neighbour changing fastest.
    int32_t p = t - 1;
    for (; p >= 0; --p) {
      *units += 6;
      if (at[p] + 1 < static_cast<int32_t>(values[static_cast<size_t>(p)].size())) {
        ++at[p];
        break;
      }
      at[p] = 0;
    }
    if (p < 0) return;
  }
}

void prederivedcubes(int32_t t, std::vector<uint32_t> *value, std::vector<uint32_t> *care,
                     double *units) {
  std::vector<uint32_t> &v = *value;
  std::vector<uint32_t> &c = *care;
  c.assign(v.size(), t >= 32 ? ~0u : (1u << t) - 1);
  int32_t f = static_cast<int32_t>(v.size());
  int32_t s = 0;
  *units += f;
  while (s < f) {
    int32_t k = 0;
    int32_t i = s;
    while (i < f - k) {
      int32_t j = i + 1;
      uint32_t bit = 0;
      for (; j < f - k; ++j) {
        *units += 4;
        if (c[j] != c[i]) continue;
        const uint32_t d = (v[i] ^ v[j]) & c[i];
        if (std::popcount(d) == 1) {
          bit = d;
          break;
        }
      }
      if (j >= f - k) {
        ++i;
        ++s;
        continue;
      }
      v[i] &= v[j];
      c[i] &= ~bit;
      v[j] = v[f - k - 1];
      c[j] = c[f - k - 1];
      v[f - k - 1] = v[f - 1];
      c[f - k - 1] = c[f - 1];
      --f;
      std::swap(v[i], v[f - k - 1]);
      std::swap(c[i], c[f - k - 1]);
      ++k;
    }
  }
  v.resize(static_cast<size_t>(f));
  c.resize(static_cast<size_t>(f));
}

int prederived(ZLVenv *env, prewmodel *w, stopwatch *) {
  if (w->coltype == nullptr || precsrmatrix(w)) return 0;
  const double ift = env->par[P_IntFeasTol].d;
  double units = 0.0;
  std::vector<int32_t> pos(static_cast<size_t>(w->ncols), -1);
  std::vector<int32_t> nbr, negeq, poseq;
  candidate c;
  prederivedlocal sys;
  int rc = 0;
  for (int32_t x = 0; x < w->ncols && rc == 0; ++x) {
    if (!iscandidate(w, x, &c, &units)) continue;
    const bool ok = gather(w, x, c, &pos, &nbr, &negeq, &poseq, &units);
    if (!ok || sizeestimate(w, x, nbr, negeq, poseq, &units) > SIZEMAX) {
      clearpos(&pos, nbr);
      continue;
    }
    // Two-way neighbours first, in their order; the one-way ones are folded into constants.
    std::vector<int32_t> order;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t p = 0; p < nbr.size(); ++p) {
        const bool two = negeq[p] > 0 && poseq[p] > 0;
        if (two == (pass == 0)) order.push_back(static_cast<int32_t>(p));
      }
    }
    std::vector<int32_t> list(order.size()), ne(order.size()), pe(order.size());
    int32_t t = 0;
    for (size_t q = 0; q < order.size(); ++q) {
      const size_t p = static_cast<size_t>(order[q]);
      list[q] = nbr[p];
      ne[q] = negeq[p];
      pe[q] = poseq[p];
      if (ne[q] > 0 && pe[q] > 0) ++t;
    }
    for (size_t q = 0; q < list.size(); ++q)
      pos[static_cast<size_t>(list[q])] = static_cast<int32_t>(q);
    units += 4.0 * t;
    prederivedsys(w, x, t, list.data(), pos.data(), ne.data(), pe.data(), &sys, &units);
    clearpos(&pos, nbr);
    // Bounds test over the box of the two-way neighbours.
    const size_t n = sys.constant.size();
    std::vector<double> mn(sys.constant), mx(sys.constant);
    for (int32_t p = 0; p < t; ++p) {
      const int32_t k = list[static_cast<size_t>(p)];
      for (int32_t q = sys.start[p]; q < sys.start[p + 1]; ++q) {
        const size_t r = static_cast<size_t>(sys.lrow[static_cast<size_t>(q)]);
        const double m = sys.coef[static_cast<size_t>(q)];
        units += 7;
        const double l = m > 0 ? w->lb[k] : w->ub[k];
        const double u = m > 0 ? w->ub[k] : w->lb[k];
        mn[r] = std::fabs(l) >= PRE_INF ? -PRE_INF : mn[r] + m * l;
        mx[r] = std::fabs(u) >= PRE_INF ? PRE_INF : mx[r] + m * u;
      }
    }
    bool boxok = true;
    for (size_t r = 0; r < n && boxok; ++r) {
      units += 5;
      const char s = sys.senses[r];
      const double lo = std::max(mn[r], -PRE_INF);
      const double hi = std::min(mx[r], PRE_INF);
      if (s != '<' && hi - w->ub[x] > DERTOL) boxok = false;
      if (s != '>' && lo - w->lb[x] < -DERTOL) boxok = false;
    }
    if (!boxok) continue;
    int32_t nfail = 0;
    prederivedenum(ift, w, x, t, list.data(), &nfail, nullptr, sys, &units);
    if (nfail > 0) continue;
    rc = removederived(env, w, x, c, &units);
  }
  prework(w, units + 5.0 * w->ncols);
  return rc;
}

int prederived2(ZLVenv *env, prewmodel *w, stopwatch *) {
  if (w->coltype == nullptr || precsrmatrix(w)) return 0;
  const double ift = env->par[P_IntFeasTol].d;
  double units = 0.0;
  std::vector<int32_t> pos(static_cast<size_t>(w->ncols), -1);
  std::vector<int32_t> nbr;
  std::vector<uint32_t> value, care;
  candidate c;
  prederivedlocal sys;
  int rc = 0;
  for (int32_t x = 0; x < w->ncols && rc == 0; ++x) {
    if (!iscandidate(w, x, &c, &units)) continue;
    units += 3.0 * static_cast<double>(c.entries.size());
    const bool ok = gather(w, x, c, &pos, &nbr, nullptr, nullptr, &units);
    bool binary = ok && !nbr.empty();
    for (int32_t k : nbr) binary = binary && w->coltype[k] == 'B';
    if (!binary) {
      clearpos(&pos, nbr);
      continue;
    }
    int32_t rows = 0;
    for (const prenode *e : c.entries) rows += w->rowcnt[e->row] > 1 ? 1 : 0;
    const int32_t t = static_cast<int32_t>(nbr.size());
    prederivedsys(w, x, t, nbr.data(), pos.data(), nullptr, nullptr, &sys, &units);
    clearpos(&pos, nbr);
    int32_t nfail = 0;
    value.clear();
    prederivedenum(ift, w, x, t, nbr.data(), &nfail, &value, sys, &units);
    prederivedcubes(t, &value, &care, &units);
    if (static_cast<int32_t>(value.size()) > rows) continue;
    rc = removederived(env, w, x, c, &units);
    if (rc != 0) break;
    // Each cube forbids its literals together: sum of the literals that are 1 minus those that
    // are 0 stays below the number of ones.
    for (size_t q = 0; q < value.size() && rc == 0; ++q) {
      const int32_t r = c.entries[q]->row;
      w->rowcnt[r] = 0;
      w->sense[r] = '<';
      w->rhs[r] = -1;
      for (int32_t p = 0; p < t && rc == 0; ++p) {
        const uint32_t bit = 1u << (t - 1 - p);
        if ((care[q] & bit) == 0) continue;
        const bool one = (value[q] & bit) != 0;
        if (one) w->rhs[r] += 1;
        rc = preaddnz(env, w, r, nbr[static_cast<size_t>(p)], nullptr, one ? 1.0 : -1.0);
        units += 3;
      }
      --w->ndelrows;
      prerowact(w, env, 1, &r);
      premarkrow(w->chgq, r);
    }
  }
  prework(w, units + 5.0 * w->ncols);
  return rc;
}

}  // namespace zelvon
