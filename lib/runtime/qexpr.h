// Quadratic expression accumulator: sum c_j x_j + sum q_ij x_i x_j + constant, built term by
// term. A linear and a quadratic term map merge repeated terms through a hashtab over their term
// slots; terms keep the slot of their first addition, so they read back in insertion order.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct hashtab;
struct workctr;

// Variable -> coefficient.
struct qexprlinmap {
  hashtab *hash;  // keys are term slots; callback data is the map
  int32_t *vars;
  double *coefs;
  int32_t count;
  int32_t capacity;  // at least 128
};

// Unordered variable pair -> coefficient, stored as (min, max).
struct qexprquadmap {
  hashtab *hash;
  int32_t *first;
  int32_t *second;
  double *coefs;
  int32_t count;
  int32_t capacity;
};

struct qexpr {
  qexprlinmap *lin;
  qexprquadmap *quad;
  double constant;
};

int qexprcreate(ZLVenv *env, qexpr **out, int32_t initcapacity);
void qexprfree(ZLVenv *env, qexpr **expr);
void qexprfreequad(ZLVenv *env, qexprquadmap **map);
int qexprclear(ZLVenv *env, qexpr *expr);
int qexpraddlin(ZLVenv *env, qexpr *expr, int32_t var, double coef);
int qexpraddquad(ZLVenv *env, qexpr *expr, int32_t i, int32_t j, double coef);
int qexpraddlincore(ZLVenv *env, qexprlinmap *map, int32_t var, double coef);
int qexpraddquadcore(ZLVenv *env, qexprquadmap *map, int32_t i, int32_t j, double coef);
int qexpraddlinarr(ZLVenv *env, qexpr *expr, const int32_t *vars, const double *coefs, int32_t n,
                   workctr *wc);
int qexpradd(ZLVenv *env, qexpr *expr, const qexpr *other, workctr *wc);
int qexprscale(ZLVenv *env, qexpr *expr, workctr *wc, double factor);
int32_t qexprnlin(const qexpr *expr);
int32_t qexprnquad(const qexpr *expr);
int32_t qexprnquad2(const qexpr *expr);
void qexprlinterm(const qexpr *expr, int32_t k, int32_t *var, double *coef);
void qexprquadterm(const qexpr *expr, int32_t k, int32_t *i, int32_t *j, double *coef);
double qexprconst(const qexpr *expr);
void qexprsetconst(qexpr *expr, double value);
void qexprprint(ZLVenv *env, const qexpr *expr);

// Hash callbacks over staged term slots (the probe is not used).
int32_t qexprlinhash(void *map, int32_t slot, const void *probe);
int32_t qexprlincmp(void *map, int32_t a, int32_t b, const void *probe);
int32_t qexprquadhash(void *map, int32_t slot, const void *probe);
int32_t qexprquadcmp(void *map, int32_t a, int32_t b, const void *probe);

}  // namespace zelvon
