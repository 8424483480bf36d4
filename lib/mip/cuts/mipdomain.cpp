// The search domain.
#include "mip/cuts/mipdomain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

int mipdomainnew(mipsearch *search, workctr *work) {
  ZLVenv *env = mipenv(search);
  auto *domain = static_cast<mipdomain *>(envcalloc(env, 1, sizeof(mipdomain)));
  if (domain == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  domain->dom = propdomcreate(env, &search->prob, search->prob.lb, search->prob.ub, work);
  if (domain->dom == nullptr) {
    envfree(env, domain);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  domain->cutoff = MIP_INF;
  // Bounds that row propagation derives on the global domain queue further rows (rows of more
  // than 1000 entries only when their room has run out); ZELV_PAR_ROOTBOUNDPROP 0 keeps them to
  // the activities.
  domain->dom->mode = mipenv(search)->par[P_ZELV_PAR_ROOTBOUNDPROP].i != 0 ? 2 : 0;
  search->domain = domain;
  // Derived slack bounds of rows over integer columns are rounded, and the pool's cuts are rows
  // of the store (taken over when the global bounds propagate).
  domain->dom->slacktype = search->slacktypes;
  propdomsetcutrows(domain->dom, search);
  // Callers keep the store's bound arrays (mipcurlb, mipcurub) across calls that propagate, so
  // the arrays never move: room for as many cut rows as the problem has rows (1000 more), at
  // most the pool's limit, is reserved now.
  {
    int32_t maxcuts = 0;
    int64_t maxnnz = 0;
    cutpoollimits(search, &maxcuts, &maxnnz);
    const int32_t room = static_cast<int32_t>(
        std::min<int64_t>(maxcuts, static_cast<int64_t>(search->prob.m) + 1000));
    if (propdompin(domain->dom, room) != 0) {
      search->domain = nullptr;
      propdomfree(env, &domain->dom);
      envfree(env, domain);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // The slack bounds the implied-integer step derived (a bound below the slack's lower bound
  // makes the domain infeasible).
  if (search->slackub != nullptr) {
    propdomain *dom = domain->dom;
    for (int32_t i = 0; i < dom->m && dom->infeasible == 0; ++i) {
      if (search->slackub[i] < dom->ub[dom->n + i]) {
        propchgbound(dom, dom->n + i, '<', search->slackub[i], work);
      }
    }
  }
  propdomsetobj(domain->dom, search);
  if (domain->dom->infeasible == 0) {
    propqueueall(domain->dom);
    proppropagatek(domain->dom, work);
  }
  propdomcommit(domain->dom);
  domain->version = 1;
  return 0;
}

void mipdomainfree(ZLVenv *env, mipdomain **domainP) {
  if (domainP == nullptr || *domainP == nullptr) return;
  mipdomain *d = *domainP;
  envfree(env, d->condthresh);
  envfree(env, d->condbound);
  envfree(env, d->condsense);
  envfree(env, d->rcvalue);
  envfree(env, d->rcobj);
  envfree(env, d->rcred);
  envfree(env, d->rcsense);
  propdomfree(env, &(*domainP)->dom);
  envfree(env, *domainP);
  *domainP = nullptr;
}

const double *mipcurlb(const mipsearch *search) { return search->domain->dom->lb; }
const double *mipcurub(const mipsearch *search) { return search->domain->dom->ub; }

int mipdominfeas(const mipsearch *search) {
  return search->domain != nullptr && search->domain->dom->infeasible != 0 ? 1 : 0;
}

namespace {

// A bound that holds for every point the search looks for holds, by symmetry, for every column
// of the same orbit: the members of col's orbit get it too where it tightens them and does not
// cross their other bound. Returns whether a member moved.
bool orbittransfer(mipsearch *search, int32_t col, char sense, double value, workctr *work) {
  const symrec *rec = search->sym;
  propdomain *dom = search->domain->dom;
  const int32_t n = search->prob.n;
  if (rec == nullptr || rec->ngens <= 0 || rec->orbitstart == nullptr || rec->orbitorder == nullptr ||
      rec->n != n || col < 0 || col >= n || (sense != '<' && sense != '>')) {
    return false;
  }
  const int32_t id = rec->orbitstart[col];
  if (id < 0 || id >= n) return false;
  bool moved = false;
  int32_t seen = 0;
  for (int32_t q = id; q < n && dom->infeasible == 0; ++q) {
    const int32_t k = rec->orbitorder[q];
    if (rec->orbitstart[k] != id) break;
    ++seen;
    if (k == col) continue;
    const double l = dom->lb[k];
    const double u = dom->ub[k];
    if (sense == '>' ? value < u + 1e-10 && value > l + 1e-6 : value > l - 1e-10 && value < u - 1e-6) {
      propchgboundk(dom, k, sense, value, work);
      moved = true;
    }
  }
  if (work != nullptr) workadd(work, static_cast<double>(seen) * work->rate);
  return moved;
}

// The change of one bound, spread over the orbit when asked, then propagated.
int chgbound(mipsearch *search, int32_t col, char sense, workctr *work, double value, bool spread) {
  propdomain *dom = search->domain->dom;
  // Once infeasible, the store stays as it is.
  if (dom->infeasible != 0) return 0;
  const double lo = dom->lb[col];
  const double up = dom->ub[col];
  propchgbound(dom, col, sense, value, work);
  const bool moved = spread && orbittransfer(search, col, sense, value, work);
  if (moved || dom->lb[col] != lo || dom->ub[col] != up || dom->infeasible != 0) {
    return mippropagate(search, work);
  }
  return 0;
}

}  // namespace

int mipchgbound(mipsearch *search, int32_t col, char sense, workctr *work, double value) {
  return chgbound(search, col, sense, work, value, true);
}

int mipchgboundone(mipsearch *search, int32_t col, char sense, workctr *work, double value) {
  return chgbound(search, col, sense, work, value, false);
}

int mippropagate(mipsearch *search, workctr *work) {
  mipdomain *domain = search->domain;
  const int rc = propdomsync(mipenv(search), domain->dom, work);
  if (rc != 0) return rc;
  proppropagatek(domain->dom, work);
  // Global changes are final: an infeasible domain stays infeasible.
  const int infeasible = domain->dom->infeasible;
  propdomcommit(domain->dom);
  domain->dom->infeasible = infeasible;
  domain->version++;
  return 0;
}

}  // namespace zelvon

namespace zelvon {

int mipobjprop(mipsearch *search, workctr *work) {
  mipsearch *main = search->main != nullptr ? search->main : search;
  mipdomain *domain = main->domain;
  if (domain == nullptr || domain->dom->obj == nullptr || domain->dom->infeasible != 0) return 0;
  const double cutoff = mipcutoffval(main);
  if (!(cutoff < domain->cutoff)) return 0;
  domain->cutoff = cutoff;
  propobjrow(domain->dom, work);
  int rc = mippropagate(main, work);
  // Conditional and reduced-cost bounds whose threshold the cutoff passed.
  if (rc == 0) rc = mipapplylurkbds(main, work);
  return rc;
}

namespace {

int condalloc(ZLVenv *env, mipdomain *d, int32_t nvars) {
  if (d->condthresh != nullptr) return 0;
  const size_t k = static_cast<size_t>(std::max(nvars, 1));
  d->condthresh = static_cast<double *>(envmalloc(env, sizeof(double) * k));
  d->condbound = static_cast<double *>(envmalloc(env, sizeof(double) * k));
  d->condsense = static_cast<char *>(envmalloc(env, k));
  if (d->condthresh == nullptr || d->condbound == nullptr || d->condsense == nullptr) {
    envfree(env, d->condthresh);
    envfree(env, d->condbound);
    envfree(env, d->condsense);
    d->condthresh = d->condbound = nullptr;
    d->condsense = nullptr;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(d->condthresh, d->condthresh + k, -MIP_INF);
  d->nvars = nvars;
  return 0;
}

int rcalloc(ZLVenv *env, mipdomain *d, int32_t ncols) {
  if (d->rcobj != nullptr) return 0;
  const size_t k = static_cast<size_t>(std::max(ncols, 1));
  d->rcvalue = static_cast<double *>(envmalloc(env, sizeof(double) * k));
  d->rcobj = static_cast<double *>(envmalloc(env, sizeof(double) * k));
  d->rcred = static_cast<double *>(envmalloc(env, sizeof(double) * k));
  d->rcsense = static_cast<char *>(envmalloc(env, k));
  if (d->rcvalue == nullptr || d->rcobj == nullptr || d->rcred == nullptr || d->rcsense == nullptr) {
    envfree(env, d->rcvalue);
    envfree(env, d->rcobj);
    envfree(env, d->rcred);
    envfree(env, d->rcsense);
    d->rcvalue = d->rcobj = d->rcred = nullptr;
    d->rcsense = nullptr;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(d->rcobj, d->rcobj + k, -MIP_INF);
  d->ncols = ncols;
  return 0;
}

}  // namespace

int mipaddlurkbd(mipsearch *search, int32_t v, char sense, int32_t *improved, double threshold,
                 double bound) {
  if (bound != std::floor(bound)) return 0;
  mipdomain *d = search->domain;
  const int32_t nvars = search->prob.n + search->prob.m;
  if (d == nullptr || v < 0 || v >= nvars) return 0;
  const int rc = condalloc(mipenv(search), d, nvars);
  if (rc != 0) return rc;
  const double old = d->condthresh[v];
  if (!(threshold > old)) return 0;
  if (improved != nullptr && threshold - old > 0.1 * std::fabs(threshold) + 0.1) ++*improved;
  d->condthresh[v] = threshold;
  d->condbound[v] = bound;
  d->condsense[v] = sense;
  return 0;
}

double miplurkbdget(const mipsearch *search, int32_t v, char sense, double value) {
  const mipsearch *main = search->main != nullptr ? search->main : search;
  const mipdomain *d = main->domain;
  if (d == nullptr || d->condthresh == nullptr || v < 0 || v >= d->nvars) return -MIP_INF;
  const double t = d->condthresh[v];
  if (!(t > -MIP_INF)) return -MIP_INF;
  const double b = d->condbound[v];
  const char stored = d->condsense[v];
  // The branch keeps the variable on the far side of the stored bound: no point of it has an
  // objective below the threshold.
  if (sense == '>' && stored == '<' && value - 0.5 > b) return t;
  if (sense == '<' && stored == '>' && b > value + 0.5) return t;
  return -MIP_INF;
}

int mipaddrcbd(mipsearch *search, int32_t j, char sense, int32_t *improved, double lpvalue,
               double lpobj, double rc) {
  mipdomain *d = search->domain;
  const int32_t n = search->prob.n;
  if (d == nullptr || j < 0 || j >= n || !(lpobj > -MIP_INF)) return 0;
  const int err = rcalloc(mipenv(search), d, n);
  if (err != 0) return err;
  if (d->rcobj[j] > -MIP_INF) {
    const double now = lpobj + rc;
    const double stored = d->rcobj[j] + d->rcred[j];
    if (!(now > stored)) return 0;
    if (improved != nullptr && now - stored > 0.1 * std::fabs(now) + 0.1) ++*improved;
  } else if (improved != nullptr) {
    ++*improved;
  }
  d->rcvalue[j] = lpvalue;
  d->rcobj[j] = lpobj;
  d->rcred[j] = rc;
  d->rcsense[j] = sense;
  return 0;
}

int mipapplylurkbds(mipsearch *search, workctr *work) {
  mipsearch *main = search->main != nullptr ? search->main : search;
  mipdomain *d = main->domain;
  if (d == nullptr || d->dom->infeasible != 0) return 0;
  propdomain *dom = d->dom;
  const double u = mipcutoffval(main);
  if (!(u < MIP_INF)) return 0;
  const double inttol = main->inttol;
  const double infbound = mipenv(main)->par[P_ZELV_PAR_INFBOUND].d;
  const char *vtype = main->prob.vtype;
  bool changed = false;
  for (int32_t v = 0; d->condthresh != nullptr && v < d->nvars && dom->infeasible == 0; ++v) {
    if (!(u < d->condthresh[v] - 1e-9)) continue;
    const double b = d->condbound[v];
    if (d->condsense[v] == '<' ? b < dom->ub[v] : b > dom->lb[v]) {
      propchgbound(dom, v, d->condsense[v], b, work);
      changed = true;
    }
  }
  for (int32_t j = 0; d->rcobj != nullptr && j < d->ncols && dom->infeasible == 0; ++j) {
    if (!(d->rcobj[j] > -MIP_INF)) continue;
    const double delta = (u - d->rcobj[j]) / (d->rcred[j] - 1e-6);
    if (!(delta >= 0.0) || !std::isfinite(delta)) continue;
    if (d->rcsense[j] == '>') {
      double L = std::min(d->rcvalue[j], dom->ub[j]) - delta;
      if (vtype[j] != 'C') L = std::ceil(L - inttol);
      if (L > dom->lb[j] + 1e-5 && (L > -1e6 || dom->lb[j] > -infbound)) {
        propchgbound(dom, j, '>', L, work);
        changed = true;
      }
    } else {
      double U = std::max(d->rcvalue[j], dom->lb[j]) + delta;
      if (vtype[j] != 'C') U = std::floor(U + inttol);
      if (U < dom->ub[j] - 1e-5 && (U < 1e6 || dom->ub[j] < infbound)) {
        propchgbound(dom, j, '<', U, work);
        changed = true;
      }
    }
  }
  // Active cuts that every point below the cutoff satisfies with equality become equations;
  // the node LPs take the new sense before their next solve.
  const cutpool *pool = main->pool;
  for (int32_t k = 0; pool != nullptr && k < pool->active.count; ++k) {
    mipcut *cut = pool->active.cuts[k];
    if (cut->sense != '=' && cut->objthresh > u) cut->sense = '=';
  }
  if (work != nullptr) {
    workadd(work, (d->nvars + d->ncols + (pool != nullptr ? pool->active.count : 0)) * work->rate);
  }
  return changed ? mippropagate(main, work) : 0;
}

int mipobjpropbound(mipsearch *search, double bound, workctr *work) {
  mipsearch *main = search->main != nullptr ? search->main : search;
  mipdomain *domain = main->domain;
  if (domain == nullptr || domain->dom->obj == nullptr || domain->dom->infeasible != 0) return 0;
  if (!(std::fabs(bound) < 1e30)) return 0;
  propobjrowb(domain->dom, bound - 1e-6 * std::max(1.0, std::fabs(bound)), work);
  return mippropagate(main, work);
}

}  // namespace zelvon

namespace zelvon {

int mipobjlurkbds(mipsearch *search, workctr *work) {
  const mipprob &p = search->prob;
  const int32_t n = p.n;
  if (search->domain == nullptr || p.nq > 0 || n == 0) return 0;
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  double units = 0.0;
  auto charge = [&](double u) {
    if (work != nullptr) workadd(work, u * work->rate);
  };
  // The least objective over the bounds.
  double o = p.objcon;
  bool any = false;
  for (int32_t j = 0; j < n; ++j) {
    const double c = p.obj[j];
    units += 2.0;
    if (c > 1e-10) {
      if (lb[j] <= -1e30) return charge(units), 0;
      o += c * lb[j];
    } else if (c < -1e-10) {
      if (ub[j] >= 1e30) return charge(units), 0;
      o += c * ub[j];
    }
    any = any || std::fabs(c) > 1e-10;
  }
  if (!any) return charge(units), 0;
  const mipimpliclist *impl = search->impl;
  const mipcliquetab *tab = search->cliques;
  std::vector<int32_t> mark(static_cast<size_t>(n), -1);
  int rc = 0;
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    if (p.vtype[j] == 'C' || lb[j] != 0.0 || ub[j] != 1.0) continue;
    for (int val = 0; val < 2 && rc == 0; ++val) {
      const int32_t v = 2 * j + val;
      mark[j] = v;
      const double c = p.obj[j];
      // The least objective of the points with x_j = val: what the literal costs itself, what
      // its implications and cliques force on other columns.
      double m = o;
      if ((val == 0 && c < 0.0) || (val == 1 && c > 0.0)) m += std::fabs(c);
      if (impl != nullptr && impl->binbeg != nullptr) {
        const int32_t slot = val == 1 ? j : n + j;
        for (int32_t q = impl->binbeg[slot]; q < impl->binbeg[slot + 1]; ++q) {
          units += 6.0;
          const mipimplic &e = impl->list[impl->binidx[q]];
          const int32_t k = e.col;
          if (k < 0 || k >= n || mark[k] == v) continue;
          const double ck = p.obj[k];
          if (ck > 0.0 && e.sense == '>' && e.bound > lb[k]) {
            m += (e.bound - lb[k]) * ck;
          } else if (ck < 0.0 && e.sense == '<' && e.bound < ub[k]) {
            m += (e.bound - ub[k]) * ck;
          }
          mark[k] = v;
        }
      }
      if (tab != nullptr && tab->litbeg != nullptr) {
        const int32_t lit = val == 1 ? j : ~j;
        const int32_t slot = val == 1 ? j : n + j;
        for (int32_t q = tab->litbeg[slot]; q < tab->litbeg[slot + 1]; ++q) {
          const int32_t cl = tab->litcliques[q];
          units += 2.0;
          const int64_t size = tab->beg[cl + 1] - tab->beg[cl];
          if (size > 20) continue;
          for (int64_t t = tab->beg[cl]; t < tab->beg[cl + 1]; ++t) {
            units += 5.0;
            const int32_t other = tab->members[t];
            const int32_t k = litcol(other);
            if (other == lit || k == j || k >= n || mark[k] == v || lb[k] == ub[k]) continue;
            // The other literal is false: a positive one puts x_k at 0, a negative one at 1.
            const double ck = p.obj[k];
            if (other >= 0 && ck < 0.0) {
              m -= ck;
              mark[k] = v;
            } else if (other < 0 && ck > 0.0) {
              m += ck;
              mark[k] = v;
            }
          }
        }
      }
      // Every point below m has x_j on the other side.
      rc = val == 0 ? mipaddlurkbd(search, j, '>', nullptr, m, 1.0)
                    : mipaddlurkbd(search, j, '<', nullptr, m, 0.0);
    }
  }
  units += 6.0 * n;
  charge(units);
  if (rc != 0) return rc;
  return mipapplylurkbds(search, work);
}

}  // namespace zelvon
