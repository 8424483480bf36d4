// The task of one panel of the numeric factorization: assembly of the panel's columns (from the
// normal equations of a work area, an explicit matrix in factor order, or a KKT matrix in input
// order), the updates of every finished panel below it in the elimination tree, the factor of
// its diagonal block, and suspension when a source panel is not finished yet.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/factor/barkernels.h"
#include "barrier/ipm/barwork.h"
#include "runtime/threads.h"

namespace zelvon {

barpaneldelay barpaneldelayhook = {{-1}, {0}};
std::atomic<int32_t> barassemblyroute{-1};

namespace {

// The accumulator column j of the normal equations A*Theta*A' + slacks (+ the bordered dense
// rows), rows >= j, added into acc (indexed by factor row).
void normalcolumn(const barwork *w, const barfactor *f, int32_t j, double *acc) {
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const double *theta = w->btheta;
  if (j < m) {
    for (int64_t e = w->arowbeg[j]; e < w->arowbeg[j + 1]; ++e) {
      const int32_t c = w->acolind[e];
      const double a = w->arowval[e];
      const int32_t dense = w->colmark[c];
      if (dense >= 0) {
        acc[m + dense] += a;
        continue;
      }
      if (f->groupfirstrow != nullptr && j >= f->groupfirstrow[c]) continue;
      const double t = theta[c];
      const int64_t end = w->acolbeg[c + 1];
      const double uni = w->unifcoef != nullptr ? w->unifcoef[c] : 0.0;
      if (uni != 0.0) {
        const double v = t * uni * uni;
        for (int64_t q = w->rowcolmap[e]; q < end; ++q) acc[w->arowind[q]] += v;
      } else {
        const double ta = t * a;
        for (int64_t q = w->rowcolmap[e]; q < end; ++q) acc[w->arowind[q]] += ta * w->aval[q];
      }
    }
    if (w->ncones > 0) barconeassemble(w, f, j, acc);
    if (w->rowsense[j] != '=') acc[j] += theta[n + j];
    return;
  }
  const int32_t item = w->denselist[j - m];
  if (item < n) {
    acc[j] -= 1.0 / theta[item];
  } else {
    const int32_t cone = item - n;
    acc[j] -= 0.5 * (1.0 / theta[w->conestart[cone]]);
  }
}

// Whether a panel of the normal equations is assembled straight into its block and rows below
// (small panels without cones or column groups) rather than column by column through the
// accumulator. Both give the same values up to rounding.
bool assembledirect(const barwork *w, const barfactor *f, int32_t p) {
  const int route = barassemblyroute.load(std::memory_order_relaxed);
  if (route >= 0) return route == 1;
  const int64_t width = f->panel[p];
  return w->ncones == 0 && f->groupfirstrow == nullptr && width >= 3 &&
         width * f->collen[p] <= 30000;
}

// The direct assembly of the normal-equations panel p: every sparse column of A is taken at its
// first row inside the panel, and all its pairs of rows (l, i) with l in the panel and i >= l
// receive a(i) * theta * a(l) at once; a dense column puts its coefficient into its bordered row;
// a row slack adds its scaling to the diagonal. The bordered rows' panels get minus the inverse
// scaling of their item on the diagonal.
template <typename T, typename Put>
void normaldirect(const barwork *w, const barfactor *f, int32_t p, Put put) {
  const int32_t width = f->panel[p];
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const double *theta = w->btheta;
  const int32_t end = p + width;
  for (int32_t j = p; j < end; ++j) {
    if (j >= m) {
      const int32_t item = w->denselist[j - m];
      if (item < n) {
        put(j, j - p, -1.0 / theta[item]);
      } else {
        put(j, j - p, -0.5 * (1.0 / theta[w->conestart[item - n]]));
      }
      continue;
    }
    for (int64_t e = w->arowbeg[j]; e < w->arowbeg[j + 1]; ++e) {
      const int32_t k = w->acolind[e];
      const int32_t dense = w->colmark[k];
      if (dense >= 0) {
        put(m + dense, j - p, w->arowval[e]);
        continue;
      }
      const int64_t q0 = w->rowcolmap[e];
      // Taken once per panel: at the column's first row inside it.
      if (q0 > w->acolbeg[k] && w->arowind[q0 - 1] >= p) continue;
      const int64_t qend = w->acolbeg[k + 1];
      const double t = theta[k];
      const double uni = w->unifcoef != nullptr ? w->unifcoef[k] : 0.0;
      for (int64_t ql = q0; ql < qend && w->arowind[ql] < end; ++ql) {
        const int32_t l = w->arowind[ql] - p;
        if (uni != 0.0) {
          const double v = t * uni * uni;
          for (int64_t qi = ql; qi < qend; ++qi) put(w->arowind[qi], l, v);
        } else {
          const double ta = t * w->aval[ql];
          for (int64_t qi = ql; qi < qend; ++qi) put(w->arowind[qi], l, ta * w->aval[qi]);
        }
      }
    }
    if (w->rowsense[j] != '=') put(j, j - p, theta[n + j]);
  }
}

template <typename T>
void assemble(const barwork *w, barfactor *f, int32_t p, const int32_t *map, T *block,
              double *acc) {
  const int32_t width = f->panel[p];
  const int32_t c = f->collen[p];
  const int32_t *rows = f->colrows[p];
  T *rect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(width) * (width + 1) / 2;
  std::memset(block, 0, static_cast<size_t>(width) * width * sizeof(T));
  std::memset(rect, 0, static_cast<size_t>(c - width) * width * sizeof(T));
  auto put = [&](int32_t row, int32_t j, double v) {
    const int32_t t = map[row];
    if (t < width) {
      T &x = block[static_cast<int64_t>(t) * width + j];
      x = static_cast<T>(x + v);
    } else {
      T &x = rect[static_cast<int64_t>(t - width) * width + j];
      x = static_cast<T>(x + v);
    }
  };
  const bool direct = f->source == FACTOR_NORMAL && assembledirect(w, f, p);
  if (direct) normaldirect<T>(w, f, p, put);
  for (int32_t j = 0; j < width && !direct; ++j) {
    const int32_t col = p + j;
    switch (f->source) {
      case FACTOR_NORMAL: {
        normalcolumn(w, f, col, acc);
        for (int32_t t = j; t < c; ++t) {
          const int32_t row = rows[t];
          const double v = acc[row];
          if (v == 0.0) continue;
          acc[row] = 0.0;
          put(row, j, v);
        }
        break;
      }
      case FACTOR_EXPLICIT: {
        double d = f->mdiag[col];
        if (f->diagadj != nullptr) d += f->diagadj[col];
        put(col, j, d);
        for (int64_t e = f->mcolstart[col]; e < f->mcolstart[col + 1]; ++e) {
          put(f->mrowidx[e], j, f->mvals[e]);
        }
        break;
      }
      default: {
        const int32_t o = f->invperm[col];
        put(col, j, f->mdiag[o]);
        for (int64_t e = f->mcolstart[o]; e < f->mcolstart[o + 1]; ++e) {
          const int32_t t = f->perm[f->mrowidx[e]];
          if (t > col) put(t, j, f->mvals[e]);
        }
        break;
      }
    }
  }
  if (f->source == FACTOR_NORMAL && f->ngroups > 0) bargroupupdate(w, f, p, map, block, acc);
  for (int32_t j = 0; j < width; ++j) {
    f->asmdiag[p + j] = static_cast<double>(block[static_cast<int64_t>(j) * width + j]);
    if (f->pivorder != nullptr) f->pivorder[p + j] = p + j;
  }
}

void delayhook(int32_t p) {
  if (barpaneldelayhook.column.load(std::memory_order_relaxed) != p) return;
  const int32_t micros = barpaneldelayhook.micros.load(std::memory_order_relaxed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (std::chrono::steady_clock::now() < until) spinpause(1);
}

template <typename T>
void paneltask(barwork *w, barfactor *f, int32_t p, int32_t resume, barthreadrec *th) {
  const int32_t width = f->panel[p];
  const int32_t c = f->collen[p];
  const int32_t *rows = f->colrows[p];
  auto *map = reinterpret_cast<int32_t *>(th->workvec);
  for (int32_t t = 0; t < c; ++t) map[rows[t]] = t;
  T *block = reinterpret_cast<T *>(th->scratch);
  T *wbuf = reinterpret_cast<T *>(th->scratch + FACTOR_DENSEWORK / 2);
  double *acc = th->scratch + FACTOR_DENSEWORK;
  T *tmp = reinterpret_cast<T *>(acc);
  T *pv = static_cast<T *>(f->colvals[p]);
  if (resume == PANEL_FRESH) {
    assemble(w, f, p, map, block, acc);
  } else {
    for (int32_t i = 0; i < width; ++i) {
      std::memcpy(block + static_cast<int64_t>(i) * width, pv + barpanelrowoffset(i, width),
                  static_cast<size_t>(i + 1) * sizeof(T));
    }
  }
  int32_t waiting = PANEL_DONE;
  bool resuming = resume >= 0;
  for (int64_t k = f->updstart[p]; k < f->updstart[p + 1] && waiting == PANEL_DONE; ++k) {
    const int32_t sn = f->updsn[k];
    const int32_t snend = sn + f->snwidth[sn];
    if (resuming && snend <= resume) continue;
    int32_t src = sn;
    if (resuming) {
      src = resume;
      resuming = false;
    }
    for (; src < snend; src += f->panel[src]) {
      if (f->colstate[src].load(std::memory_order_acquire) != PANEL_DONE) {
        waiting = src;
        break;
      }
      barpanelupdate<T>(f, src, f->updpos[k] - (src - sn), p, map, block, wbuf, tmp);
    }
  }
  if (waiting == PANEL_DONE) {
    const int32_t snfirst = barblockfirst(f->snwidth, p);
    int32_t src = resuming ? resume : snfirst;
    for (; src < p; src += f->panel[src]) {
      if (f->colstate[src].load(std::memory_order_acquire) != PANEL_DONE) {
        waiting = src;
        break;
      }
      barpanelupdate<T>(f, src, p - src, p, map, block, wbuf, tmp);
    }
  }
  if (waiting == PANEL_DONE) {
    delayhook(p);
    barpivotcells cells{&th->minpivot, &th->nreg, &th->n2x2};
    if (f->pivorder != nullptr) {
      barpivotbk<T>(f, p, cells, block);
    } else if (f->source == FACTOR_EXPLICIT) {
      barpivotpsd<T>(f, p, cells, block);
    } else {
      barpivotldl<T>(f, p, cells, block);
    }
  }
  for (int32_t i = 0; i < width; ++i) {
    std::memcpy(pv + barpanelrowoffset(i, width), block + static_cast<int64_t>(i) * width,
                static_cast<size_t>(i + 1) * sizeof(T));
  }
  f->colstate[p].store(waiting, std::memory_order_release);
}

}  // namespace

void barpanelfactor(ZLVmodel *, barwork *work, barfactor *f, int32_t p, int32_t resume,
                    barthreadrec *thread) {
  if (f->singleprec != 0) {
    paneltask<float>(work, f, p, resume, thread);
  } else {
    paneltask<double>(work, f, p, resume, thread);
  }
}

}  // namespace zelvon
