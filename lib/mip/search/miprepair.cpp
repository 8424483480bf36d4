// The repair levels of the search's problem, computed wave by wave.
#include "mip/search/miprepair.h"

#include <algorithm>
#include <new>

#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// How a move of one column affects one item.
enum : uint8_t { UPHARM = 1, DOWNHARM = 2, UPHELP = 4, DOWNHELP = 8 };

struct touch {
  int32_t col;
  int32_t item;
  uint8_t flags;
};

// The flags of a linear occurrence with coefficient a in a constraint "activity (sense) rhs":
// a '<' constraint is harmed by a growing activity, a '>' one by a shrinking one, '=' by both.
uint8_t linearflags(char sense, double a) {
  if (a == 0.0) return 0;
  if (sense == '=') return UPHARM | DOWNHARM;
  const bool grows = (a > 0.0) == (sense == '<');  // moving up harms
  return grows ? (UPHARM | DOWNHELP) : (DOWNHARM | UPHELP);
}

// The wave limit: beyond it the remaining items count as unreachable.
constexpr int32_t MAXWAVES = 1000;

}  // namespace

int miprepairlevelsbuild(const mipprob &p, miprepairlevels *out, workctr *work) {
  const int32_t n = p.n, m = p.m, nqb = p.nqc + p.nbil;
  const int32_t items = m + nqb + p.nfr;
  try {
    std::vector<touch> t;
    t.reserve(static_cast<size_t>(p.nnz) + 16);
    for (int32_t i = 0; i < m; ++i) {
      for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) {
        t.push_back({p.rind[e], i, linearflags(p.sense[i], p.rval[e])});
      }
    }
    constexpr uint8_t BOTH = UPHARM | DOWNHARM;
    for (int32_t q = 0; q < p.nqc; ++q) {
      const int32_t item = m + q;
      for (int32_t k = p.qclbeg[q]; k < p.qclbeg[q + 1]; ++k) {
        t.push_back({p.qclind[k], item, linearflags('<', p.qclval[k])});
      }
      for (int32_t k = p.qcqbeg[q]; k < p.qcqbeg[q + 1]; ++k) {
        t.push_back({p.qcqrow[k], item, BOTH});
        t.push_back({p.qcqcol[k], item, BOTH});
      }
    }
    for (int32_t b = 0; b < p.nbil; ++b) {
      const int32_t item = m + p.nqc + b;
      for (int32_t k = p.bilbeg[b]; k < p.bilbeg[b + 1]; ++k) {
        t.push_back({p.bilind[k], item, linearflags(p.bilsense[b], p.bilval[k])});
      }
      t.push_back({p.billeft[b], item, BOTH});
      t.push_back({p.bilright[b], item, BOTH});
    }
    for (int32_t r = 0; r < p.nfr; ++r) {
      const nlrow *row = p.frrows[r];
      const int32_t item = m + nqb + r;
      const int32_t y = nlrowresvar(row), x = nlrowargvar(row);
      // f(x) - y: raising y lowers it; a '<' row (y <= f(x)) is harmed by that.
      const char sense = nlrowsense(row);
      const uint8_t res = sense == '=' ? BOTH : sense == '<' ? (UPHARM | DOWNHELP)
                                                             : (DOWNHARM | UPHELP);
      t.push_back({y, item, x == y ? BOTH : res});
      if (x != y) t.push_back({x, item, BOTH});
    }
    workcharge(work, 2.0 * static_cast<double>(t.size()));
    std::sort(t.begin(), t.end(), [](const touch &a, const touch &b) {
      return a.col != b.col ? a.col < b.col : a.item < b.item;
    });
    // Several occurrences of a column in one item: harms add up, and a direction that harms
    // does not help.
    std::vector<int64_t> beg(static_cast<size_t>(n) + 1, 0);
    size_t w = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      if (w > 0 && t[w - 1].col == t[k].col && t[w - 1].item == t[k].item) {
        t[w - 1].flags |= t[k].flags;
      } else {
        t[w++] = t[k];
      }
    }
    t.resize(w);
    for (touch &e : t) {
      if (e.flags & UPHARM) e.flags &= static_cast<uint8_t>(~UPHELP);
      if (e.flags & DOWNHARM) e.flags &= static_cast<uint8_t>(~DOWNHELP);
      beg[static_cast<size_t>(e.col) + 1]++;
    }
    for (int32_t j = 0; j < n; ++j) beg[static_cast<size_t>(j) + 1] += beg[static_cast<size_t>(j)];
    out->itemlevel.assign(static_cast<size_t>(items), MIP_NOLIMIT);
    out->collevel.assign(static_cast<size_t>(n), 0);
    std::vector<int32_t> reached;
    for (int32_t wave = 1; wave <= MAXWAVES; ++wave) {
      reached.clear();
      for (int32_t j = 0; j < n; ++j) {
        if (out->collevel[static_cast<size_t>(j)] != 0) continue;
        const int64_t b = beg[static_cast<size_t>(j)], e = beg[static_cast<size_t>(j) + 1];
        for (int dir = 1; dir >= -1; dir -= 2) {
          const uint8_t harm = dir > 0 ? UPHARM : DOWNHARM;
          const uint8_t help = dir > 0 ? UPHELP : DOWNHELP;
          bool free = true, helps = false;
          for (int64_t k = b; k < e && free; ++k) {
            const touch &c = t[static_cast<size_t>(k)];
            const int32_t lv = out->itemlevel[static_cast<size_t>(c.item)];
            if ((c.flags & harm) && lv >= wave) free = false;
            if ((c.flags & help) && lv == MIP_NOLIMIT) helps = true;
          }
          if (!free || !helps) continue;
          out->collevel[static_cast<size_t>(j)] = dir * wave;
          for (int64_t k = b; k < e; ++k) {
            const touch &c = t[static_cast<size_t>(k)];
            if ((c.flags & help) && out->itemlevel[static_cast<size_t>(c.item)] == MIP_NOLIMIT) {
              reached.push_back(c.item);
            }
          }
          break;
        }
      }
      workcharge(work, static_cast<double>(t.size()) + n);
      if (reached.empty()) break;
      for (int32_t item : reached) out->itemlevel[static_cast<size_t>(item)] = wave;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

const miprepairlevels *miprepairlevelsget(const mipsearch *search, workctr *work) {
  const miprepairlevels *have = search->repairlevels.load(std::memory_order_acquire);
  if (have != nullptr) return have;
  miprepairlevels *lv = new (std::nothrow) miprepairlevels();
  if (lv == nullptr) return nullptr;
  if (miprepairlevelsbuild(search->prob, lv, work) != 0) {
    delete lv;
    return nullptr;
  }
  // Two workers may build at once: the first to publish wins, the other's copy (the same
  // levels) is dropped.
  miprepairlevels *expected = nullptr;
  if (search->repairlevels.compare_exchange_strong(expected, lv, std::memory_order_acq_rel)) {
    return lv;
  }
  delete lv;
  return expected;
}

void miprepairlevelsfree(mipsearch *search) {
  delete search->repairlevels.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace zelvon
