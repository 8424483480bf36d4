// Dense kernels of the barrier factorization over the BLAS library.
#include "barrier/factor/barblas.h"

#include <dlfcn.h>

#include <mutex>

extern "C" {
// Fortran calling convention: scalars go by address too. The integers are 32 bits wide, so the
// linked BLAS has to be built with 32-bit indices.
void dgemm_(const char *, const char *, const int *, const int *, const int *, const double *,
            const double *, const int *, const double *, const int *, const double *, double *,
            const int *);
void sgemm_(const char *, const char *, const int *, const int *, const int *, const float *,
            const float *, const int *, const float *, const int *, const float *, float *,
            const int *);
void dtrsm_(const char *, const char *, const char *, const char *, const int *, const int *,
            const double *, const double *, const int *, double *, const int *);
void strsm_(const char *, const char *, const char *, const char *, const int *, const int *,
            const float *, const float *, const int *, float *, const int *);
}

namespace zelvon {

namespace {

// Shared by the kernels, so that the thread setting is made once even when several workers make
// their first call together.
std::once_flag blasonce;

// One thread per library call; found by name so that other BLAS libraries still link.
void setonethread() {
  using setfn = void (*)(int);
  // The lookup searches the libraries already loaded. It yields null when the symbol is absent,
  // and the library then keeps its own thread setting.
  auto fn = reinterpret_cast<setfn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  if (fn != nullptr) fn(1);
}

#ifdef ZELVON_NAIVEGEMM
// Entry (i, j) of op(A) in column-major storage. The index is widened before the product so that
// large matrices do not overflow 32 bits. With lda = 3, entry (1, 2) is a[7], or a[5] when
// transposed.
template <typename T>
T elem(const T *a, int32_t lda, bool trans, int32_t i, int32_t j) {
  return trans ? a[j + static_cast<int64_t>(i) * lda] : a[i + static_cast<int64_t>(j) * lda];
}

template <typename T>
void naivegemm(char ta, char tb, int32_t m, int32_t n, int32_t k, T alpha, const T *a, int32_t lda,
               const T *b, int32_t ldb, T beta, T *c, int32_t ldc) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < m; ++i) {
      T s = 0;
      for (int32_t l = 0; l < k; ++l)
        s += elem(a, lda, ta == 'T', i, l) * elem(b, ldb, tb == 'T', l, j);
      T &out = c[i + static_cast<int64_t>(j) * ldc];
      // With beta = 0 the old entry is not read, as in BLAS; uninitialized or NaN output memory
      // must not reach the result.
      out = (beta == 0 ? T(0) : beta * out) + alpha * s;
    }
  }
}

// Only the form the factorization uses: side L, upper, transposed, unit diagonal.
template <typename T>
void naivetrsm(int32_t m, int32_t n, T alpha, const T *a, int32_t lda, T *b, int32_t ldb) {
  // The transposed upper triangle is a lower one, so forward substitution runs down each column of
  // b in place. For a01 = 2 and b = (3, 10) the solution is 3, then 10 - 2 * 3 = 4.
  for (int32_t j = 0; j < n; ++j) {
    T *x = b + static_cast<int64_t>(j) * ldb;
    for (int32_t i = 0; i < m; ++i) x[i] *= alpha;
    for (int32_t i = 0; i < m; ++i) {
      T s = x[i];
      // Reads just the entries above the diagonal; the unit diagonal is implied and whatever is
      // stored there is ignored.
      for (int32_t l = 0; l < i; ++l) s -= a[l + static_cast<int64_t>(i) * lda] * x[l];
      x[i] = s;
    }
  }
}
#endif

}  // namespace

void barblasinit() { std::call_once(blasonce, setonethread); }

void barblasthreadfree() {}

// Empty results return before the library is reached. An inner size k = 0 is passed on, since C
// must still be scaled by beta.
void bargemm(char transa, char transb, int32_t m, int32_t n, int32_t k, double alpha,
             const double *a, int32_t lda, const double *b, int32_t ldb, double beta, double *c,
             int32_t ldc) {
  if (m <= 0 || n <= 0) return;
#ifdef ZELVON_NAIVEGEMM
  naivegemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
#else
  barblasinit();
  dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
#endif
}

void bargemm(char transa, char transb, int32_t m, int32_t n, int32_t k, float alpha, const float *a,
             int32_t lda, const float *b, int32_t ldb, float beta, float *c, int32_t ldc) {
  if (m <= 0 || n <= 0) return;
#ifdef ZELVON_NAIVEGEMM
  naivegemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
#else
  barblasinit();
  sgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
#endif
}

// The plain-loop build ignores the four flags, so a caller needing a form other than left, upper,
// transposed, unit would get a different result there.
void bartrsm(char side, char uplo, char transa, char diag, int32_t m, int32_t n, double alpha,
             const double *a, int32_t lda, double *b, int32_t ldb) {
  if (m <= 0 || n <= 0) return;
#ifdef ZELVON_NAIVEGEMM
  (void)side, (void)uplo, (void)transa, (void)diag;
  naivetrsm(m, n, alpha, a, lda, b, ldb);
#else
  barblasinit();
  dtrsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb);
#endif
}

void bartrsm(char side, char uplo, char transa, char diag, int32_t m, int32_t n, float alpha,
             const float *a, int32_t lda, float *b, int32_t ldb) {
  if (m <= 0 || n <= 0) return;
#ifdef ZELVON_NAIVEGEMM
  (void)side, (void)uplo, (void)transa, (void)diag;
  naivetrsm(m, n, alpha, a, lda, b, ldb);
#else
  barblasinit();
  // b is overwritten with the solution, as in the double overload.
  strsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb);
#endif
}

}  // namespace zelvon
