// The search domain.
#include "mip/cuts/mipdomain.h"

#include <algorithm>
#include <cmath>

#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"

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
  search->domain = domain;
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
  propdomfree(env, &(*domainP)->dom);
  envfree(env, *domainP);
  *domainP = nullptr;
}

const double *mipcurlb(const mipsearch *search) { return search->domain->dom->lb; }
const double *mipcurub(const mipsearch *search) { return search->domain->dom->ub; }

int mipdominfeas(const mipsearch *search) {
  return search->domain != nullptr && search->domain->dom->infeasible != 0 ? 1 : 0;
}

int mipchgbound(mipsearch *search, int32_t col, char sense, workctr *work, double value) {
  mipdomain *domain = search->domain;
  propdomain *dom = domain->dom;
  const double lo = dom->lb[col];
  const double up = dom->ub[col];
  propchgbound(dom, col, sense, value, work);
  if (dom->lb[col] != lo || dom->ub[col] != up || dom->infeasible != 0) {
    return mippropagate(search, work);
  }
  return 0;
}

int mippropagate(mipsearch *search, workctr *work) {
  mipdomain *domain = search->domain;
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
  return mippropagate(main, work);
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
