#include "runtime/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "remote/remote.h"
#include "runtime/checks.h"

namespace zelvon {

namespace {

// Everything the handlers touch is a lock-free atomic, so it is safe in a signal handler.
std::atomic<void *> target{nullptr};
std::atomic<int> unreported{0};            // SIGINTs whose line is not printed yet
std::atomic<ZLVmodel *> forward{nullptr};  // remote model whose request is not sent yet
static_assert(std::atomic<void *>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<ZLVmodel *>::is_always_lock_free);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<int32_t *>::is_always_lock_free);

void setflag(int32_t &flag) { std::atomic_ref<int32_t>(flag).store(1, std::memory_order_relaxed); }

// The handle test of envcheck without its warning line (nothing may print in a handler).
bool envalive(const ZLVenv *env) {
  return env != nullptr && env->magic == ENV_MAGIC && env->master != nullptr &&
         env->master->magic == ENV_MAGIC;
}

// Sets the termination flag in force on the environment (its own flag when none is redirected).
void requesttermination(ZLVenv *env) {
  // The flag in force may be pointed elsewhere by an optimize starting on another thread.
  int32_t *p = std::atomic_ref<int32_t *>(env->terminatep).load(std::memory_order_acquire);
  setflag(p != nullptr ? *p : env->terminate);
}

void installhandler(void (*handler)(int), struct sigaction *previous, int32_t *installed) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, previous) == 0) *installed = 1;
}

// A second Ctrl-C must end the process.
void resetdefault() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void *globalpointer() { return target.load(std::memory_order_acquire); }

void sigintinstall(ZLVmodel *model) {
  if (modelcheck(model, 1) != 0) return;
  if (model->env->par[P_ZELV_PAR_NOSIGNALS].i != 0) return;
  target.store(model, std::memory_order_release);
  installhandler(siginthandler, &model->sigprevaction, &model->siginstalled);
  if (model->siginstalled == 0) target.store(nullptr, std::memory_order_release);
}

void sigintrestore(ZLVmodel *model) {
  if (modelcheck(model, 1) != 0 || model->siginstalled == 0) return;
  sigaction(SIGINT, &model->sigprevaction, nullptr);
  target.store(nullptr, std::memory_order_release);
  model->siginstalled = 0;
  // An interrupt that came after the last limit check is reported before the call returns.
  interruptreport();
}

void sigintstartinstall(ZLVenv *env) {
  if (envcheck(env) != 0 || env->startsiginstalled != 0) return;
  if (env->par[P_ZELV_PAR_NOSIGNALS].i != 0) return;
  target.store(env, std::memory_order_release);
  installhandler(sigintstarthandler, &env->startprevaction, &env->startsiginstalled);
  if (env->startsiginstalled == 0) target.store(nullptr, std::memory_order_release);
}

void sigintstartrestore(ZLVenv *env) {
  if (envcheck(env) != 0 || env->startsiginstalled == 0) return;
  sigaction(SIGINT, &env->startprevaction, nullptr);
  target.store(nullptr, std::memory_order_release);
  env->startsiginstalled = 0;
  interruptreport();
}

void siginthandler(int) {
  unreported.fetch_add(1, std::memory_order_relaxed);
  auto *model = static_cast<ZLVmodel *>(target.load(std::memory_order_acquire));
  if (model != nullptr && model->magic == MODEL_MAGIC && envalive(model->env)) {
    if (model->env->remotemode > 0) {
      forward.store(model, std::memory_order_relaxed);
    } else {
      requesttermination(model->env);
    }
  }
  resetdefault();
}

void sigintstarthandler(int) {
  unreported.fetch_add(1, std::memory_order_relaxed);
  auto *env = static_cast<ZLVenv *>(target.load(std::memory_order_acquire));
  if (envalive(env)) setflag(env->abortstart);
  resetdefault();
}

int interruptreport() {
  // Called from every limit check: a plain load keeps the common no-signal path cheap.
  if (unreported.load(std::memory_order_relaxed) == 0 &&
      forward.load(std::memory_order_relaxed) == nullptr) {
    return 0;
  }
  int lines = unreported.exchange(0, std::memory_order_relaxed);
  for (int i = 0; i < lines; ++i) std::fputs("\nInterrupt request received\n", stdout);
  if (lines > 0) std::fflush(stdout);
  ZLVmodel *model = forward.exchange(nullptr, std::memory_order_relaxed);
  if (model != nullptr) ZLVterminate(model);
  return lines > 0 ? 1 : 0;
}

}  // namespace zelvon

extern "C" ZLV_EXPORT void ZLVterminate(ZLVmodel *model) {
  if (model == nullptr || model->magic != zelvon::MODEL_MAGIC) return;
  ZLVenv *env = model->env;
  if (zelvon::envcheck(env) != 0) return;
  if (env->remotemode > 0 || model->remotenum > 0) {
    zelvon::rmtterminate(model);
    return;
  }
  zelvon::requesttermination(env);
}
