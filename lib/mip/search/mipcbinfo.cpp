// What the callback layer reads from and hands to a MIP search.
#include "mip/search/mipcbinfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "lp/concurrent/concmip.h"
#include "env/params/partable.h"
#include "mip/components/comprelay.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/store/rowmatrix.h"
#include "presolve/presolve.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

int mipcbwanted(const ZLVenv *env) {
  return env->log.usercb != nullptr || env->internalcb.fn != nullptr ||
                 env->cbsnap.callback != nullptr
             ? 1
             : 0;
}

mipsearch *mipmainsearch(mipsearch *search) { return search != nullptr ? search->main : nullptr; }
ZLVmodel *mipsearchmodel(mipsearch *search) {
  return search != nullptr ? search->main->model : nullptr;
}
int mipphase(mipsearch *search) { return search != nullptr ? search->main->phase : 1; }
double mipworkersum(mipsearch *search) {
  return search != nullptr ? search->main->runwatch.work : 0.0;
}
double mipitercount0(mipsearch *main) { return main != nullptr ? main->itersatroot : 0.0; }
int mipcutlistcount(mipsearch *main) {
  return main != nullptr && main->pool != nullptr ? main->pool->active.count : 0;
}
int mipscenopen(mipsearch *) { return 0; }
int mipdepthoffset(mipsearch *) { return 0; }

namespace {

// Share of a lazy row's terms along a ray that their sum must reach for the ray to break it
// (below it the ray runs along the row within rounding).
constexpr double RAYBREAK = 1e-9;

mipcbwhere *whereof(void *data) {
  auto *where = static_cast<mipcbwhere *>(data);
  return where != nullptr && where->tag == MIPCB_WHERETAG && where->node != nullptr ? where
                                                                                    : nullptr;
}

}  // namespace

int mipnodecallback(mipsearch *search, mipnode *node, int *resolve, workctr *work) {
  *resolve = 0;
  ZLVenv *env = mipenv(search);
  if (mipcbwanted(env) == 0) return 0;
  // The MIP progress callback comes first, for every node processed: it is where callers read
  // the search's progress (incumbent, bound, node count) and ask it to stop.
  mipcbwhere where{MIPCB_WHERETAG, 0, search, node, work};
  int rc = cbinvoke(env, search->main, CB_WHERE_MIP, &where, 0, work);
  if (rc != 0) return rc;
  const int32_t st = node->data->status;
  // Only a node whose processing decided something is reported to the node callback.
  if (st != NODE_BRANCH && st != NODE_LEAF && st != NODE_INFEASIBLE && st != NODE_CUTOFF) {
    if (where.changed != 0) *resolve = 1;
    return 0;
  }
  rc = cbinvoke(env, search->main, CB_WHERE_MIPNODE, &where, 0, work);
  if (rc == 0 && where.changed != 0) *resolve = 1;
  return rc;
}

int mipcbnodeof(void *data, mipcbnode *out) {
  const mipcbwhere *where = whereof(data);
  if (where == nullptr) return 0;
  const mipnode *node = where->node;
  const mipnodedata *d = node->data;
  *out = mipcbnode{};
  const nodelpinfo *info = d->lp;
  const bool solved = d->status == NODE_BRANCH || d->status == NODE_LEAF;
  switch (d->status) {
    case NODE_BRANCH:
    case NODE_LEAF:
      out->status = 2;
      break;
    case NODE_POSTPONED:
    case NODE_INFEASIBLE:
    case NODE_CUTOFF:
    case NODE_EXPLODED:
    case NODE_UNBOUNDED:
      out->status = d->status;
      break;
    default:
      out->status = 1;
      break;
  }
  out->value = d->lpval;
  out->depth = d->depth;
  // An unbounded relaxation shows its ray.
  const bool ray = d->status == NODE_UNBOUNDED && info != nullptr && info->hasray != 0 &&
                   info->ray != nullptr;
  out->hasrelax = (solved && info != nullptr && info->x != nullptr) || ray ? 1 : 0;
  out->relaxstatus = ray ? ZLV_UNBOUNDED : out->hasrelax != 0 ? ZLV_OPTIMAL : ZLV_LOADED;
  out->relaxx = ray ? info->ray : out->hasrelax != 0 ? info->x : nullptr;
  if (out->hasrelax != 0 && !ray) {
    for (int k = 0; k < 4; ++k) out->infeas[k] = std::max(0, info->ncand[k]);
  }
  out->recordedvar = -1;
  out->isroot = d->isroot;
  return 1;
}
int mipcbsamplednode(mipsearch *, const mipcbnode *, double *, int *) { return 0; }
int mipcbcomponents(mipsearch *search, mipcbcomp *comp) {
  // While a group's sub-model runs its callback, the parent reports the group's values plus the
  // sums over the other groups.
  if (search == nullptr) return 0;
  const mipsearch *main = search->main != nullptr ? search->main : search;
  const comprelay *r = main->comp.relay;
  if (r == nullptr || r->cbdata == nullptr || r->cur == nullptr) return 0;
  comp->bound = r->bound + r->sumbound;
  comp->boundc = r->boundc + r->sumboundc;
  comp->nodes = r->nodes + r->sumnodes;
  comp->opennodes = r->open + r->sumopen;
  comp->iters = r->iters + r->sumiters;
  comp->nodeobj = r->curobj + r->sumcur;
  comp->nodeinf = static_cast<int32_t>(r->sumintvio);
  comp->nodestatus = r->nodestatus;
  comp->compcb = static_cast<cbdata *>(r->cbdata);
  comp->colmap = r->cur->map.data();
  comp->compcols = r->cur->ncols;
  return 1;
}

int mipuncrushx(mipsearch *search, const double *x, double *out) {
  if (search == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // A main search works in the presolved model's columns itself.
  const int32_t n = search->main->prob.n;
  for (int32_t j = 0; j < n; ++j) out[j] = x[j];
  return 0;
}
void mipmapcolorig(mipsearch *search, int col, int *out) {
  *out = search != nullptr && col >= 0 && col < search->main->prob.n ? col : -1;
}

const mipsearch *miprunsearch(const mipsearch *search) {
  if (search == nullptr) return nullptr;
  const mipsearch *t = search->main;
  while (t->restartfrom != nullptr) t = t->restartfrom->main;
  return t;
}

namespace {

// The chain from the run's first search down to the main search (that one last).
std::vector<const mipsearch *> runchain(const mipsearch *search) {
  std::vector<const mipsearch *> chain;
  for (const mipsearch *t = search->main; t != nullptr; t = t->restartfrom)
    chain.push_back(t->main);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

int miprununcrush(mipsearch *search, const double *x, double *out) {
  if (search == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const mipsearch *main = search->main;
  ZLVenv *env = mipenv(main);
  if (main->restartfrom == nullptr) {
    std::copy(x, x + main->prob.n, out);
    return 0;
  }
  try {
    std::vector<double> cur(x, x + main->prob.n);
    std::vector<double> next;
    for (const mipsearch *t = main; t->restartfrom != nullptr; t = t->restartfrom->main) {
      const int32_t n = t->restartfrom->main->prob.n;
      next.assign(static_cast<size_t>(std::max(n, 1)), 1e101);
      const int rc = t->trans != nullptr ? preuncrushx(env, t->trans, cur.data(), next.data(), n)
                                         : ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (rc != 0) return rc;
      cur.swap(next);
    }
    std::copy(cur.begin(), cur.begin() + miprunsearch(main)->prob.n, out);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int mipruncrush(mipsearch *search, const double *x, double *out, int *incomplete, workctr *work) {
  if (incomplete != nullptr) *incomplete = 0;
  const mipsearch *main = search->main;
  ZLVenv *env = mipenv(main);
  try {
    const std::vector<const mipsearch *> chain = runchain(main);
    std::vector<double> cur(x, x + chain.front()->prob.n);
    std::vector<double> next;
    for (size_t k = 1; k < chain.size(); ++k) {
      const mipsearch *t = chain[k];
      if (t->trans == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      next.assign(static_cast<size_t>(std::max(t->prob.n, 1)), 1e101);
      int inc = 0;
      const int rc =
          precrushsol(env, t->trans, nullptr, t->model, cur.data(), next.data(), &inc, -4, work);
      if (rc != 0) return rc;
      if (inc != 0 && incomplete != nullptr) *incomplete = 1;
      cur.swap(next);
    }
    std::copy(cur.begin(), cur.begin() + main->prob.n, out);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int mipruncrushrow(mipsearch *search, int32_t len, const int32_t *cols, const double *coefs,
                   double *rhs, int32_t *count, int32_t *outcols, double *outcoefs) {
  const mipsearch *main = search->main;
  ZLVenv *env = mipenv(main);
  try {
    const std::vector<const mipsearch *> chain = runchain(main);
    std::vector<int32_t> ind(cols, cols + len);
    std::vector<double> val(coefs, coefs + len);
    for (size_t k = 1; k < chain.size(); ++k) {
      const mipsearch *t = chain[k];
      if (t->trans == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      const size_t cap = static_cast<size_t>(std::max(t->prob.n, 1)) + ind.size() + 1;
      std::vector<int32_t> oind(cap);
      std::vector<double> oval(cap);
      int32_t n = 0;
      const int rc =
          precrushrow(env, t->trans, static_cast<int32_t>(ind.size()), ind.data(), val.data(), &n,
                      rhs, oind.data(), oval.data(), nullptr, t->prob.lb, t->prob.ub);
      if (rc != 0) return rc;
      oind.resize(static_cast<size_t>(n));
      oval.resize(static_cast<size_t>(n));
      ind.swap(oind);
      val.swap(oval);
    }
    *count = static_cast<int32_t>(ind.size());
    std::copy(ind.begin(), ind.end(), outcols);
    std::copy(val.begin(), val.end(), outcoefs);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void mipcbconcpublish(mipsearch *search) {
  // A search of a concurrent MIP instance hands its incumbent value and bound to the values the
  // instances share. Workers of a parallel round read the search only through the driver.
  mipsearch *main = search->main;
  if (main == nullptr || main->model == nullptr || mipinparallel(main) != 0) return;
  const ZLVmodel *owner = main->model->ownermodel != nullptr ? main->model->ownermodel : main->model;
  if (owner->concjoblink == nullptr) return;
  concbestput(main->model, mipbestsolobj(main), mipobjbounds(main, 2));
}
int mipcbnodecuts(mipsearch *, void *data, workctr *work) {
  mipcbwhere *where = whereof(data);
  if (where == nullptr) return 0;
  mipsearch *s = where->search;
  int32_t moved = 0;
  int rc = cutpoolactivatenew(s->main, &moved, work != nullptr ? work : where->work);
  int32_t lazies = 0;
  const mipnodedata *d = where->node->data;
  const nodelpinfo *info = d->lp;
  if (rc == 0 && info != nullptr && s->main->pool->lazy.count > 0) {
    if (d->status == NODE_UNBOUNDED) {
      if (info->hasray != 0 && info->ray != nullptr) rc = miplazyrayscan(s, info->ray, &lazies);
    } else if (info->x != nullptr) {
      rc = cutlazyscan(s, info->x, 0, &lazies);
    }
  }
  if (moved > 0 || lazies > 0) where->changed = 1;
  return rc;
}
int miplazyrayscan(mipsearch *search, const double *ray, int32_t *moved) {
  *moved = 0;
  cutpool *pool = search->main->pool;
  for (int32_t k = 0; k < pool->lazy.count; ++k) {
    mipcut *cut = pool->lazy.cuts[k];
    if (cut->lazy <= 0) continue;
    double along = 0.0;
    double size = 0.0;
    for (int32_t t = 0; t < cut->nnz; ++t) {
      const double v = cut->val[t] * ray[cut->ind[t]];
      along += v;
      size += std::fabs(v);
    }
    if (cut->sense == '=') along = std::fabs(along);
    if (!(size > 0.0) || !(along > RAYBREAK * size)) continue;
    mipcut *copy = nullptr;
    int rc = cutpoolkeepcopy(pool, cut, CUT_LAZY, &copy);
    if (rc == 0) rc = cutpoolactivate(pool, copy);
    if (rc != 0) return rc;
    cut->lazy = -1;
    ++*moved;
  }
  return 0;
}

void mipcbrestart(mipsearch *) {}
int mipcutwarned(mipsearch *) { return 0; }
void mipsetcutwarned(mipsearch *) {}

int cutaddfromcb(ZLVmodel *model, mipsearch *search, void *, int type, int len, const int *ind,
                 double rhs, const double *val, char sense) {
  // Without a search (the MIP starts are being processed) a lazy constraint waits with the
  // model's pool until the search takes it.
  if (search == nullptr) {
    return type == CB_CUT_LAZY && model != nullptr ? poolkeeplazy(model, len, ind, val, sense, rhs)
                                                   : 0;
  }
  // A record that was never set up has no pool to take the row.
  mipsearch *main = search->main != nullptr ? search->main : search;
  if (main->pool == nullptr || main->model == nullptr) return 0;
  ZLVenv *env = mipenv(main);
  const int32_t n = main->prob.n;
  // After restarts the row reaches the search through the run's presolved model (the first
  // search's columns) and the levels below it.
  const mipsearch *top = miprunsearch(main);
  const size_t cap = static_cast<size_t>(std::max(std::max(n, top->prob.n), 0)) +
                     static_cast<size_t>(std::max(len, 0)) + 1;
  auto *cols = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * 2 * cap));
  auto *coefs = static_cast<double *>(envmalloc(env, sizeof(double) * 2 * cap));
  int rc = cols == nullptr || coefs == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  int32_t count = 0;
  double r = rhs;
  pretrans *trans = model != nullptr && model->pretrans != nullptr ? model->pretrans : top->trans;
  if (rc == 0 && trans != nullptr) {
    // The crush may rewrite its input: it works on copies.
    int32_t *incols = cols + cap;
    double *incoefs = coefs + cap;
    std::copy(ind, ind + len, incols);
    std::copy(val, val + len, incoefs);
    rc = precrushrow(env, trans, len, incols, incoefs, &count, &r, cols, coefs, nullptr,
                     top->prob.lb, top->prob.ub);
    if (rc == 0 && top != main) {
      std::copy(cols, cols + count, incols);
      std::copy(coefs, coefs + count, incoefs);
      rc = mipruncrushrow(main, count, incols, incoefs, &r, &count, cols, coefs);
    }
  } else if (rc == 0 && top != main) {
    rc = mipruncrushrow(main, len, ind, val, &r, &count, cols, coefs);
  } else if (rc == 0) {
    for (int32_t k = 0; k < len; ++k) {
      if (ind[k] < 0 || ind[k] >= n) {
        rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
        break;
      }
      cols[count] = ind[k];
      coefs[count++] = val[k];
    }
  }
  if (rc == 0) {
    char s = sense == '=' ? '=' : '<';
    if (sense == '>') {
      for (int32_t k = 0; k < count; ++k) coefs[k] = -coefs[k];
      r = -r;
    }
    if (count == 0) {
      // A row without columns: nothing to keep, but a violated one rules out every point.
      const bool violated = s == '=' ? std::fabs(r) > main->feastol : r < -main->feastol;
      if (violated) main->cbrejects++;
    } else {
      int added = 0;
      // A callback's lazy constraint waits in the lazy list with the level that makes every
      // violation of it a row of the LP at once.
      const bool lazy = type == CB_CUT_LAZY;
      rc = cutaddpool(main, count, cols, coefs, s, lazy ? CUT_LAZY : CUT_USER, r, lazy ? 3 : 0,
                      &added, nullptr);
    }
  }
  envfree(env, cols);
  envfree(env, coefs);
  return rc;
}

int cutuserlazyroot(mipsearch *search, ZLVmodel *model) {
  if (search == nullptr || model == nullptr || model->lazy == nullptr || model->data == nullptr) {
    return 0;
  }
  mipsearch *main = search->main != nullptr ? search->main : search;
  if (main->pool == nullptr) return 0;
  mdldata *d = model->data;
  const int32_t m = d->numconstrs;
  const bool hadrows = d->rowbeg != nullptr;
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t before = main->pool->stored.count;
  int32_t met = 0;
  std::vector<int> ind;
  std::vector<double> val;
  int rc = 0;
  for (int32_t i = 0; i < m && rc == 0; ++i) {
    if (model->lazy[i] != -1) continue;
    ++met;
    // The row as the user gave it: the stored form is turned back (row and column scaling,
    // negated '>' rows, negated columns), as the model's row query does.
    if (d->rowbeg == nullptr) rc = statrowmatrix(model);
    if (rc != 0) break;
    const bool scaled = d->colscale != nullptr && d->rowscale != nullptr;
    double factor = scaled ? 1.0 / d->rowscale[i] : 1.0;
    if (d->sense[i] == '>') factor = -factor;
    ind.clear();
    val.clear();
    for (int64_t k = d->rowbeg[i]; k < d->rowend[i]; ++k) {
      const int32_t j = d->rowind[k];
      double v = d->rowval[k] * factor;
      if (scaled) v /= d->colscale[j];
      ind.push_back(j);
      val.push_back(mdlcolnegated(d, j) ? -v : v);
    }
    const bool finite = d->rhs[i] > -inf && d->rhs[i] < inf;
    double rhs = scaled && finite ? d->rhs[i] / d->rowscale[i] : d->rhs[i];
    if (d->sense[i] == '>') rhs = -rhs;
    const char sense = d->sense[i];
    const int nz = static_cast<int>(ind.size());
    if (rc == 0) {
      rc = cutaddfromcb(model, main, nullptr, CB_CUT_USER, nz, ind.data(), rhs, val.data(), sense);
      // A row that the presolved model cannot take is no error.
      if (rc == CB_CUT_NOTAPPLIED) rc = 0;
    }
  }
  // A row-wise copy built for reading the rows goes again.
  if (!hadrows) statfreerowmatrix(model);
  if (rc == 0 && met > 0) {
    logmsg(mipenv(main), "Crushed %d out of %d user cuts to presolved model\n",
           static_cast<int>(main->pool->stored.count - before), static_cast<int>(met));
  }
  return rc;
}

int solfromcallback(void *data, ZLVmodel *model, const double *solution, double *objP) {
  if (objP != nullptr) *objP = 1e101;
  mipcbwhere *where = whereof(data);
  if (where == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  mipsearch *s = where->search;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(main);
  // After restarts the point reaches the search through the run's presolved model (the first
  // search's columns) and the levels below it.
  const mipsearch *top = miprunsearch(main);
  const size_t n = static_cast<size_t>(std::max(std::max(main->prob.n, top->prob.n), 1));
  auto *y = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  auto *z = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  int rc = y == nullptr || z == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  const double *point = nullptr;
  pretrans *trans = model != nullptr && model->pretrans != nullptr ? model->pretrans : top->trans;
  int incomplete = 0;
  if (rc == 0 && trans != nullptr) {
    int crush = precrushsol(model->env, trans, nullptr, top->model, solution, y, &incomplete, -4,
                            where->work);
    if (crush == 0 && top != main) {
      std::copy(y, y + top->prob.n, z);
      int inc = 0;
      crush = mipruncrush(main, z, y, &inc, where->work);
      incomplete = incomplete != 0 || inc != 0 ? 1 : 0;
    }
    if (crush == ZLV_ERROR_OUT_OF_MEMORY) rc = crush;
    if (crush == 0) point = y;
  } else if (rc == 0 && top != main) {
    const int crush = mipruncrush(main, solution, y, &incomplete, where->work);
    if (crush == ZLV_ERROR_OUT_OF_MEMORY) rc = crush;
    if (crush == 0) point = y;
  } else if (rc == 0) {
    for (int32_t j = 0; j < main->prob.n; ++j) {
      y[j] = solution[j];
      if (!(std::fabs(y[j]) < 1e100)) incomplete = 1;
    }
    point = y;
  }
  if (rc == 0 && point != nullptr && incomplete != 0) {
    if (trans != nullptr || top != main) {
      // The crush completed what it could on the presolved models: what it left is no point.
      point = nullptr;
    } else {
      // A partial point of the search's own columns: the missing values come from a sub-MIP
      // with the given ones fixed.
      double obj = MIP_UNDEF;
      int status = 0;
      rc = solcompletepartial(main->model, y, z, 0, &obj, &status, mipcutoffval(main), -4,
                              where->work);
      point = rc == 0 && obj < MIP_UNDEF ? z : nullptr;
    }
  }
  if (rc == 0 && point != nullptr) {
    // While the tree runs in parallel the point waits in the node's pending record like every
    // other point found at the node, and the objective stays unreported (1e101).
    int improved = 0;
    rc = solsubmitnode(s, where->node, point, SOL_CALLBACK, &improved, where->work);
    if (rc == 0 && improved != 0 && objP != nullptr) {
      const double sense = main->model->data->objsense < 0 ? -1.0 : 1.0;
      *objP = sense * mipbestsolobj(main);
    }
  }
  envfree(env, y);
  envfree(env, z);
  return rc;
}

const double *poolfirstsol(ZLVmodel *) { return nullptr; }

}  // namespace zelvon
