// The log relay of a MIP's root relaxation: while the root LP is solved for the first time its
// log lines go to the search's log, and its polling points reach the search's callback.
#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"

namespace zelvon {

namespace {

// The where codes the relay takes: polling points and log lines.
constexpr int RELAY_WHEREMASK = (1 << CB_WHERE_POLLING) | (1 << CB_WHERE_MESSAGE);

}  // namespace

int miplplogrelay(ZLVmodel *, void *record, int where, void *usrdata) {
  auto *searchenv = static_cast<ZLVenv *>(usrdata);
  if (searchenv == nullptr) return 0;
  if (where == CB_WHERE_MESSAGE) {
    const char *line = nullptr;
    if (cbgetwhat(static_cast<cbdata *>(record), 6001, &line) == 0 && line != nullptr) {
      logmsg(searchenv, "%s", line);
    }
    return 0;
  }
  return envpollcallback(searchenv, nullptr);
}

int miplprelayon(nodelpctx *ctx, int sense) {
  ZLVmodel *lp = ctx->lp;
  ZLVenv *le = lp->env;
  ZLVenv *se = mipenv(ctx->search);
  // Only a quiet LP relays: one that logs on its own needs no relay.
  if (le->par[P_OutputFlag].i != 0 || le == se) return 0;
  le->rootlogmark = sense < 0 ? -1 : 1;
  int rc = cbinstall(le, lp, miplplogrelay, nullptr, se, 1, RELAY_WHEREMASK);
  if (rc != 0) {
    miplprelayoff(lp);
    return rc;
  }
  // Models the solve derives from the LP (its presolved model first) are made on copies of its
  // environment: marked as running, the LP hands the relay on to them.
  envsetinrun(le, 1);
  return 0;
}

void miplprelayoff(ZLVmodel *lp) {
  if (lp == nullptr || lp->env == nullptr) return;
  ZLVenv *le = lp->env;
  if (le->rootlogmark == 0 && le->log.usercb != miplplogrelay) return;
  le->rootlogmark = 0;
  if (le->log.usercb == miplplogrelay) {
    le->log.usercb = nullptr;
    le->log.usercbdata = nullptr;
  }
  envsetinrun(le, 0);
  // Derived models the LP keeps leave the relay and the root mark behind; they still stop with
  // the LP.
  for (ZLVmodel *m = lp->presolved; m != nullptr; m = m->presolved) {
    ZLVenv *e = m->env;
    if (e == nullptr || e == le) continue;
    e->rootlogmark = 0;
    envunlinkcallback(e);
  }
}

int miplprelayactive(const ZLVmodel *lp) {
  return lp != nullptr && lp->env != nullptr && lp->env->log.usercb == miplplogrelay ? 1 : 0;
}

}  // namespace zelvon
