// A nested simplex solve of a changed copy of a model's LP, run by the starts of the two methods:
// the dual set-up solves an auxiliary phase-1 problem with homogenized bounds, the primal start
// a zero-cost copy of the LP. The caller changes the model data in its unscaled form, presolve
// reduces it, the simplex driver solves the presolved model on the calling thread with a work
// area of its own, and the basis found there is mapped back to the model.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

class spxnested {
 public:
  spxnested(ZLVmodel *model, workctr *wc);
  ~spxnested();
  spxnested(const spxnested &) = delete;
  spxnested &operator=(const spxnested &) = delete;

  // Scratch of the environment's allocator for the callers' arrays, freed with the holder.
  template <typename V>
  struct scratch {
    ZLVenv *env;
    V *p = nullptr;
    scratch(ZLVenv *e, int64_t count) : env(e) {
      p = static_cast<V *>(
          envmalloc(env, sizeof(V) * static_cast<size_t>(std::max<int64_t>(count, 1))));
    }
    ~scratch() { envfree(env, p); }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    V &operator[](int64_t k) { return p[k]; }
  };

  // Whether a nested status is a limit, which ends the caller's solve as well.
  static bool limitstatus(int s) {
    return s == ZLV_ITERATION_LIMIT || s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED ||
           s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT;
  }

  // Whether the model's LP is linear, its work area views the model data that presolve reads and
  // no presolved model of the caller would be replaced.
  static bool possible(const ZLVmodel *model);

  // Returns the model data to its unscaled, unflipped form when it holds scale factors or
  // negated columns; the work area drops its scale views until rescale.
  void unscale();
  // Scales the model data again as it was and gives the work area its scale views back; 0 or the
  // error of the scaling.
  int rescale();
  bool unscaled() const { return unscaled_; }
  // Whether columns were negated by the scaling when the data was unscaled.
  bool flipped() const { return flipped_; }

  // Presolves the model's LP with its log silenced and its piecewise-linear terms hidden: 0 or an
  // error; *status as prelp leaves it (0 when a presolved model, or nothing, remains to solve).
  int presolve(int *status);
  ZLVmodel *presolvedmodel() const;
  // Solves the presolved model with the simplex method algo, without presolve or cutoff, with
  // the data kind word given, its log continuing the caller's. 0 or the error of the solve.
  int solve(int algo, int32_t kind);
  // The nested work area (null when none) and its status and iterations.
  const spxwork *subwork() const;
  int substatus() const;
  double subiters() const;
  // Whether a nested status of infeasibility or unboundedness may stand for the caller: the
  // nested work area had no numerical trouble, has the caller's width and a tolerance the
  // caller's feastol exceeds by more than ratio.
  bool trusted(double ratio) const;
  // The nested statistics merged into the work area, the nested log heading noted.
  void merge();

  // The presolved solve's basis mapped back: statuses (>= 0 basic), values and duals of the
  // model's n + m variables, in the unscaled data's orientation. 0 or an error.
  int uncrush(int32_t *status, double *x, double *d);
  // Frees the presolved model and the transform.
  void release();

 private:
  ZLVmodel *model_;
  spxwork *work_;
  workctr *wc_;
  bool unscaled_ = false;
  bool scaled_ = false;   // the data held scale factors
  bool flipped_ = false;  // the data held negated columns
};

}  // namespace zelvon
