// The product-column table of the quadratic linearization: one auxiliary column per product of
// two columns (and sense), columns the model already defines as a product, the rescaling of the
// auxiliary columns, and the rows that define each auxiliary column (big-M rows, SOS1 pairs, a
// quadratic definition). Everything goes to the presolved model through the model interface.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"

namespace zelvon {

// Kinds of entries: what the auxiliary column w stands for.
//   0: binary-like x_b times x_o of range within the big-M limit, w = m x_b (x_o - lb_o);
//   1: binary-like x_b times any x_o, w = m x_b x_o through an SOS1 pair;
//   2: any two columns or a square, w = m x_i x_j through a quadratic definition;
//   3: a product that an existing constraint already defines (that constraint's column).
struct preprodtab {
  template <typename T>
  using evec = std::vector<T, envallocator<T>>;
  using emap = std::unordered_map<uint64_t, int32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                  envallocator<std::pair<const uint64_t, int32_t>>>;
  explicit preprodtab(ZLVenv *env)
      : first(envallocator<int32_t>(env)),
        second(envallocator<int32_t>(env)),
        sense(envallocator<char>(env)),
        kind(envallocator<int32_t>(env)),
        column(envallocator<int32_t>(env)),
        scale(envallocator<double>(env)),
        defidx(16, std::hash<uint64_t>(), std::equal_to<uint64_t>(),
               envallocator<std::pair<const uint64_t, int32_t>>(env)),
        prodidx(16, std::hash<uint64_t>(), std::equal_to<uint64_t>(),
                envallocator<std::pair<const uint64_t, int32_t>>(env)) {}
  evec<int32_t> first;   // smaller column index of the pair
  evec<int32_t> second;  // larger column index (equal to first for a square)
  evec<char> sense;      // '<', '>' or '='
  evec<int32_t> kind;
  evec<int32_t> column;
  evec<double> scale;  // per auxiliary column (column - base); empty until scaled
  emap defidx;         // kind 3, by (pair, sense)
  emap prodidx;        // kinds 0-2, by pair
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t naux = 0;  // auxiliary columns created so far
  int32_t base = 0;  // NumVars when the table was created
  int32_t nonconvex = 0;
};

int preqprodtab(ZLVenv *env, ZLVmodel *model, preprodtab **out, int32_t hint);
void preqprodtabfree(ZLVenv *env, preprodtab **table);
// Registers column w of a constraint w (relation) x_i x_j as the definition of the product.
int preqprodreg(ZLVenv *env, preprodtab *tab, int32_t nlin, const int32_t *linind,
                const double *linval, int32_t i, double q, double rhs, int32_t j, char sense);
// The auxiliary column of x_i x_j for the sense (created with objective c in minimization form
// when absent); *out receives it.
int preqprodvar(ZLVenv *env, ZLVmodel *model, preprodtab *tab, int32_t i, int32_t j, char sense,
                double c, int32_t kind, int32_t *out);
int preqprodscale(ZLVmodel *model, preprodtab *tab);
int preqprodrows(ZLVmodel *model, preprodtab *tab, double bigm);
int preqprodflag(const preprodtab *tab);
// Binary-like: type 'B', or type 'I' with each bound 0 or 1.
bool preprodbinlike(const mdldata *d, int32_t j);

}  // namespace zelvon
