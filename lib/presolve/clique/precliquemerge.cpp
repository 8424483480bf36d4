// Merging and extension of clique rows. A clique row is a row over binaries in which every
// entry, moved alone, uses up the whole slack, so at most one of its literals is active; it is
// rewritten with coefficients +1 and -1. Each clique row of the merge list is compared with its
// neighbourhood: a less-or-equal clique inside another clique row goes; a literal that conflicts
// with every literal of the clique (through other clique rows, or through general rows whose
// two largest binary coefficients exceed the slack) joins a less-or-equal clique, taken where
// possible in one batch from a clique row that holds several of them, and the clique rows the
// extended clique then holds go; a literal that conflicts with every literal of an equality
// clique can never be active and its column is fixed. A point that meets the model meets every
// rewritten row, so no record is pushed; the fixings record themselves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "env/params/params.h"
#include "presolve/clique/preclique.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <class T>
using envvec = std::vector<T, envallocator<T>>;

// Row states of one call.
constexpr int32_t ST_PLAIN = 0;
constexpr int32_t ST_EXCLUDED = 1;
constexpr int32_t ST_LE = 2;
constexpr int32_t ST_EQ = 3;
constexpr int32_t ST_DONOR = 4;  // added while the row's literals are merged into the clique

inline int32_t base(int32_t state) { return state & 3; }
inline bool cliquestate(int32_t state) { return base(state) == ST_LE || base(state) == ST_EQ; }

// A binary that can still take both values: only such entries carry conflicts.
inline bool freebin(const prewmodel *w, int32_t j) {
  return w->coltype[j] == 'B' && w->lb[j] == 0.0 && w->ub[j] == 1.0;
}

}  // namespace

void preaddnztail(ZLVenv *env, prewmodel *w, int32_t col, int32_t row, prenode *coltail,
                  prenode *rowtail, double value, int *status) {
  *status = 0;
  if (w->freelist == nullptr && prenodepoolgrow(env, w, std::max<int64_t>(3000, w->nrows)) != 0) {
    *status = 1;
    return;
  }
  prenode *node = w->freelist;
  w->freelist = node->nextincol;
  --w->nfree;
  node->coef = value;
  node->row = row;
  node->col = col;
  if (coltail != nullptr) {
    node->nextincol = nullptr;
    coltail->nextincol = node;
  } else {
    node->nextincol = w->colhead[col];
    w->colhead[col] = node;
  }
  if (rowtail != nullptr) {
    node->nextinrow = nullptr;
    rowtail->nextinrow = node;
  } else {
    node->nextinrow = w->rowhead[row];
    w->rowhead[row] = node;
  }
  ++w->colcnt[col];
  ++w->rowcnt[row];
  ++w->nnz;
}

// Rewrites clique row i with coefficients +1 and -1 (dead nodes unlinked from the row).
void precliquenorm(prewmodel *w, int32_t i) {
  prenode **link = &w->rowhead[i];
  int32_t entries = 0;
  int32_t negative = 0;
  while (*link != nullptr) {
    prenode *e = *link;
    if (e->col < 0) {
      *link = e->nextinrow;
      continue;
    }
    ++entries;
    if (e->coef > 0) {
      e->coef = 1.0;
    } else {
      e->coef = -1.0;
      ++negative;
    }
    link = &e->nextinrow;
  }
  prework(w, 3.0 * entries);
  w->rhs[i] = 1.0 - negative;
  w->rowminact[i] = -1.0;
  w->rowmaxact[i] = entries - 1.0;
  w->rowmininf[i] = 0;
  w->rowmaxinf[i] = 0;
}

// Moves every dead node of column j's list to the released list (lowering the nonzero count).
void precolrelease(prewmodel *w, int32_t j) {
  prenode **link = &w->colhead[j];
  int64_t visited = 0;
  while (*link != nullptr) {
    prenode *e = *link;
    ++visited;
    if (e->col >= 0) {
      link = &e->nextincol;
      continue;
    }
    *link = e->nextincol;
    e->nextincol = w->pending;
    w->pending = e;
    ++w->npending;
    --w->nnz;
  }
  prework(w, 2.0 * static_cast<double>(visited));
}

// Moves the dead nodes at the head of a column list to the released list; the first live node.
prenode *precolfirstlive(prenode **head, prewmodel *w) {
  while (*head != nullptr && (*head)->col < 0) {
    prenode *e = *head;
    *head = e->nextincol;
    e->nextincol = w->pending;
    w->pending = e;
    ++w->npending;
    --w->nnz;
  }
  return *head;
}

// Zeroes the listed marks (the whole array when the list is long) and empties the list.
void preclearmarks(int32_t length, int32_t *count, const int32_t *list, int32_t *marks,
                   double *work) {
  if (*count > length / 4) {
    std::fill(marks, marks + length, 0);
    *work += 0.5 * length;
  } else {
    for (int32_t p = 0; p < *count; ++p) marks[list[p]] = 0;
    *work += 2.0 * *count;
  }
  *count = 0;
}

// Relinks row i as its free binary entries by decreasing |coefficient| followed by its other
// entries in their previous order.
void prerowsortbin(prewmodel *w, int32_t i) {
  std::vector<prenode *, envallocator<prenode *>> bins{envallocator<prenode *>(w->env)};
  std::vector<prenode *, envallocator<prenode *>> rest{envallocator<prenode *>(w->env)};
  bins.reserve(static_cast<size_t>(prelen(w->rowcnt[i])));
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0 && freebin(w, e->col)) {
      bins.push_back(e);
    } else {
      rest.push_back(e);
    }
  }
  const int64_t n = static_cast<int64_t>(bins.size());
  int64_t gap = n / 2;
  double steps = 0.0;
  while (gap > 0) {
    for (int64_t p = gap; p < n; ++p) {
      prenode *e = bins[p];
      const double key = std::fabs(e->coef);
      int64_t q = p;
      while (q >= gap && std::fabs(bins[q - gap]->coef) < key) {
        bins[q] = bins[q - gap];
        q -= gap;
        steps += 1.0;
      }
      bins[q] = e;
    }
    steps += static_cast<double>(n);
    if (gap == 1) break;
    gap = gap == 2 ? 1 : std::max<int64_t>(1, gap * 5 / 11);
  }
  prenode **link = &w->rowhead[i];
  for (prenode *e : bins) {
    *link = e;
    link = &e->nextinrow;
  }
  for (prenode *e : rest) {
    *link = e;
    link = &e->nextinrow;
  }
  *link = nullptr;
  prework(w, 3.0 * steps + 2.0 * static_cast<double>(n + rest.size()));
}

// Conflicts of the current batch's literals read from a general row: a batch literal and an
// entry's raising literal conflict when raising both passes the row's slack. The row must be
// in the order prerowsortbin leaves it. litbit and conflmask are indexed by literal (j, or
// j + n for the complement); with ncand, literals met for the first time join cand.
void precliqueconfl(prewmodel *w, int32_t i, const uint32_t *litbit, uint32_t *conflmask,
                    uint8_t *incand, int32_t *cand, int32_t *ncand, double s, double c) {
  const int32_t n = w->ncols;
  uint32_t cum[32];
  double val[32];
  int32_t nrec = 0;
  int64_t visited = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr && nrec < 32; e = e->nextinrow) {
    ++visited;
    if (e->col < 0) continue;
    if (!freebin(w, e->col)) break;
    const double g = s * e->coef;
    const int32_t lit = g > 0 ? e->col : e->col + n;
    if (litbit[lit] == 0) continue;
    cum[nrec] = (nrec > 0 ? cum[nrec - 1] : 0u) | litbit[lit];
    val[nrec] = std::fabs(g) + c;
    ++nrec;
  }
  int32_t r = nrec - 1;
  for (const prenode *e = w->rowhead[i]; e != nullptr && r >= 0; e = e->nextinrow) {
    ++visited;
    if (e->col < 0) continue;
    if (!freebin(w, e->col)) break;
    const double m = std::fabs(s * e->coef);
    while (r >= 0 && !(val[r] + m >= 0)) --r;
    if (r < 0) break;
    const double g = s * e->coef;
    const int32_t lit = g > 0 ? e->col : e->col + n;
    if (incand[lit] == 0) {
      if (ncand == nullptr) continue;
      incand[lit] = 1;
      cand[(*ncand)++] = lit;
    }
    conflmask[lit] |= cum[r];
  }
  prework(w, 3.0 * static_cast<double>(visited));
}

int precliquemerge(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode) {
  if (w->ncols > 1000000000) return 0;
  if (w->coltype == nullptr || w->fullmode != 0 || precsrmatrix(w)) return 0;
  const double ft = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  try {
    // Candidate rows (copied: the fixings below touch the queue).
    int32_t ncand0 = 0;
    const int32_t *cand0 = nullptr;
    envvec<int32_t> candrows{envallocator<int32_t>(env)};
    if (w->chgq != nullptr) {
      preqrows1(w->chgq, w, &ncand0, &cand0);
      candrows.assign(cand0, cand0 + ncand0);
    } else {
      candrows.resize(static_cast<size_t>(m));
      for (int32_t i = 0; i < m; ++i) candrows[i] = i;
    }
    const int32_t rowlimit = mode == 2 ? 3200 : 32;
    int64_t collimit;
    if (mode == 2) {
      collimit = m;
    } else {
      const double p =
          std::floor(std::pow(std::min<double>(m, std::max<double>(n, 1000000.0)), 0.4));
      collimit = p >= 8 ? static_cast<int64_t>(4 * p) : 32;
    }

    // Clique rows among the candidates.
    envvec<int32_t> cliquerows{envallocator<int32_t>(env)};
    for (int32_t i : candrows) {
      if (w->rowcnt[i] < 2 || !(w->rowminact[i] <= -ft)) continue;
      prework(w, 8.0 * w->rowcnt[i]);
      bool ok = true;
      for (prenode *e = w->rowhead[i]; e != nullptr && ok; e = e->nextinrow) {
        if (e->col < 0) continue;
        const int32_t j = e->col;
        if (w->lb[j] == w->ub[j]) {
          const int rc = prefixcol(env, w, j, 1, w->lb[j], inf);
          if (rc != 0) return rc;
          continue;
        }
        ok = freebin(w, j) && w->colcnt[j] <= collimit &&
             std::fabs(std::fabs(e->coef) + w->rowminact[i]) <= 1e-10;
      }
      if (ok && w->rowcnt[i] >= 2 && w->rowmininf[i] == 0) cliquerows.push_back(i);
    }
    if (cliquerows.empty()) return 0;

    envvec<int32_t> state(static_cast<size_t>(m), ST_PLAIN, envallocator<int32_t>(env));
    envvec<int32_t> donorcnt(static_cast<size_t>(m), -1, envallocator<int32_t>(env));
    envvec<double> rowwork(static_cast<size_t>(m), 0.0, envallocator<double>(env));
    envvec<int32_t> rowcount(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
    envvec<uint32_t> rowmask(static_cast<size_t>(m), 0, envallocator<uint32_t>(env));
    envvec<uint8_t> rowvisit(static_cast<size_t>(m), 0, envallocator<uint8_t>(env));
    envvec<uint8_t> prepared(static_cast<size_t>(m), 0, envallocator<uint8_t>(env));
    envvec<int32_t> visited{envallocator<int32_t>(env)};
    envvec<uint8_t> touchmark(static_cast<size_t>(m), 0, envallocator<uint8_t>(env));
    envvec<int32_t> touched{envallocator<int32_t>(env)};
    envvec<uint32_t> litbit(2 * static_cast<size_t>(n), 0, envallocator<uint32_t>(env));
    envvec<uint32_t> conflmask(2 * static_cast<size_t>(n), 0, envallocator<uint32_t>(env));
    envvec<uint8_t> incand(2 * static_cast<size_t>(n), 0, envallocator<uint8_t>(env));
    envvec<int32_t> cand{envallocator<int32_t>(env)};
    cand.reserve(64);
    envvec<uint8_t> kcol(static_cast<size_t>(n), 0, envallocator<uint8_t>(env));
    envvec<uint8_t> colvisit(static_cast<size_t>(n), 0, envallocator<uint8_t>(env));
    envvec<uint8_t> fixflag(static_cast<size_t>(n), 0, envallocator<uint8_t>(env));
    envvec<int32_t> fixlist{envallocator<int32_t>(env)};
    envvec<int32_t> donors{envallocator<int32_t>(env)};
    envvec<int32_t> klits{envallocator<int32_t>(env)};
    envvec<int32_t> merge{envallocator<int32_t>(env)};
    int32_t added = 0;
    auto touch = [&](int32_t r) {
      if (touchmark[r] == 0) {
        touchmark[r] = 1;
        touched.push_back(r);
      }
    };
    auto finish = [&]() {
      for (int32_t r : touched) touchmark[r] = 0;
      prerowact(w, env, static_cast<int32_t>(touched.size()), touched.data());
      w->ncoefmod += added;
    };
    auto droprow = [&](int32_t r) {
      int64_t cnt = 0;
      for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
        ++cnt;
        if (e->col < 0) continue;
        --w->colcnt[e->col];
        premarkcol(w->chgq, e->col);
        e->col = -1;
      }
      prework(w, 4.0 * static_cast<double>(cnt));
      w->rowcnt[r] = PRE_ROWDROP;
      ++w->ndelrows;
    };
    for (int32_t i : cliquerows) {
      state[i] = w->sense[i] == '=' ? ST_EQ : ST_LE;
      donorcnt[i] = 0;
      precliquenorm(w, i);
      touch(i);
      if (w->rowcnt[i] <= rowlimit) merge.push_back(i);
    }

    // A general row's preparation: sorted binaries first, excluded when it cannot give a
    // conflict.
    auto prepare = [&](int32_t r) {
      prepared[r] = 1;
      if (state[r] == ST_EXCLUDED) return;
      const bool le = w->sense[r] != '=';
      if (w->rowcnt[r] < 2 || (w->rowmininf[r] != 0 && (w->rowmaxinf[r] != 0 || le))) {
        state[r] = ST_EXCLUDED;
        return;
      }
      prerowsortbin(w, r);
      const prenode *first = nullptr;
      const prenode *second = nullptr;
      for (const prenode *e = w->rowhead[r]; e != nullptr && second == nullptr; e = e->nextinrow) {
        if (e->col < 0) continue;
        if (first == nullptr) {
          first = e;
        } else {
          second = e;
        }
      }
      if (second == nullptr || !freebin(w, second->col) || !freebin(w, first->col)) {
        state[r] = ST_EXCLUDED;
        return;
      }
      const double s = std::fabs(first->coef) + std::fabs(second->coef);
      if (w->rowminact[r] + s < 100 * ft && (le || s - w->rowmaxact[r] < 100 * ft)) {
        state[r] = ST_EXCLUDED;
      }
    };

    // The neighbourhood of the merge list.
    envvec<int32_t> nbcols{envallocator<int32_t>(env)};
    for (int32_t k : merge) {
      for (const prenode *e = w->rowhead[k]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0 || colvisit[e->col] != 0) continue;
        const int32_t j = e->col;
        colvisit[j] = 1;
        nbcols.push_back(j);
        int64_t cnt = 0;
        precolrelease(w, j);
        for (prenode *f = w->colhead[j]; f != nullptr; f = f->nextincol) {
          ++cnt;
          if (f->col < 0 || rowvisit[f->row] != 0) continue;
          const int32_t r = f->row;
          rowvisit[r] = 1;
          visited.push_back(r);
          if (w->rowcnt[r] <= 0 || state[r] != ST_PLAIN) continue;
          if (w->rowcnt[r] < 2 || !(std::fabs(w->rowminact[r]) > 1e-9) || w->rowmininf[r] != 0) {
            continue;
          }
          bool ok = true;
          for (prenode *g = w->rowhead[r]; g != nullptr && ok; g = g->nextinrow) {
            if (g->col < 0) continue;
            const int32_t c = g->col;
            if (w->lb[c] == w->ub[c]) {
              const int rc = prefixcol(env, w, c, 1, w->lb[c], inf);
              if (rc != 0) return rc;
              continue;
            }
            ok = freebin(w, c) && std::fabs(std::fabs(g->coef) + w->rowminact[r]) < 1e-10;
          }
          prework(w, 8.0 * w->rowcnt[r]);
          if (!ok || w->rowcnt[r] < 2) continue;
          state[r] = w->sense[r] == '=' ? ST_EQ : ST_LE;
          donorcnt[r] = 0;
          precliquenorm(w, r);
          touch(r);
        }
        prework(w, 5.0 * static_cast<double>(cnt));
      }
    }
    for (int32_t j : nbcols) colvisit[j] = 0;
    for (int32_t r : visited) {
      rowvisit[r] = 0;
      if (w->rowcnt[r] > 0) prepare(r);
      prework(w, 11.0);
    }
    visited.clear();

    double allowance = std::numeric_limits<double>::infinity();
    if (watch != nullptr && swhaslimit(watch) && reading != nullptr) {
      allowance = (swlimit(watch) - swwork(watch, reading)) * 0.01 + 100000.0;
      if (allowance <= 0) {
        finish();
        return 0;
      }
    }
    double ref = reading != nullptr ? *reading : 0.0;
    bool steplimit = false;

    for (int32_t k : merge) {
      if (base(state[k]) != ST_LE && base(state[k]) != ST_EQ) continue;
      if (state[k] != ST_LE && state[k] != ST_EQ) continue;
      if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading)) break;
      if (reading != nullptr && *reading - ref > 1e7) {
        int rc = preprogress(env, w);
        if (rc != 0) return rc;
        int32_t restart = 0;
        rc = prechecklimits(env, w, &restart);
        if (rc != 0) return rc;
        if (restart != 0) break;
        if (w->prelimit < 0) {
          steplimit = true;
          break;
        }
        ref = *reading;
      }
      const bool keq = state[k] == ST_EQ;
      klits.clear();
      for (const prenode *e = w->rowhead[k]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0) continue;
        klits.push_back(e->coef > 0 ? e->col : e->col + n);
        kcol[e->col] = 1;
      }
      size_t pos = 0;
      size_t walked = 0;
      bool firstbatch = true;
      bool contained = false;
      std::vector<int32_t> batch;
      while (pos < klits.size()) {
        // The next batch: 32 literals with bits 1 .. 2^31 first, later 31 with bit 1 meaning
        // "conflicts with every earlier literal of the clique".
        batch.clear();
        // A row's mask holds the bits of the current batch only: the bits are given anew to
        // each batch.
        for (int32_t r : visited) rowmask[r] = 0;
        uint32_t M = firstbatch ? 0u : 1u;
        int bit = firstbatch ? 0 : 1;
        if (!firstbatch) {
          for (int32_t y : cand) conflmask[y] = 1u;
        }
        while (pos < klits.size() && bit < 32) {
          const int32_t x = klits[pos++];
          litbit[x] = 1u << bit;
          M |= 1u << bit;
          ++bit;
          batch.push_back(x);
        }
        for (int32_t x : batch) {
          const int32_t j = x < n ? x : x - n;
          const double sgn = x < n ? 1.0 : -1.0;
          ++walked;
          const bool last = walked == klits.size();
          int64_t cnt = 0;
          precolrelease(w, j);
          for (prenode *f = w->colhead[j]; f != nullptr; f = f->nextincol) {
            ++cnt;
            if (f->col < 0 || f->row == k) continue;
            const int32_t r = f->row;
            if (state[r] == ST_EXCLUDED || (state[r] & ST_DONOR) != 0) continue;
            if (f->coef * sgn <= 0) continue;
            if (rowvisit[r] == 0) {
              rowvisit[r] = 1;
              visited.push_back(r);
            }
            rowmask[r] |= litbit[x];
            ++rowcount[r];
            if (last && cliquestate(state[r]) && rowcount[r] == static_cast<int32_t>(walked)) {
              contained = true;
            }
          }
          prework(w, 5.0 * static_cast<double>(cnt));
        }
        if (pos == klits.size() && contained) {
          // The batch's bits must not outlive it: the next clique reads litbit as its own.
          for (int32_t x : batch) litbit[x] = 0;
          break;
        }
        // Conflicts from the rows that hold some but not all of their literals in the clique.
        for (int32_t r : visited) {
          if (rowcount[r] == 0 || rowcount[r] >= w->rowcnt[r] || w->rowcnt[r] <= 0) continue;
          if (rowwork[r] > allowance) continue;
          const double before = reading != nullptr ? *reading : 0.0;
          if (cliquestate(state[r])) {
            for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
              if (e->col < 0) continue;
              const int32_t y = e->coef > 0 ? e->col : e->col + n;
              if (incand[y] == 0) {
                if (!firstbatch) continue;
                incand[y] = 1;
                cand.push_back(y);
              }
              conflmask[y] |= rowmask[r];
            }
            prework(w, 3.0 * w->rowcnt[r]);
          } else {
            // Rows reached through literals added to the clique lie outside the neighbourhood
            // prepared above; they are sorted and tested before they are read.
            if (prepared[r] == 0) prepare(r);
            if (state[r] == ST_EXCLUDED) continue;
            const size_t room = cand.size() + static_cast<size_t>(w->rowcnt[r]);
            if (cand.capacity() < room) cand.reserve(std::max(room, 2 * cand.capacity()));
            cand.resize(room);
            int32_t nc = static_cast<int32_t>(room - static_cast<size_t>(w->rowcnt[r]));
            int32_t *ncp = firstbatch ? &nc : nullptr;
            if (w->rowmininf[r] == 0) {
              precliqueconfl(w, r, litbit.data(), conflmask.data(), incand.data(), cand.data(), ncp,
                             1.0, w->rowminact[r] - 100 * ft);
            }
            if (w->sense[r] == '=' && w->rowmaxinf[r] == 0) {
              const size_t now = static_cast<size_t>(nc);
              if (cand.size() < now + static_cast<size_t>(w->rowcnt[r])) {
                cand.resize(now + static_cast<size_t>(w->rowcnt[r]));
              }
              precliqueconfl(w, r, litbit.data(), conflmask.data(), incand.data(), cand.data(), ncp,
                             -1.0, -(w->rowmaxact[r] + 100 * ft));
            }
            cand.resize(static_cast<size_t>(nc));
          }
          if (reading != nullptr) rowwork[r] += *reading - before;
        }
        // Keep the candidates that conflict with the whole batch and lie outside the clique.
        size_t kept = 0;
        for (int32_t y : cand) {
          const int32_t c = y < n ? y : y - n;
          if (conflmask[y] == M && kcol[c] == 0) {
            cand[kept++] = y;
          } else {
            conflmask[y] = 0;
            incand[y] = 0;
          }
        }
        cand.resize(kept);
        for (int32_t x : batch) litbit[x] = 0;
        firstbatch = false;
        if (pos < klits.size()) continue;
        if (cand.empty()) break;
        if (keq) {
          for (int32_t y : cand) {
            const int32_t c = y < n ? y : y - n;
            if (fixflag[c] == 0) fixlist.push_back(c);
            fixflag[c] |= y < n ? 1 : 2;
          }
          break;
        }
        // Extend the clique: from the clique row holding most of the first candidates, else
        // by the first candidate alone.
        const size_t look = std::min<size_t>(cand.size(), 10);
        int32_t donor = -1;
        int32_t best = 0;
        std::vector<int32_t> counted;
        for (size_t q = 0; q < look; ++q) {
          const int32_t y = cand[q];
          const int32_t c = y < n ? y : y - n;
          const double sgn = y < n ? 1.0 : -1.0;
          int64_t cnt = 0;
          for (const prenode *f = w->colhead[c]; f != nullptr; f = f->nextincol) {
            ++cnt;
            if (f->col < 0 || f->row == k || f->coef * sgn <= 0) continue;
            const int32_t r = f->row;
            if (!cliquestate(state[r]) || (state[r] & ST_DONOR) != 0 || donorcnt[r] < 0) {
              continue;
            }
            if (donorcnt[r] == 0) counted.push_back(r);
            ++donorcnt[r];
            if (donorcnt[r] > best) {
              best = donorcnt[r];
              donor = r;
            }
          }
          prework(w, 3.0 * static_cast<double>(cnt));
        }
        for (int32_t r : counted) donorcnt[r] = 0;
        prenode *rowtail = nullptr;
        for (prenode *e = w->rowhead[k]; e != nullptr; e = e->nextinrow) rowtail = e;
        auto append = [&](int32_t y) {
          const int32_t c = y < n ? y : y - n;
          prenode *coltail = nullptr;
          int64_t cnt = 0;
          for (prenode *e = w->colhead[c]; e != nullptr; e = e->nextincol) {
            coltail = e;
            ++cnt;
          }
          prework(w, 2.0 * static_cast<double>(cnt));
          int status = 0;
          preaddnztail(env, w, c, k, coltail, rowtail, y < n ? 1.0 : -1.0, &status);
          if (status != 0) return false;
          rowtail = rowtail != nullptr ? rowtail->nextinrow : w->rowhead[k];
          premarkcol(w->chgq, c);
          w->rowmaxact[k] += 1.0;
          if (y >= n) w->rhs[k] -= 1.0;
          klits.push_back(y);
          kcol[c] = 1;
          ++added;
          return true;
        };
        bool failed = false;
        if (donor >= 0) {
          for (const prenode *e = w->rowhead[donor]; e != nullptr && !failed; e = e->nextinrow) {
            if (e->col < 0) continue;
            const int32_t y = e->coef > 0 ? e->col : e->col + n;
            if (incand[y] == 0 || kcol[e->col] != 0) continue;
            if (!append(y)) failed = true;
          }
          state[donor] |= ST_DONOR;
          donors.push_back(donor);
        } else if (!append(cand[0])) {
          failed = true;
        }
        premarkrow(w->chgq, k);
        touch(k);
        // The candidates left must conflict with the literals just added too.
        kept = 0;
        for (int32_t y : cand) {
          const int32_t c = y < n ? y : y - n;
          if (kcol[c] == 0 && !failed) {
            cand[kept++] = y;
          } else {
            conflmask[y] = 0;
            incand[y] = 0;
          }
        }
        cand.resize(kept);
        if (failed) break;
      }
      for (int32_t y : cand) {
        conflmask[y] = 0;
        incand[y] = 0;
      }
      cand.clear();
      if (contained) {
        if (!keq) droprow(k);
        state[k] = ST_EXCLUDED;
        donorcnt[k] = -1;
      } else if (!keq) {
        // The clique rows that the (extended) clique now holds go.
        for (int32_t r : visited) {
          if (rowcount[r] != w->rowcnt[r] || w->rowcnt[r] <= 0) continue;
          if (state[r] == ST_LE) droprow(r);
          state[r] = ST_EXCLUDED;
          donorcnt[r] = -1;
        }
      }
      for (int32_t r : visited) {
        rowvisit[r] = 0;
        rowmask[r] = 0;
      }
      int32_t nvisited = static_cast<int32_t>(visited.size());
      double units = 2.0 * nvisited;
      preclearmarks(m, &nvisited, visited.data(), rowcount.data(), &units);
      prework(w, units);
      visited.clear();
      for (int32_t x : klits) kcol[x < n ? x : x - n] = 0;
      for (int32_t r : donors) state[r] &= ~ST_DONOR;
      donors.clear();
    }

    if (!steplimit) {
      // Fixings: a literal that conflicts with every literal of an equality clique is never
      // active.
      for (int32_t j : fixlist) {
        for (const prenode *e = precolfirstlive(&w->colhead[j], w); e != nullptr;
             e = e->nextincol) {
          if (e->col >= 0) touch(e->row);
        }
        if (fixflag[j] == 3) {
          w->infcol = j;
          finish();
          return PRE_INFEASIBLE;
        }
        if (fixflag[j] == 1) {
          w->ub[j] = 0.0;
        } else {
          w->lb[j] = 1.0;
        }
        const int rc = prefixcolnarrow(env, w, j, ft);
        if (rc != 0) {
          finish();
          return rc;
        }
      }
    }
    finish();
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
