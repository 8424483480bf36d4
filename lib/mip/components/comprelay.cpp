// The progress relay of the components driver's sweeps, the start from the incumbent, the
// parent's counts after each group's solve and the callback on the groups' sub-models.
#include "mip/components/comprelay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "env/params/params.h"
#include "mip/components/compfull.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/callbacks/callback.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

mipsearch *mainof(mipsearch *s) { return s->main != nullptr ? s->main : s; }

}  // namespace

int comprelaynew(mipsearch *s, comprelay **slot, const int32_t *label, const double *combined,
                 compinfo *const *comps, int32_t n, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  *slot = nullptr;
  void *mem = envcalloc(env, 1, sizeof(comprelay));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  comprelay *r = new (mem) comprelay(env);
  try {
    r->x.assign(static_cast<size_t>(std::max(p.n, 1)), 0.0);
  } catch (const std::bad_alloc &) {
    comprelayfree(env, &r);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mipsearch *main = mainof(s);
  r->s = s;
  r->work = work;
  r->basenodes = static_cast<double>(n) + mipnodecount(main);
  r->baseiters = main->ctr.iters;
  r->baseopen = mipopennodes(main);
  r->offset = p.objcon;
  for (int32_t k = 0; k < n; ++k) {
    if (comps[k] == nullptr) continue;
    comps[k]->curobj = 0.0;
    if (comps[k]->hassol == 0) comps[k]->intvio = 0;
  }
  // Group k's columns are labelled k + 1; each group's index map holds its columns in order.
  for (int32_t k = 0; k < n; ++k) {
    compinfo *c = comps[k];
    if (c == nullptr) continue;
    for (int32_t i = 0; i < c->ncols; ++i) {
      const int32_t j = c->map[i];
      double v = combined[j];
      if (c->hassol == 0) {
        v = c->init[i];
        if (mipisint(p, j) && v - std::floor(v + s->inttol) > s->inttol) ++c->intvio;
      }
      r->x[j] = v;
      c->curobj += p.obj[j] * v;
    }
  }
  for (int32_t j = 0; j < p.n; ++j) {
    if (label[j] != 0) continue;
    r->x[j] = combined[j];
    r->offset += p.obj[j] * combined[j];
  }
  // An SOS constraint of a group without a solution counts once when more of its members are
  // non-zero than its type allows in a row.
  const int32_t *slabel = label + p.n + p.m;
  for (int32_t t = 0; t < p.nsos; ++t) {
    const int32_t g = slabel[t];
    if (g <= 0 || g > n || comps[g - 1] == nullptr || comps[g - 1]->hassol != 0) continue;
    int32_t first = -1, last = -1;
    for (int32_t q = p.sosbeg[t]; q < p.sosbeg[t + 1]; ++q) {
      if (std::fabs(r->x[p.sosind[q]]) > s->inttol) {
        if (first < 0) first = q;
        last = q;
      }
    }
    if (first >= 0 && last - first + 1 > p.sostype[t]) ++comps[g - 1]->intvio;
  }
  workadd(work, 4.0 * p.n + 2.0 * (p.nsos > 0 ? p.sosbeg[p.nsos] : 0));
  *slot = r;
  return 0;
}

void comprelayfree(ZLVenv *env, comprelay **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  comprelay *r = *slot;
  *slot = nullptr;
  r->~comprelay();
  envfree(env, r);
}

void comprelaysum(comprelay *r, compinfo *const *comps, int32_t n, int32_t cur, workctr *work) {
  r->sumobj = r->sumbound = r->sumboundc = r->sumcur = r->offset;
  r->sumnodes = r->basenodes;
  r->sumiters = r->baseiters;
  r->sumopen = r->baseopen;
  r->sumintvio = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const compinfo *c = comps[k];
    if (k == cur || c == nullptr) continue;
    r->sumobj += c->objval;
    r->sumbound += c->objbound;
    r->sumboundc += c->objboundc;
    r->sumcur += c->curobj;
    r->sumnodes += c->nodes;
    r->sumiters += c->iters;
    r->sumintvio += c->intvio;
    r->sumopen += c->open + 1.0;
  }
  const compinfo *c = comps[cur];
  r->index = cur;
  r->nodestatus = 0;
  r->bound = c->objbound;
  r->boundc = c->objboundc;
  r->nodes = c->nodes;
  r->curobj = c->curobj;
  r->iters = c->iters;
  r->open = c->open;
  workadd(work, 8.0 * n);
}

int compstartinc(compinfo *comp, mipsearch *s, comprelay *r, compfull *full, workctr *work) {
  const double *inc = mipincumbentx(s);
  if (inc == nullptr || comp->ncols == 0) return 0;
  if (full->complete != 0 && !(mipbestsolobj(s) < comp->objval + r->sumobj)) return 0;
  const size_t len = static_cast<size_t>(comp->ncols + comp->nextra);
  try {
    if (comp->startx.size() < len) {
      // The extra columns of SOS members outside the group stay at their fixed values.
      comp->startx.assign(len, 0.0);
      for (int32_t e = 0; e < comp->nextra; ++e) {
        comp->startx[static_cast<size_t>(comp->ncols + e)] =
            comp->xbuf[static_cast<size_t>(comp->ncols + e)];
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < comp->ncols; ++i) comp->startx[i] = inc[comp->map[i]];
  comp->startpending = 0;
  workadd(work, 2.0 * comp->ncols);
  return 0;
}

int compaftersolve(mipsearch *s, compinfo *comp, comprelay *r, compfull *full, workctr *work) {
  mipsearch *main = mainof(s);
  const double v = comp->objval + r->sumobj;
  main->ctr.iters = comp->iters + r->sumiters;
  main->nodes = comp->nodes + r->sumnodes;
  r->open = comp->open;
  return compsubmit(s, comp, full, work, v);
}

int compcallback(ZLVmodel *sub, void *subcb, int where, void *usrdata) {
  auto *r = static_cast<comprelay *>(usrdata);
  if (r == nullptr || r->cur == nullptr) return 0;
  mipsearch *s = r->s;
  mipsearch *main = mainof(s);
  compinfo *comp = r->cur;
  int rc = 0;
  if (where == CB_WHERE_MIPNODE) {
    // A start waiting for the sub-model goes in at its first node.
    if (r->startpending == 0 && !comp->startx.empty()) {
      double obj = 0.0;
      rc = ZLVcbsolution(subcb, comp->startx.data(), &obj);
      if (rc != 0) return rc;
      r->startpending = 1;
    }
    double v = 0.0;
    if (ZLVcbget(subcb, where, ZLV_CB_MIPNODE_NODCNT, &v) == 0) r->nodes = std::max(v, 1.0);
    if (ZLVcbget(subcb, where, ZLV_CB_MIPNODE_OBJBND, &v) == 0) r->bound = std::max(r->bound, v);
    if (ZLVcbget(subcb, where, ZLV_CB_MIPNODE_OBJBNDC, &v) == 0) {
      r->boundc = std::max(r->boundc, v);
    }
    int status = 0;
    if (ZLVcbget(subcb, where, ZLV_CB_MIPNODE_STATUS, &status) == 0) {
      r->nodestatus = status == 1 ? 2 : status;
    }
  } else if (where == CB_WHERE_MIP) {
    double v = 0.0;
    if (ZLVcbget(subcb, where, ZLV_CB_MIP_ITRCNT, &v) == 0) r->iters = v;
    if (ZLVcbget(subcb, where, ZLV_CB_MIP_NODLFT, &v) == 0) r->open = v;
    if (ZLVcbget(subcb, where, ZLV_CB_MIP_NODEOBJ, &v) == 0) r->curobj = v;
  } else {
    char note[32];
    std::snprintf(note, sizeof note, "Disc. Comp. %d", static_cast<int>(r->index));
    miplogelapsed(main, 0, r->work, note);
  }
  // The parent's user callback sees the sub-model's progress as its own MIP progress point: a
  // node point of the parent would let its callback add cuts to the parent's root while a
  // group is solved.
  // The parent's queries read the sub-model's record as at a MIP point too.
  ZLVenv *penv = mipenv(main);
  if ((where == CB_WHERE_MIP || where == CB_WHERE_MIPNODE) && mipcbwanted(penv) != 0) {
    auto *rec = static_cast<cbdata *>(subcb);
    const int32_t subwhere = rec->where;
    rec->where = CB_WHERE_MIP;
    r->cbdata = subcb;
    rc = cbinvoke(penv, main, CB_WHERE_MIP, nullptr, 0, r->work);
    r->cbdata = nullptr;
    rec->where = subwhere;
  }
  if (rc != 0) return rc;
  // The sub-model stops with the parent: it is asked to terminate (a flag it reads at its next
  // limit check) where the parent no longer runs.
  const int status = mipcheckstop(main, r->work);
  if (status != MIP_RUNNING) ZLVterminate(sub);
  return 0;
}

}  // namespace zelvon
