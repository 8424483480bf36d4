// Refactorization of the simplex basis: the loop that factors until a usable factor stands
// (storage growth, stricter thresholds, repair of singular bases), the renumbering of the basis
// into pivot order with the arrays that move with it, and the reset of the update state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "env/envlife/subenv.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double LU_MAXPIVRATIO = 1e15;        // pivots spread wider: tighten the threshold
constexpr double LU_MAXPIVRATIOSCALED = 1e12;  // the same for scaled models
// The pivot threshold climbs in these two steps. Both the singular repair and the pivot-spread
// test go from the current value to 0.5 and then to 0.9, and at 0.9 the spread test is skipped.
constexpr double LU_TOLSTEP1 = 0.5;
constexpr double LU_TOLSTEP2 = 0.9;
constexpr double LU_GROWTH = 1.5;
constexpr int32_t LU_MAXREPEATS = 30;

// A work area without an environment behaves as if the parameter were 1.
int endfac(const spxwork *w) {
  return w->env != nullptr ? w->env->par[P_ZELV_PAR_SIMPLEXENDFAC].i : 1;
}

// "Replace": the slack of the row left without pivot takes the dependent position.
template <typename T>
void replaceslack(spxwork *w, lufactor<T> *f, int32_t row, int32_t pos) {
  // The slack of row r is variable n + r, so with n = 5 and row 2 variable 7 takes the position.
  // The caller gives the outgoing variable its nonbasic status first; if that variable is this
  // same slack, the position written here has to win.
  f->basishead[pos] = w->n + row;
  w->vstat[w->n + row] = pos;
}

// Writes the header in pivot order (new[k] = old[pivpos[k]]) and rewrites vstat.
template <typename T>
void permuteheader(spxwork *w, lufactor<T> *f) {
  // pivpos maps new to old positions and pospiv is its inverse. With pivpos = {2, 0, 1} the header
  // {7, 3, 9} becomes {9, 7, 3}, and a leaverow of 2 becomes pospiv[2] = 0. Both maps must still
  // describe the factorization just made.
  int32_t m = f->m;
  if (w->leaverow >= 0) w->leaverow = f->pospiv[w->leaverow];
  if (w->basishead2 != nullptr) {
    for (int32_t k = 0; k < m; k++) w->basishead2[k] = f->basishead[f->pivpos[k]];
    std::swap(w->basishead2, f->basishead);
  } else {
    int32_t *tmp = f->wlist;  // all zero again below
    for (int32_t k = 0; k < m; k++) tmp[k] = f->basishead[f->pivpos[k]];
    for (int32_t k = 0; k < m; k++) {
      f->basishead[k] = tmp[k];
      tmp[k] = 0;
    }
  }
  // Basic variables store their position in vstat and nonbasic ones a negative status, so
  // rewriting the m header entries is enough; the nonbasic statuses stay as they are.
  if (w->vstat != nullptr)
    for (int32_t k = 0; k < m; k++) w->vstat[f->basishead[k]] = k;
}

// Permutes a double array by pivot order into its second buffer and swaps the two.
template <typename T>
void permutebuffers(lufactor<T> *f, double *&a, double *&b) {
  // The result is built in the second buffer because an in-place permutation would overwrite
  // entries still to be read. The swap changes which memory a points to, so a pointer taken
  // earlier would then see the old order.
  if (a == nullptr || b == nullptr) return;
  for (int32_t k = 0; k < f->m; k++) b[k] = a[f->pivpos[k]];
  std::swap(a, b);
}

// Serves work areas with neither a dual nor a primal record, where no pricing arrays have to
// follow the header.
template <typename T>
void lupermplain(spxwork *w, lufactor<T> *f) {
  permuteheader(w, f);
}

template <typename T>
void lupermdual(spxwork *w, lufactor<T> *f, workctr *wc) {
  spxdualrec *d = w->dualrec;
  // A pivot is still pending if both entervar and leaverow are set. Its weight update has to run
  // before permuteheader, while leaverow, the header and the weights share the old numbering.
  if (w->request != 1 && w->request != 9 && !w->holdflag && w->entervar >= 0 &&
      w->leaverow >= 0 && w->pricerule != 0) {
    if (w->pricerule == 2) {
      spxdualweightupd(w, wc);
    } else {
      spxdseupdate(w, wc);
    }
  }
  // For request 1 the weights move just in the one combination tested here; for other requests
  // they follow the header whatever the pricing rule.
  bool moveweights =
      w->request != 1 || (w->pricerule == 1 && w->normstate == 3 && !f->refactorneeded);
  if (moveweights) permutebuffers(f, d->weights, d->weights2);
  permuteheader(w, f);
  workadd(wc, 3.0 * f->m * wc->rate);
}

template <typename T>
void lupermprimal(spxwork *w, lufactor<T> *f) {
  spxprimalrec *p = w->primalrec;
  int32_t m = f->m;
  if (w->pricerule == 0 && w->request != 9 && p->refweights) {
    spxwidth<T> &vw = spxwidthof<T>(w);
    if (w->entervar >= 0 && vw.colout.idx != nullptr) {
      luvec<T> &c = vw.colout;
      // A count of -1 means colout is dense and has no index list. It is packed in place, which
      // works because k never passes i: {0, 5, 0, 7} gives values 5, 7 with indices 1, 3. Entries
      // within zerotol are dropped.
      if (c.count == -1) {
        int32_t k = 0;
        for (int32_t i = 0; i < m; i++) {
          T v = c.val[i];
          if (luabs(v) > w->zerotol) {
            c.val[k] = v;
            c.idx[k++] = i;
          }
        }
        c.count = k;
      }
      // The packed values stay put and just their row indices are renumbered from old to new
      // positions.
      for (int32_t t = 0; t < c.count; t++) c.idx[t] = f->pospiv[c.idx[t]];
    }
    if (vw.xb != nullptr) {
      T *tmp = f->wval;  // all zero again below
      for (int32_t k = 0; k < m; k++) tmp[k] = vw.xb[f->pivpos[k]];
      for (int32_t k = 0; k < m; k++) {
        vw.xb[k] = tmp[k];
        tmp[k] = 0;
      }
    }
  }
  permutebuffers(f, p->posbound, p->posbound2);
  if (w->rowflag != nullptr) {
    // The flags pass through the integer scratch array, which is handed back zeroed like the other
    // scratch arrays.
    int32_t *tmp = f->wmark;
    for (int32_t k = 0; k < m; k++) tmp[k] = w->rowflag[f->pivpos[k]];
    for (int32_t k = 0; k < m; k++) {
      w->rowflag[k] = static_cast<char>(tmp[k]);
      tmp[k] = 0;
    }
  }
  // A zero normcount[0] says there are no norms worth carrying over; lurepair sets it to zero when
  // it changes the basis outside the repairmode branch.
  if (w->normcount[0] > 0) permutebuffers(f, p->posnorms, p->posnorms2);
  permuteheader(w, f);
}

// Repair of a singular basis. Returns -2 when the factorization loop should repeat, else the
// result of lurefactor.
constexpr int LU_REPEAT = -2;

// A is the number of positions left without a pivot. They stand at the end of the pivot order, so
// with m = 10 and A = 2 the entries k = 8 and 9 of pivrow and pivpos name the uncovered rows and
// the dependent positions. A return of 0 can come with a changed status, which the caller has to
// read.
template <typename T>
int lurepair(spxwork *w, lufactor<T> *f, int32_t A) {
  ZLVenv *env = w->env;
  int32_t m = f->m;
  int32_t n = w->n;
  double infb = w->infbound;
  if (w->repairmode >= 2) {
    for (int32_t k = m - A; k < m; k++) {
      int32_t row = f->pivrow[k], pos = f->pivpos[k];
      int32_t var = f->basishead[pos];
      // Mode 2 puts back the saved statuses; higher modes pick a finite bound, lower before upper,
      // and fall back to free. Neither raises the threshold or counts as trouble.
      if (w->repairmode == 2) {
        w->vstat[var] = w->vstatsave[var];
      } else if (var >= n) {
        w->vstat[var] = VSTAT_LOWER;
      } else {
        int32_t st = w->lb[var] > -infb  ? VSTAT_LOWER
                     : w->ub[var] < infb ? VSTAT_UPPER
                                            : VSTAT_FREE;
        w->vstat[var] = st;
        spxrowcopyaddcol(w->rowcopy, w, var, st == VSTAT_UPPER ? -1 : 1);
      }
      replaceslack(w, f, row, pos);
    }
    // Saved statuses are used for one repair. If the basis is singular again, the next call takes
    // the ordinary path below.
    if (w->repairmode == 2) w->repairmode = 1;
    return LU_REPEAT;
  }
  // The norms belong to the basis being changed, so they are invalidated before any variable is
  // exchanged.
  if (w->normcount[0] > 0) {
    w->normcount[0] = 0;
    w->normcount[1] = 0;
  }
  bool noiters = w->iterbase + w->iters == 0;
  // Tightens the threshold without ever lowering it: at least 0.5 on the first call, at least 0.9
  // afterwards. The result turns true once repaircount was already above 4, which is the sixth
  // call when counting from 0.
  auto escalate = [&]() {
    spxshrinkluintsel(w);
    if (w->repaircount == 0) {
      w->markowitztol = std::max(w->markowitztol, LU_TOLSTEP1);
      w->repaircount = 1;
      return false;
    }
    w->markowitztol = std::max(w->markowitztol, LU_TOLSTEP2);
    int32_t was = w->repaircount++;
    return was > 4;
  };
  if (w->qprec != nullptr) {
    lpstatadd(&w->lpstatdropped, A);
    logmsg(env, "Warning: %d variables dropped from basis\n", A);
    if (noiters) {
      // A singular starting basis with no iterations behind it is reported to the caller by its
      // own code instead of being repaired.
      if (w->warmbasis == -1 || w->warmbasis == 1) return LU_SINGULARSTART1;
      if (w->warmbasis > 1) return LU_SINGULARSTART2;
    }
    if (w->repaircount > 99 || spxsubmiplevel(w) > 1 || (endfac(w) == 0 && w->repaircount > 4))
      return LU_NUMTROUBLE;
    escalate();
    if (noiters) {
      if (w->repaircount == 1) logmsg(env, "Warning: starting basis discarded\n");
      if (w->repaircount > 2) return LU_NUMTROUBLE;
      w->status = SPX_STARTDISCARDED;
      return 0;
    }
    // The QP basis is repaired by rolling back its exchange history, not by putting in slacks.
    // Zero means that no usable earlier basis was reached.
    if (luqprepair(w) == 0) return LU_NUMTROUBLE;
    if (w->quad == 0 && env != nullptr && env->par[P_Quad].i != 0 && w->repaircount >= 5)
      w->status = SPX_TOEXTENDED;
    return LU_REPEAT;
  }
  bool tempfix = false;
  if (w->warmbasis > 0 && noiters) {
    if (w->warmbasis == 1) return LU_SINGULARSTART1;
    if (w->warmbasis == 2) return LU_SINGULARSTART2;
    tempfix = true;
  } else if (w->iters == 0 && w->iterbase > 0) {
    // No iterations in this run but some before it: the repair goes straight to the temporary fix,
    // without the warning, the trouble count or a tighter threshold.
    tempfix = true;
  }
  if (!tempfix) {
    if (w->repaircount <= 5) lpstatadd(&w->lpstatdropped, A);
    logmsg(env, "Warning: %d variables dropped from basis\n", A);
    if (spxsubmiplevel(w) > 1 || (endfac(w) == 0 && w->repaircount > 4)) return LU_NUMTROUBLE;
    w->numtrouble++;
    if (w->primalrec != nullptr) w->primalrec->troublectr = 0;
    bool straight = escalate();
    if (!straight && w->discardstart > 0) {
      w->status = SPX_STARTDISCARDED;
      return 0;
    }
  }
  // Temporary fix: the dependent variables leave the basis, the last one fixed for now.
  if (w->ntmpfix >= w->tempfixlimit) {
    logdebug(env, "Temporary fix limit exceeded\n");
    return LU_NUMTROUBLE;
  }
  // One variable per repair enters tmpfixlist, so the single limit check above covers the loop.
  // With A = 3 the first two variables become nonbasic at lower or free, and the third is fixed
  // and recorded.
  for (int32_t k = m - A; k < m; k++) {
    int32_t row = f->pivrow[k], pos = f->pivpos[k];
    int32_t var = f->basishead[pos];
    if (k == m - 1) {
      w->vstat[var] = w->lb[var] > -infb ? VSTAT_FIXED : VSTAT_TEMPFIXED;
      w->tmpfixlist[w->ntmpfix++] = var;
    } else {
      if (w->lb[var] > -infb) {
        w->vstat[var] = VSTAT_LOWER;
      } else {
        w->vstat[var] = VSTAT_FREE;
        w->freedropcount++;
      }
      // Slack variables are skipped because the row copy is told about structural columns alone.
      if (var < n) spxrowcopyaddcol(w->rowcopy, w, var, 1);
    }
    replaceslack(w, f, row, pos);
    // The position now belongs to the slack, so the bound stored by position must be the slack's
    // own.
    if (w->dualmode == 0 && w->primalrec != nullptr && w->primalrec->posbound != nullptr)
      w->primalrec->posbound[pos] = w->ub[n + row];
    if (w->rowflag != nullptr) w->rowflag[pos] = 'N';
  }
  // Compacts the shift list in place, in its old order, keeping the shifts of nonbasic variables.
  // A slack that has just become basic loses its entry here.
  int32_t keep = 0;
  for (int32_t t = 0; t < w->nshift; t++) {
    if (w->vstat[w->shiftvars[t]] < 0) {
      w->shiftvars[keep] = w->shiftvars[t];
      w->shiftvals[keep] = w->shiftvals[t];
      keep++;
    }
  }
  w->nshift = keep;
  // The basis has changed, so the flags are rebuilt from vstat over all m + n variables: 1 for
  // nonbasic, 0 for basic.
  if (w->dualmode == 0 && w->pricerule != 0 && m + n > 0) {
    for (int32_t j = 0; j < m + n; j++) {
      bool nb = w->vstat[j] < 0;
      if (w->primalrec != nullptr && w->primalrec->varflags != nullptr)
        w->primalrec->varflags[j] = nb ? 1.0 : 0.0;
      if (w->varflag != nullptr) w->varflag[j] = nb ? 1 : 0;
    }
  } else if (w->primalrec != nullptr && w->primalrec->refweights) {
    w->request = 6;
  }
  return LU_REPEAT;
}

// Grows the shared storage after an overflow: 0 or 10001.
template <typename T>
int growstorage(spxwork *w, lufactor<T> *f) {
  ZLVenv *env = w->env;
  // The old contents are freed, not copied, because the loop in refactorpath starts the
  // factorization over after a growth.
  envfree(env, f->storidx);
  envfree(env, f->storval);
  f->storidx = nullptr;
  f->storval = nullptr;
  constexpr int64_t maxcap = std::numeric_limits<int64_t>::max();
  // Capacity rises by half, for example from 1000 to 1500, unless stortop equals storcap, which
  // asks for a new allocation of the same size.
  if (f->stortop != f->storcap) {
    if (f->storcap == maxcap) return ZLV_ERROR_OUT_OF_MEMORY;
    double g = std::floor(LU_GROWTH * static_cast<double>(f->storcap));
    // Casting a double of 2^63 or more to int64_t is undefined, so such a value is capped first.
    f->storcap = g >= 9223372036854775808.0 ? maxcap : static_cast<int64_t>(g);
  }
  f->growcount++;
  if (f->storcap < 1) return 0;
  size_t cap = static_cast<size_t>(f->storcap);
  // Guards the byte count against wrapping around in size_t.
  if (cap > std::numeric_limits<size_t>::max() / sizeof(T)) return ZLV_ERROR_OUT_OF_MEMORY;
  f->storidx = static_cast<int32_t *>(envmalloc(env, cap * sizeof(int32_t)));
  f->storval = static_cast<T *>(envmalloc(env, cap * sizeof(T)));
  if (f->storidx == nullptr || f->storval == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Runs in a fixed order: early stops, factorization loop, permutation into pivot order, reset of
// the update state. A return of 0 means either a usable factor or a stop recorded in status; other
// values are error codes.
template <typename T>
int refactorpath(spxwork *w, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(w);
  ZLVenv *env = w->env;
  int32_t m = w->m;
  double rate = wc->rate;
  spxdualinfrefresh(w, 0);
  f->savedidx = -1;
  // Cycling watch.
  if (w->iters - w->cyclestart > m / 5) {
    if (w->cyclehits > LU_MAXREPEATS && w->qprec == nullptr) {
      w->status = SPX_CYCLING;
      return 0;
    }
    // Opens a new watch window when nothing has repeated, no variable is watched, or the window is
    // older than 2m iterations. With m = 1000 the check starts after more than 200 iterations and
    // renews after more than 2000.
    if (w->cyclehits == 0 || w->cyclevar == -1 || w->iters - w->cyclestart > 2.0 * m) {
      // With no entering variable the value is -2, not -1, since -1 would count as an unset watch
      // and reopen the window at the next check.
      w->cyclevar = w->entervar >= 0 ? w->entervar : -2;
      w->cyclestart = w->iters;
      w->cycleperiod = 0;
    }
  }
  // Read before the factorization because the average needs the update count of the outgoing
  // factor; the flag is used again for candlistlen.
  bool updated = f->updcount >= 1;
  f->avgspikennz = updated ? static_cast<int32_t>(f->spikennz / f->updcount) : 0;
  f->spikennz = 0;
  if (w->primalrec != nullptr) {
    w->primalrec->candcount[0] = 0;
    w->primalrec->candcount[1] = 0;
  } else if (w->qprec != nullptr) {
    w->qprec->pendingcount = 0;
  }
  if (spxrefactorquit(w) && (w->dualrec != nullptr || w->qprec != nullptr)) {
    w->status = SPX_STOPREFACTOR;
    return 0;
  }
  if (f->arraystate != 0) {
    int rc = lureallocarrays(env, m, f, 1);
    if (rc != 0) return rc;
  }
  w->refactors++;
  if ((w->request == 5 || w->request == 6 || w->request == 7) && endfac(w) != 0 &&
      spxsubmiplevel(w) <= 1)
    w->markowitztol = std::max(w->markowitztol, LU_TOLSTEP1);
  if (env != nullptr) envpollcallback(env, nullptr);

  bool shortcut = f->updcount == 0 && w->factorfresh && m >= 1 && w->request != 6 &&
                  w->wflags > 0 && w->quad == 0 && w->qprec == nullptr;
  if (shortcut) {
    // The existing factor already matches the header and has no updates, so identity maps let the
    // shared rebuild code below run without moving anything.
    for (int32_t k = 0; k < m; k++) {
      f->pivpos[k] = k;
      f->pospiv[k] = k;
    }
  }
  for (;;) {
    if (!shortcut) {
      // The factorization overwrites the factor's entries: until it succeeds the factor holds
      // none, and a factorization that stops early (a limit, a stop request, an error) leaves it
      // marked so that nothing solves with it and the next refactorization factors again.
      f->refactorneeded = 1;
      w->factorfresh = 0;
      f->workblock.used = 0;
      f->storused = 0;
      // Storage fills from both ends: storused counts up from 0 while stortop comes down from the
      // last slot.
      f->stortop = f->storcap - 1;
      lpstatadd(&w->lpstatprecision, w->quad);
      int32_t A = 0, B = 0;
      int rc = lufactorize<T>(w, w->border, m, w->n, w->colbeg, w->colcnt, w->colind, w->colval,
                              w->zerotol, w->markowitztol, f->basishead, f, &A, &B, wc);
      // The order of these tests matters: an error in B comes first, then a stop shown by status,
      // then a positive rc. After that a too small storage or a singular basis leads to another
      // round.
      if (B != 0) return B;
      if (w->status != SPX_RUNNING) return 0;
      if (rc > 0) return rc;
      if (rc == LU_STORAGESMALL) {
        rc = growstorage(w, f);
        if (rc != 0) return rc;
        continue;
      }
      if (A > 0) {
        w->factorcount++;
        rc = lurepair(w, f, A);
        if (rc != LU_REPEAT) return rc;
        continue;
      }
      w->factorcount++;
    }
    // Cleared so that a bad pivot spread in the reused factor leads to a real factorization on the
    // next round.
    shortcut = false;
    // Success test: badly spread pivots ask for a stricter threshold.
    if (w->markowitztol < LU_TOLSTEP2) {
      double mn = 1e100, mx = 0;
      for (int32_t k = 0; k < m; k++) {
        double v = static_cast<double>(luabs(f->pivval[k]));
        mn = std::min(mn, v);
        mx = std::max(mx, v);
      }
      // Pivots from 1e-9 to 1e4 give a ratio of 1e13, which is accepted for an unscaled model but
      // refactored for a scaled one. At most two such retries follow, since the test no longer
      // applies at 0.9.
      double r = m == 0 ? 0 : mx / mn;
      if (r > LU_MAXPIVRATIO || (r > LU_MAXPIVRATIOSCALED && w->colscale != nullptr)) {
        w->markowitztol = w->markowitztol < LU_TOLSTEP1 ? LU_TOLSTEP1 : LU_TOLSTEP2;
        continue;
      }
    }
    break;
  }

  // Rebuild after the factorization.
  if (w->qprec != nullptr) {
    spxqprec *q = w->qprec;
    // Values below -1 count up by one per refactorization: -3 goes to -2, then to -1, and the next
    // time the countdown is reloaded from its start value.
    if (q->countdown < -1) {
      q->countdown++;
    } else {
      q->countdown = q->countdownstart;
    }
  }
  if (w->repairmode == 3) w->repairmode = 0;
  f->refactorneeded = 0;
  w->slackstart = 0;  // the factored basis is the one to start from from now on
  f->unz = m >= 1 ? f->urowstart[m] + m : 0;
  f->lnz = m >= 1 ? f->lcolstart[m] + m : 0;
  if (w->primalrec != nullptr) {
    if (w->pricerule != 0 && (w->nshift > 0 || w->candcount > 0)) {
      w->primalrec->candlistlen = 0;
    } else {
      w->primalrec->candlistlen =
          updated ? std::max(10, static_cast<int32_t>(0.5 * f->avgspikennz)) : 10;
    }
  }
  int32_t sc = f->spike.count;
  // Clears just the listed places, so the cost follows the spike's length and not m.
  for (int32_t t = 0; t < sc; t++) f->spike.val[f->spike.idx[t]] = 0;
  f->spike.count = 0;
  workadd(wc, 2.0 * sc * rate);
  if (m >= 1) {
    // These calls read pivpos and pospiv as the map from old to new positions, so they must come
    // before the loop below resets both to identity.
    if (w->dualrec != nullptr) {
      lupermdual(w, f, wc);
    } else if (w->primalrec != nullptr) {
      lupermprimal(w, f);
    } else {
      lupermplain(w, f);
    }
  }
  if (w->dualrec != nullptr && w->dualrec->density != nullptr) {
    spxdualrec *d = w->dualrec;
    mdldata *data = w->model != nullptr ? w->model->data : nullptr;
    if (data != nullptr && data->state == 4 && env != nullptr && env->par[P_NormAdjust].i == -1 &&
        w->iters > 2.0 * m) {
      // Both pointers are nulled after the free, so later refactorizations skip this block while
      // density stays null.
      envfree(env, d->density);
      envfree(env, d->density2);
      d->density = nullptr;
      d->density2 = nullptr;
    } else {
      luestdensity<T>(f, &d->densitymode, m, d->density, wc);
    }
  }
  f->upos = f->pivpos;
  f->uidx = f->pospiv;
  // Everything is in pivot order now, so position k holds pivot k. Row and column ends start out
  // at the next start: ucolstart {0, 3, 5} gives ends 3 and 5.
  for (int32_t k = 0; k < m; k++) {
    f->firsteta[k] = LU_NOETA;
    f->pivpos[k] = k;
    f->pospiv[k] = k;
    f->ucolend[k] = f->ucolstart[k + 1];
    f->urowend[k] = f->urowstart[k + 1];
    f->urowmid[k] = f->urowstart[k + 1];
  }
  // Positions from m up to poscap are unused and marked -1; unpos = m is the first of them.
  for (int32_t k = m; k < f->poscap; k++) f->pospiv[k] = -1;
  workadd(wc, 9.0 * m * rate);
  f->unpos = m;
  f->shiftmode = 1;
  f->shiftcost = 0;
  // The limit is m^0.7 with a floor of 20: m = 50 gives 20, m = 1000 about 126.
  f->shiftlimit = std::max(20.0, std::pow(static_cast<double>(m), 0.7));
  int32_t ut = f->utrifirst, nt = f->ntri;
  // With ut = 2, nt = 5 and m = 8, utype becomes -1, -1, 0, 1, 2, -2, -2, -2. The values from 0 up
  // are indices into trirowlist, which holds rows 2, 3 and 4.
  for (int32_t k = 0; k < ut; k++) f->utype[k] = -1;
  for (int32_t k = ut; k < nt; k++) {
    f->trirowlist[k - ut] = k;
    f->utype[k] = k - ut;
  }
  f->ntrirow = nt - ut;
  for (int32_t k = nt; k < m; k++) f->utype[k] = -2;
  workadd(wc, ut * rate + 2.0 * nt * rate);
  // Searches backwards for the last empty column of U at or after nt. If columns 7 and 6 have
  // entries and 5 is empty, ulastcol is 5 and three columns are charged; with no empty column it
  // is nt.
  int32_t last = nt;
  int32_t examined = 0;
  for (int32_t k = m - 1; k >= nt; k--) {
    examined++;
    if (f->ucolstart[k + 1] == f->ucolstart[k]) {
      last = k;
      break;
    }
  }
  f->ulastcol = last;
  workadd(wc, rate * examined);
  w->factorfresh = 1;
  if (env != nullptr && w->model != nullptr &&
      (env->par[P_ZELV_PAR_LPSTATS].i == 2 || env->par[P_ZELV_PAR_LPSTATS].i == -3)) {
    // The condition number is computed on a copy of the work counter, so gathering statistics does
    // not add to the work charged to the solve.
    workctr copy;
    workctrcopy(&copy, wc);
    double kappa = 0;
    if (spxkappasel(w->model, &kappa, &copy) == 0) lpstatadd(&w->lpstatkappa, kappa);
  }
  return 0;
}

}  // namespace

// Request 0 updates the standing factor for the pending pivot, or does nothing under holdflag;
// other requests refactor. Whatever the result, the saved row is dropped afterwards because it
// belonged to the factor as it was before.
template <typename T>
int lurefactor(spxwork *work, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  int rc;
  if (work->request == 0) {
    rc = work->holdflag ? 0 : luupdate<T>(work, wc);
  } else {
    rc = refactorpath<T>(work, wc);
  }
  f = spxfactorof<T>(work);
  if (f != nullptr) {
    f->savedrow.count = 0;
    f->savedidx = -1;
  }
  return rc;
}

// ---- QP simplex repair ---------------------------------------------------------------------

namespace {

// Rolls the QP basis back to an earlier point of its exchange history and rebuilds vstat, bounds
// and header for it. Returns 1 if exactly n of the 2n variables end up basic, else 0; a 0 can come
// after vstat has been changed.
template <typename T>
int qprepair(spxwork *w, lufactor<T> *f) {
  spxqprec *qp = w->qprec;
  int32_t n = w->n;
  int32_t Q = qp->ncols;
  int32_t h = qp->nhist;
  // Keeps the newest entries out of the search for a cut. With n = 50, a history of 100 gives 100
  // - min(10, 5) = 95 candidates and a history of 10 gives 8.
  int32_t lim = std::max(20, n / 5) < h ? h - std::min(h / 10, n / 10) : h - 2;
  if (lim <= 2) return 0;
  // The entry with the smallest score is where the history is cut.
  int32_t best = -1;
  int64_t bestscore = 0;
  int64_t r = 100;
  for (int32_t i = 0; i < lim; i++) {
    int32_t c = qp->histcode[i];
    bool flagged = c >= 1001;
    int32_t cp = flagged ? c - 2000 : c;
    // r is the distance from the last flagged entry, so cuts at or soon after one score low. An
    // unflagged 15 in first place scores 101, while 2015 scores 0.
    r = flagged ? 0 : r + 1;
    int32_t x = cp >= 201 ? cp - 200 : cp;
    int64_t score = r + (cp >= 201 ? 500 : 0) + (x < 10 ? 500 : 0);
    // Accepting equality lets the later of two equal scores win, which undoes less of the history.
    if (best < 0 || score <= bestscore) {
      best = i;
      bestscore = score;
    }
  }
  int32_t a = best;
  int32_t lv = w->entervar;
  // The current exchange is not in the history yet, so it is taken back first: pendingexch regains
  // the basis position and the entering variable its former status.
  if (h > 0 && lv != qp->histvar[h - 1]) {
    if (w->leaverow >= 0 && w->pendingexch >= 0) {
      if (lv < 0 || w->vstat[lv] < 0) return 0;
      w->vstat[w->pendingexch] = w->vstat[lv];
    }
    if (lv >= 0) w->vstat[lv] = w->leavingstatus;
  }
  // Goes from newest to oldest, because an entry can be undone only from the state that followed
  // it.
  for (int32_t i = h - 1; i > a; i--) {
    int32_t code = qp->histcode[i];
    // Peels the offsets off to reach the old status: 2219 becomes 219, then 19, then -1. The
    // thresholds lie below the offsets so that an offset plus a negative status is still
    // recognized.
    if (code >= 1001) code -= 2000;
    if (code >= 101) code -= 200;
    if (code >= 11) code -= 20;
    int32_t var = qp->histvar[i];
    int32_t partner = qp->histpartner[i];
    // The partner takes over the basis position before the next line overwrites it with the old
    // status.
    if (partner >= 0) w->vstat[partner] = w->vstat[var];
    w->vstat[var] = code;
  }
  int32_t c = qp->histcode[a];
  int32_t cp = c >= 1001 ? c - 2000 : c;
  if (cp <= 9) {
    int32_t var = qp->histvar[a];
    if (w->ntmpfix >= w->tempfixlimit) return 0;
    // Variables j and n + j form a pair, and the other member is recorded: with n = 10, variable 3
    // gives 13 and 13 gives 3.
    w->tmpfixlist[w->ntmpfix++] = var < n ? var + n : var - n;
  }
  int32_t red = cp >= 101 ? cp - 200 : cp;
  if (red > 10) {
    qp->pendingvar = -1;
  } else {
    int32_t j = 0;
    while (j < n && !(w->vstat[j] >= 0 && w->vstat[n + j] >= 0)) j++;
    // The first pair with both members basic supplies pendingvar, the first with both nonbasic
    // supplies pendingexch, and the two choose opposite sides. With n = 10, Q = 4 and dualmode 0,
    // j = 6 gives pendingvar 16 but pendingexch 6.
    int32_t pv = j;
    if ((w->dualmode && j < Q) || (!w->dualmode && j >= Q)) pv += n;
    qp->pendingvar = pv;
    j = 0;
    while (j < n && !(w->vstat[j] < 0 && w->vstat[n + j] < 0)) j++;
    int32_t ex = j;
    if ((!w->dualmode && j < Q) || (w->dualmode && j >= Q)) ex += n;
    w->pendingexch = ex;
  }
  // Bounds and objective of the QP's own columns afresh from the model data.
  mdldata *data = w->model != nullptr ? w->model->data : nullptr;
  if (data != nullptr) {
    for (int32_t j = 0; j < Q; j++) {
      if (data->obj != nullptr && w->cost != nullptr) w->cost[j] = data->obj[j];
      w->lb[j] = data->lb[j];
      w->ub[j] = data->ub[j];
      // Just nonbasic columns become fixed; for a basic one vstat holds its position and must not
      // be overwritten.
      if (w->vstat[j] < 0 && w->ub[j] - w->lb[j] <= w->fixtol) w->vstat[j] = VSTAT_FIXED;
    }
  }
  for (int32_t j = 0; j < qp->nextrarows; j++) {
    int32_t v = Q + n + j;
    w->lb[v] = 0;
    if (w->ub[v] < w->infbound) {
      w->ub[v] = 0;
      if (w->vstat[v] < 0) w->vstat[v] = VSTAT_FIXED;
    }
  }
  if (w->pricing < 0) w->pricerule = 2;
  w->restartiter = w->iters;
  w->restartcounters[0] = w->refactors;
  w->restartcounters[1] = w->numtrouble;
  w->restartobjbound = 0;
  // The pending pivot belonged to the abandoned basis. With both indices at -1, later steps such
  // as the weight update in lupermdual skip it.
  w->leaverow = -1;
  w->entervar = -1;
  qp->restart[0] = 0;
  qp->restart[1] = 0;
  qp->nhist = a;
  // The marks are found through the shift list, so they are reset before nshift drops to 0.
  for (int32_t t = 0; t < w->nshift; t++)
    if (qp->mark != nullptr) qp->mark[w->shiftvars[t]] = -1;
  qp->pendingidx = -1;
  w->nshift = 0;
  int32_t nbasic = 0;
  // vstat is the authority after the rollback, and the header is rebuilt from it: a status of 3
  // for variable 8 puts 8 into position 3.
  for (int32_t j = 0; j < 2 * n; j++) {
    int32_t st = w->vstat[j];
    if (st >= 0) {
      if (st < f->m) f->basishead[st] = j;
      nbasic++;
    }
  }
  return nbasic == n ? 1 : 0;
}

}  // namespace

// quad selects the factor in use, and the factor's type in turn fixes the precision of qprepair.
// lurepair turns a 0 into LU_NUMTROUBLE.
int luqprepair(spxwork *work) {
  if (work->quad != 0) return qprepair(work, work->factorext);
  return qprepair(work, work->factor);
}

// The template body is in this source file, so callers elsewhere link against these two
// instantiations.
template int lurefactor<double>(spxwork *, workctr *);
template int lurefactor<long double>(spxwork *, workctr *);

}  // namespace zelvon
