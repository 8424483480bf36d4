// Disconnected components: labelling, grouping, the two passes and the kept decomposition.
#include "mip/components/compsolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/components/compfull.h"
#include "mip/components/compmodel.h"
#include "mip/components/comprelay.h"
#include "features/multiobj/scensearch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A row is redundant when its largest activity over the bounds cannot exceed its right-hand
// side (an inequality only).
bool redundant(const mipsearch *s, int32_t i) {
  const propdomain *d = s->domain->dom;
  return s->prob.sense[i] != '=' && d->maxinf[i] == 0 &&
         d->maxact[i] <= std::min(1e-6, s->feastol);
}

// An SOS constraint that the bounds already satisfy: at most one member (type 1), or at most
// two adjacent members (type 2), can be non-zero.
bool sossatisfied(const mipsearch *s, int32_t k) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double tol = s->inttol;
  int32_t first = -1, last = -1, nonzero = 0;
  for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
    const int32_t j = p.sosind[q];
    if (ub[j] > tol || lb[j] < -tol) {
      if (first < 0) first = q;
      last = q;
      ++nonzero;
    }
  }
  return p.sostype[k] == 1 ? nonzero < 2 : first < 0 || last - first <= 1;
}

// Elements of the labelling: columns, rows, then SOS constraints.
size_t elements(const mipprob &p) {
  return static_cast<size_t>(p.n) + static_cast<size_t>(p.m) + static_cast<size_t>(p.nsos);
}

mipsearch *mainof(mipsearch *s) { return s->main != nullptr ? s->main : s; }

bool running(mipsearch *s) {
  return mipstatusnow(s) == MIP_RUNNING;
}

bool restarting(mipsearch *s) {
  const mipsearch *m = mainof(s);
  return m->restartreq != 0 || m->restartpending != 0;
}

// The model and settings both passes need: a linear model, dual reductions allowed.
bool passgate(mipsearch *s) {
  const mipprob &p = s->prob;
  return running(s) && p.nq == 0 && !mipprobhasq(p) &&
         static_cast<int64_t>(p.n) + p.m + p.nsos <= 2147483647LL &&
         mipenv(s)->par[P_DualReductions].i != 0;
}

// Labels and groups; *groups 0 unless at least two components form at least two groups.
int labelgroups(mipsearch *s, compvec<int32_t> &label, compvec<int32_t> &size, int32_t *groups,
                workctr *work) {
  *groups = 0;
  int32_t count = 0;
  int rc = complabel(s, &count, label.data());
  if (rc != 0 || count < 2) return rc;
  size.assign(static_cast<size_t>(count), 0);
  rc = compgroup(s, &count, label.data(), size.data(), work);
  if (rc != 0 || count < 2) return rc;
  *groups = count;
  return 0;
}

void logstart(mipsearch *s, int32_t groups) {
  ZLVenv *env = mipenv(s);
  logmsg(env, "\n");
  logmsg(env, "Solving %d disconnected components as separate sub-MIPs\n", groups);
}

// Pass A: every group once under SubMIPNodes and a share of the work budget. *more is set when
// pass B may follow (at least two groups not solved to optimality).
int passa(mipsearch *s, workctr *work, int *more) {
  *more = 0;
  if (!passgate(s)) return 0;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  mipsearch *main = mainof(s);
  compvec<int32_t> label(elements(p), 0, envallocator<int32_t>(env));
  compvec<int32_t> size{envallocator<int32_t>(env)};
  int32_t n = 0;
  int rc = labelgroups(s, label, size, &n, work);
  if (rc != 0 || n < 2) return rc;
  const int32_t z = size[n - 1];
  compvec<int32_t> cstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
  compvec<int32_t> clist(static_cast<size_t>(std::max(p.n, 1)), 0, envallocator<int32_t>(env));
  compvec<int32_t> rstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
  compvec<int32_t> rlist(static_cast<size_t>(std::max(p.m, 1)), 0, envallocator<int32_t>(env));
  compbucket(n, label.data(), p.n, cstart.data(), clist.data(), work);
  compbucket(n, label.data() + p.n, p.m, rstart.data(), rlist.data(), work);
  compvec<int32_t> sstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
  compvec<int32_t> slist(static_cast<size_t>(std::max(p.nsos, 1)), 0, envallocator<int32_t>(env));
  compbucket(n, label.data() + p.n + p.m, p.nsos, sstart.data(), slist.data(), work);
  compfull *full = nullptr;
  rc = compfullnew(s, &full, work);
  if (rc != 0) return rc;
  compfixfree(s, label.data(), full, work);
  compvec<int32_t> marks(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
  int32_t h = 0;
  compincumbent(s, full, n, label.data(), marks.data(), &h, work);
  logstart(s, n);
  // The budget grows with the work the search spent so far.
  const double whole = swwork(&main->runwatch, &work->work);
  const double allowance = 0.1 * whole + 1e9;
  const double budget = 20.0 * allowance;
  const double begin = work->work;
  const double nodelimit = static_cast<double>(env->par[P_SubMIPNodes].i);
  s->comp.active = 1;
  int32_t optimal = 0;
  int32_t covered = 0;
  for (int32_t g = 1; g <= n && rc == 0; ++g) {
    // The largest group is left to the search unless the others, solved to optimality, cover
    // enough of the model that it is small beside them.
    if (g == n && (optimal == n - 1 || z - 100 > 2 * covered)) break;
    compinfo *comp = nullptr;
    rc = compbuildmodel(s, &comp, g, full, cstart[g] - cstart[g - 1],
                        clist.data() + cstart[g - 1], rstart[g] - rstart[g - 1],
                        rlist.data() + rstart[g - 1], sstart[g] - sstart[g - 1],
                        slist.data() + sstart[g - 1], work);
    if (rc != 0) break;
    rc = compoptnodes(s, comp, work, nodelimit, allowance);
    if (rc == 0) rc = compresults(comp, work);
    if (rc == 0) rc = compgetx(comp, full, nullptr, work);
    if (rc == 0) {
      main->nodes += comp->nodes;
      if (marks[g] == 0 && comp->hassol != 0) {
        marks[g] = 1;
        ++h;
      }
      double v = 0.0;
      if (full->complete == 0 && h == n) full->complete = compfeasible(s, full);
      if (full->complete != 0) v = mipprobobj(p, full->x.data());
      rc = compsubmit(s, comp, full, work, v);
    }
    if (rc == 0 && comp->status == ZLV_OPTIMAL && compfixopt(s, comp, full, work) != 0) {
      ++optimal;
      covered += comp->ncols;
    }
    compfreemodel(env, &comp);
    if (rc != 0 || !running(s) || work->work - begin >= budget) break;
  }
  s->comp.active = 0;
  if (rc == 0) rc = compfinish(s, full, work);
  compfullfree(&full);
  if (rc == 0) *more = optimal < n - 1 ? 1 : 0;
  return rc;
}

// Frees the arrays of a decomposition record, sub-models included.
void freerec(ZLVenv *env, comprec &c) {
  if (c.comps != nullptr) {
    for (int32_t k = 0; k < c.count; ++k) compfreemodel(env, &c.comps[k]);
  }
  envfree(env, c.comps);
  envfree(env, c.label);
  envfree(env, c.keptx);
  c.comps = nullptr;
  c.label = nullptr;
  c.keptx = nullptr;
  c.sweeps = 0;
  c.count = 0;
  c.finished = 0;
  c.lastlimit = 0.0;
}

// Pass B: sweeps over the groups with growing node limits until every group is finished, the
// last one is left to the search, or the search stops.
int passb(mipsearch *s, workctr *work) {
  mipsearch *main = mainof(s);
  main->comp.remain = 0;
  ZLVenv *env = mipenv(s);
  if (!passgate(s) || env->par[P_ZELV_PAR_DISTRIBUTED].i != 0) return 0;
  const mipprob &p = s->prob;
  comprec &rec = s->comp;
  const double subnodes = static_cast<double>(env->par[P_SubMIPNodes].i);
  compvec<int32_t> label(elements(p), 0, envallocator<int32_t>(env));
  compvec<compinfo *> comps{envallocator<compinfo *>(env)};
  int32_t sweep = 0;
  double last = 0.0;
  compfull *full = nullptr;
  int rc = 0;
  if (rec.count > 0) {
    // Resume the kept decomposition; released groups drop out and the labels follow.
    sweep = rec.sweeps;
    last = rec.lastlimit;
    compvec<int32_t> renum(static_cast<size_t>(rec.count) + 1, 0, envallocator<int32_t>(env));
    for (int32_t k = 0; k < rec.count; ++k) {
      if (rec.comps[k] == nullptr) continue;
      comps.push_back(rec.comps[k]);
      rec.comps[k] = nullptr;
      renum[k + 1] = static_cast<int32_t>(comps.size());
    }
    for (size_t e = 0; e < label.size(); ++e) {
      const int32_t g = rec.label[e];
      label[e] = g > 0 && g <= rec.count ? renum[g] : 0;
    }
    rec.count = 0;
    const bool released = rec.finished != 0;
    // The record takes the kept combined vector over before the rest goes.
    rc = compfullnew(s, &full, work);
    freerec(env, rec);
    // After releases the kept sub-models take the parameters changed on the search's model
    // since they were built, then their own settings again.
    for (compinfo *c : comps) {
      if (rc == 0 && released) rc = parcopychanged(env, c->sub->env);
      if (rc == 0) rc = compsetparams(c, s, env->par[P_NodefileDir].s);
    }
  } else {
    compvec<int32_t> size{envallocator<int32_t>(env)};
    int32_t groups = 0;
    rc = labelgroups(s, label, size, &groups, work);
    if (rc != 0 || groups < 2) return rc;
    comps.assign(static_cast<size_t>(groups), nullptr);
    rc = compfullnew(s, &full, work);
    if (rc == 0) {
      compfixfree(s, label.data(), full, work);
      logstart(s, groups);
      rc = compbuildall(s, groups, label.data(), comps.data(), full, work);
    }
  }
  const int32_t n = static_cast<int32_t>(comps.size());
  compvec<int32_t> fin(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
  compvec<int32_t> order(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
  compvec<double> score(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  int32_t finished = 0;
  int32_t subopt = 0;
  int32_t released = 0;
  int32_t withsol = 0;
  for (int32_t k = 0; k < n && rc == 0; ++k) {
    if (comps[k]->status == ZLV_SUBOPTIMAL) {
      fin[k] = 1;
      ++finished;
      ++subopt;
    } else if (comps[k]->hassol != 0) {
      ++withsol;
    }
  }
  int32_t m = withsol + finished;
  if (rc == 0 && m == n) full->complete = 1;
  comprelay *relay = nullptr;
  if (rc == 0) rc = comprelaynew(s, &relay, label.data(), full->x.data(), comps.data(), n, work);
  rec.relay = relay;
  const double parentlimit = env->par[P_NodeLimit].d;
  rec.active = 1;
  bool stop = false;
  while (rc == 0 && !stop && n - finished > 0) {
    const int32_t u = n - finished;
    double limit = 0.0;
    int32_t small = 0;
    if (sweep == 0) {
      limit = 1.0, small = 100;
    } else if (sweep == 1) {
      limit = subnodes, small = 100;
    } else if (sweep >= 3 && u == 1) {
      limit = 50000.0;
    } else {
      limit = std::min(1.3 * last, 50000.0);
    }
    // The first sweeps leave a single open group to the search.
    if (sweep <= 2 && u == 1) break;
    compscore(n, comps.data(), fin.data(), m, order.data(), score.data(), small, work);
    double best = score[0];
    for (int32_t e = 0; e < n && rc == 0; ++e) {
      const int32_t k = u - e;
      if (sweep <= 1 && n - finished <= 1) break;
      const double sc = score[e];
      if (sc >= MIP_UNDEF) break;
      const double b = best == MIP_INF ? sc : best;
      if (e > 0 && b < MIP_INF && b - sc > k * (100.0 * std::fabs(sc) + 1e-8)) break;
      best = b;
      const int32_t cur = order[e];
      compinfo *comp = comps[cur];
      comprelaysum(relay, comps.data(), n, cur, work);
      rc = compstartinc(comp, s, relay, full, work);
      const int32_t had = comp->hassol;
      if (rc == 0) rc = compoptimize(s, comp, relay, work, parentlimit, limit);
      if (rc == 0) rc = compresults(comp, work);
      if (rc == 0) rc = compgetx(comp, full, relay->x.data(), work);
      if (rc != 0) break;
      if (had == 0 && comp->hassol != 0 && ++m == n) full->complete = 1;
      rc = compaftersolve(s, comp, relay, full, work);
      if (rc != 0) break;
      const int32_t st = comp->status;
      if (st != 1 && st != ZLV_NODE_LIMIT && st != ZLV_TIME_LIMIT) {
        fin[cur] = 1;
        ++finished;
        if (st == ZLV_SUBOPTIMAL) ++subopt;
        if (st == ZLV_OPTIMAL && compfixopt(s, comp, full, work) != 0) {
          // The released group's share stays in the relay's bases.
          for (int32_t i = 0; i < comp->ncols; ++i) {
            relay->x[comp->map[i]] = full->x[comp->map[i]];
          }
          relay->offset += comp->objval;
          relay->basenodes += comp->nodes;
          relay->baseiters += comp->iters;
          compfreemodel(env, &comps[cur]);
          ++released;
        }
      }
      if (!running(s) || restarting(s)) {
        stop = true;
        break;
      }
    }
    if (rc != 0 || stop || !running(s) || restarting(s)) break;
    ++sweep;
    last = limit;
  }
  rec.relay = nullptr;
  comprelayfree(env, &relay);
  rec.active = 0;
  if (rc == 0) {
    if (subopt >= 1 && subopt + released == n) {
      // The groups that could not be proven optimal keep their best solutions.
      for (int32_t k = 0; k < n; ++k) {
        if (comps[k] != nullptr && compfixopt(s, comps[k], full, work) != 0) {
          compfreemodel(env, &comps[k]);
          ++released;
        }
      }
      rc = compfinish(s, full, work);
      if (rc == 0 && released == n && running(s)) {
        const int st = mipcheckstop(s, work);
        main->status.store(st == ZLV_OPTIMAL ? ZLV_OPTIMAL : ZLV_SUBOPTIMAL,
                           std::memory_order_relaxed);
      }
    } else {
      rc = compfinish(s, full, work);
    }
  }
  if (rc == 0 && n - released >= 2) {
    main->comp.remain = 1;
    if (!restarting(s)) {
      // Keep the open groups for a later call on this search.
      rec.comps = static_cast<compinfo **>(envcalloc(env, static_cast<size_t>(n), sizeof(compinfo *)));
      rec.label = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * label.size()));
      rec.keptx = static_cast<double *>(envmalloc(env, sizeof(double) * full->x.size()));
      if (rec.comps == nullptr || rec.label == nullptr || rec.keptx == nullptr) {
        freerec(env, rec);
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      } else {
        for (int32_t k = 0; k < n; ++k) {
          rec.comps[k] = comps[k];
          comps[k] = nullptr;
        }
        std::copy(label.begin(), label.end(), rec.label);
        std::copy(full->x.begin(), full->x.end(), rec.keptx);
        rec.count = n;
        rec.finished = released;
        rec.sweeps = sweep;
        rec.lastlimit = last;
      }
    }
  }
  for (compinfo *&c : comps) compfreemodel(env, &c);
  compfullfree(&full);
  return rc;
}

}  // namespace

int complabel(mipsearch *s, int32_t *count, int32_t *label) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  *count = 0;
  if (p.m + p.nsos == 0) return 0;
  // Constraint elements: row i is p.n + i, SOS constraint k is p.n + p.m + k.
  const int32_t sos0 = p.n + p.m;
  try {
    // The SOS constraints of each column.
    compvec<int32_t> sosbeg(static_cast<size_t>(p.n) + 1, 0, envallocator<int32_t>(env));
    compvec<int32_t> sosof(static_cast<size_t>(p.nsos > 0 ? p.sosbeg[p.nsos] : 0), 0,
                           envallocator<int32_t>(env));
    if (p.nsos > 0) {
      for (int32_t q = 0; q < p.sosbeg[p.nsos]; ++q) ++sosbeg[p.sosind[q] + 1];
      for (int32_t j = 0; j < p.n; ++j) sosbeg[j + 1] += sosbeg[j];
      compvec<int32_t> next(sosbeg.begin(), sosbeg.end() - 1, envallocator<int32_t>(env));
      for (int32_t k = 0; k < p.nsos; ++k) {
        for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) sosof[next[p.sosind[q]]++] = k;
      }
    }
    // Redundant rows and satisfied SOS constraints link nothing.
    auto links = [&](int32_t e) {
      return e < sos0 ? !redundant(s, e - p.n) : !sossatisfied(s, e - sos0);
    };
    compvec<int32_t> stack{envallocator<int32_t>(env)};
    int32_t next = 1;
    for (int32_t start = p.n; start < sos0 + p.nsos; ++start) {
      if (label[start] != 0 || !links(start)) continue;
      bool anycol = false;
      label[start] = next;
      stack.push_back(start);
      while (!stack.empty()) {
        const int32_t e = stack.back();
        stack.pop_back();
        const bool isrow = e < sos0;
        const int64_t b = isrow ? p.rbeg[e - p.n] : p.sosbeg[e - sos0];
        const int64_t f = isrow ? p.rbeg[e - p.n + 1] : p.sosbeg[e - sos0 + 1];
        for (int64_t q = b; q < f; ++q) {
          const int32_t j = isrow ? p.rind[q] : p.sosind[q];
          if (label[j] != 0 || !(ub[j] - lb[j] > 1e-10)) continue;
          label[j] = next;
          anycol = true;
          for (int64_t t = p.cbeg[j]; t < p.cbeg[j + 1]; ++t) {
            const int32_t r = p.n + p.cind[t];
            if (label[r] == 0 && links(r)) {
              label[r] = next;
              stack.push_back(r);
            }
          }
          for (int32_t t = sosbeg[j]; t < sosbeg[j + 1]; ++t) {
            const int32_t k = sos0 + sosof[t];
            if (label[k] == 0 && links(k)) {
              label[k] = next;
              stack.push_back(k);
            }
          }
        }
      }
      // A constraint of fixed columns links nothing.
      if (anycol) {
        ++next;
      } else {
        label[start] = 0;
      }
    }
    *count = next - 1;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int compgroup(mipsearch *s, int32_t *count, int32_t *label, int32_t *size, workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const int32_t c = *count;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // The scenario columns tell the scenarios apart: they all go with the component of the first
  // one met, which then never falls into group 0.
  const scensearch *scen = scenrecof(s);
  auto isscen = [scen](int32_t j) {
    if (scen == nullptr) return false;
    for (int32_t k = 0; k < scen->count; ++k) {
      if (scen->col[k] == j) return true;
    }
    return false;
  };
  int32_t scenlabel = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (label[j] <= 0) continue;
    if (isscen(j)) {
      if (scenlabel == 0) scenlabel = label[j];
    } else if (ub[j] - lb[j] > 1e-10) {
      ++size[label[j] - 1];
    }
  }
  if (scenlabel != 0) {
    for (int32_t k = 0; k < scen->count; ++k) {
      if (scen->col[k] >= 0) label[scen->col[k]] = scenlabel;
    }
  }
  try {
    compvec<int32_t> order(static_cast<size_t>(c), 0, envallocator<int32_t>(env));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [size](int32_t a, int32_t b) { return size[a] < size[b]; });
    compvec<int32_t> sizes(size, size + c, envallocator<int32_t>(env));
    // Group of every component (by component number 1 .. c; 0: none).
    compvec<int32_t> group(static_cast<size_t>(c) + 1, 0, envallocator<int32_t>(env));
    int32_t t = 0;
    int32_t used = 0;
    std::fill(size, size + c, 0);
    for (const int32_t k : order) {
      const int32_t v = sizes[k];
      if (v == 0) continue;
      if (used == 0 || v > 25 || used + v > 100) {
        ++t;
        used = v;
      } else {
        used += v;
      }
      group[k + 1] = t;
      size[t - 1] = used;
    }
    if (scenlabel != 0 && group[scenlabel] == 0 && t > 0) group[scenlabel] = t;
    const int64_t total = static_cast<int64_t>(elements(p));
    for (int64_t e = 0; e < total; ++e) label[e] = label[e] > 0 ? group[label[e]] : 0;
    *count = t;
    workadd(work, 2.0 * static_cast<double>(total) + 10.0 * c);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void compbucket(int32_t n, const int32_t *labels, int32_t len, int32_t *start, int32_t *list,
                workctr *work) {
  std::fill(start, start + n + 1, 0);
  int32_t total = 0;
  for (int32_t e = 0; e < len; ++e) {
    if (labels[e] > 0) ++start[labels[e]], ++total;
  }
  // start[k] becomes the end of group k; filling from the back moves it to the group's first
  // entry, which is the end of group k - 1.
  for (int32_t k = 1; k <= n; ++k) start[k] += start[k - 1];
  for (int32_t e = len - 1; e >= 0; --e) {
    if (labels[e] > 0) list[--start[labels[e]]] = e;
  }
  for (int32_t k = 0; k < n; ++k) start[k] = start[k + 1];
  start[n] = total;
  workadd(work, 3.0 * len + 2.0 * n);
}

void compscore(int32_t n, compinfo *const *comps, const int32_t *finished, int32_t m,
               int32_t *order, double *score, int32_t small, workctr *work) {
  if (m == 0) {
    for (int32_t k = 0; k < n; ++k) {
      order[k] = k;
      score[k] = 1.0;
    }
    return;
  }
  int32_t front = 0;
  int32_t back = n;
  for (int32_t k = 0; k < n; ++k) {
    const compinfo *c = comps[k];
    double v = MIP_UNDEF;
    if (finished[k] == 0) {
      if (c->hassol == 0) {
        v = 1.0;
      } else if (c->zeroobj != 0 || c->ncols <= small) {
        v = MIP_INF;
      } else if (m == n) {
        v = c->objval - c->objbound;
      }
    }
    if (v >= MIP_UNDEF) {
      --back;
      order[back] = k;
      score[back] = MIP_UNDEF;
    } else {
      order[front] = k;
      score[front] = v;
      ++front;
    }
  }
  // Highest score first; equal scores keep the index order.
  std::vector<std::pair<double, int32_t>> head;
  head.reserve(static_cast<size_t>(front));
  for (int32_t e = 0; e < front; ++e) head.emplace_back(score[e], order[e]);
  std::stable_sort(head.begin(), head.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  for (int32_t e = 0; e < front; ++e) {
    score[e] = head[e].first;
    order[e] = head[e].second;
  }
  workadd(work, 4.0 * n);
}

void compfree(mipsearch *s) {
  if (s == nullptr || s->model == nullptr) return;
  freerec(mipenv(s), s->comp);
}

void compfreerec(ZLVenv *env, comprec *rec) { freerec(env, *rec); }

int compsolve(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  comprec &rec = s->comp;
  const int32_t mode = env->par[P_Disconnected].i;
  const int32_t subnodes = env->par[P_SubMIPNodes].i;
  if (mode == 0 || mode == 1 || subnodes == 0) compfree(s);
  if (mode == 0 || subnodes == 0 || rec.done != 0) return 0;
  // Solving the groups apart fixes each solved group at one optimum, and the groups' sub-MIPs do
  // not see the user's callback: a pool search would lose every solution that differs from the
  // kept ones, and lazy constraints would go unenforced. Such searches keep the model whole; so
  // does a sub-MIP below a sub-MIP.
  // A scenario model's search keeps an incumbent per scenario, which a group's sub-model, solved
  // as one MIP and fixed at its single optimum, cannot give back: such a search too.
  if (env->submiplevel > 1 || s->poolsearchmode > 0 || env->par[P_LazyConstraints].i != 0 ||
      (s->pool != nullptr && s->pool->lazy.count > 0) || scenrecof(s) != nullptr) {
    rec.done = 1;
    return 0;
  }
  int rc = 0;
  swresume(&rec.watch, &work->work);
  try {
    const bool resume = rec.count > 0 || (mode == -1 && miphassol(s) == 0);
    if (mode == 1) {
      int more = 0;
      rc = passa(s, work, &more);
    } else if (resume) {
      rc = passb(s, work);
    } else {
      int more = 0;
      rc = passa(s, work, &more);
      if (rc == 0 && more != 0) rc = passb(s, work);
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  comprelayfree(env, &rec.relay);
  rec.active = 0;
  swstop(&rec.watch, work);
  if (rc != 0) compfree(s);
  if (rec.count == 0) rec.done = 1;
  return rc;
}

}  // namespace zelvon
