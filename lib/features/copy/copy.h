// Copies of a model: the one routine through which the library copies a model, for the derived
// models handed to callers and for every sub-model solve (concurrent jobs, sub-MIPs, IIS tests,
// multi-objective and scenario passes). A copy is an ordinary, fully updated model holding the
// same problem in the caller's form (unscaled, '>' rows and maximisation as given), built by the
// loader and the public add and set operations. It carries no solutions, bases, warm starts,
// results, callbacks or recording state. The source is only read: copies may be made while
// other threads read the same model.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// What a copy leaves out or adds.
struct dercopyflags {
  int relax = 0;        // no SOS, Lazy, general constraints, objectives or scenarios; continuous
  int noobj = 0;        // no objective of any kind: the copy minimises zero
  int exposerows = 0;   // derived rows through the public add operations (always so here)
  int withattrs = 0;    // MIP starts, kept incumbent, hints, priorities, partitions, IIS forces
  int withnames = 0;    // model name "%s_copy" and every element name
  int nopwlobj = 0;     // no piecewise-linear or nonlinear objective; linear and Q part kept
  int nomultiobj = 0;   // the model's own objective only, no further objectives
  int noscenarios = 0;  // no scenarios
};

// The core: a copy of source on a new model created from env (the source's environment when
// NULL). 0 or an error code; *out is NULL on failure, and the source is never changed.
int dercopycore(ZLVmodel *source, ZLVenv *env, ZLVmodel **out, const dercopyflags &flags);

// The wrappers of the callers.
int dercopy(ZLVmodel *source, ZLVenv *env, ZLVmodel **out);         // full copy with names
int dercopynonames(ZLVmodel *source, ZLVenv *env, ZLVmodel **out);  // full copy, no names
int dercopyexpose(ZLVmodel *source, ZLVmodel **out);
int dercopywithattrs(ZLVmodel *source, ZLVmodel **out);
int dercopyrelaxnoobj(ZLVmodel *source, ZLVmodel **out);
// Relaxed copy; the copy's environment takes the source's FuncNonlinear.
int dercopyrelax(ZLVmodel *source, ZLVmodel **out);
// Copy without the piecewise-linear and nonlinear objective parts, keeping the linear and
// quadratic objective, so that the copy stays unbounded where the source's LP is.
int dercopynopwlobj(ZLVmodel *source, ZLVmodel **out);
// Copy without any objective (the feasibility problem).
int dercopynoobj(ZLVmodel *source, ZLVmodel **out);

// A full copy that also carries the model's warm-start record, its continuous solution and its
// status, for a solve that continues the model's own (concurrent jobs and crossover).
int dercopywithstart(ZLVmodel *model, ZLVenv *env, ZLVmodel **copyP);

// A copy of a solution record for a model of n columns and m rows, allocated from env: 0 or
// 10001 (*toP NULL).
int dercopysolution(ZLVenv *env, const mdlsolution *from, int32_t n, int32_t m, mdlsolution **toP);

// Makes every variable of the model continuous; with semihull a semi-continuous or
// semi-integer variable first gets the hull of 0 and its interval.
void derrelaxtypes(ZLVmodel *model, int semihull);

// Stages scenario k of the source data on the copy (ScenNLB, ScenNUB, ScenNObj, ScenNRHS and
// ScenNName with ScenarioNumber k).
int dercopyscenario(ZLVenv *env, mdldata *source, ZLVmodel *copy, int k);

// The source's problem in the caller's form, read without changing the source: objective (in
// the caller's sense), bounds, right-hand sides and matrix values (column-wise, positions as in
// the source's arrays), quadratic objective values (caller's coefficients times two).
struct dercallerform {
  ZLVenv *env;
  double *obj = nullptr;
  double *lb = nullptr;
  double *ub = nullptr;
  double *rhs = nullptr;
  double *val = nullptr;
  double *qval = nullptr;
  double objcon = 0.0;  // the caller's constant, without the piecewise-linear part

  explicit dercallerform(ZLVenv *e) : env(e) {}
  ~dercallerform();
  dercallerform(const dercallerform &) = delete;
  dercallerform &operator=(const dercallerform &) = delete;
  // 0 or 10001.
  int build(const mdldata &d, double inf);
};

}  // namespace zelvon
