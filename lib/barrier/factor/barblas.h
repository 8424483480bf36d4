// The dense kernels the barrier factorization calls: BLAS matrix products and triangular solves
// in double and single precision, with the library held at one thread per call (the
// factorization's own workers give the parallelism). With ZELVON_NAIVEGEMM defined at build
// time, plain loops stand in for the library (thread-sanitizer builds).
#pragma once

#include <cstdint>

namespace zelvon {

// Column-major products C = alpha op(A) op(B) + beta C, op = "N" or "T".
void bargemm(char transa, char transb, int32_t m, int32_t n, int32_t k, double alpha,
             const double *a, int32_t lda, const double *b, int32_t ldb, double beta, double *c,
             int32_t ldc);
void bargemm(char transa, char transb, int32_t m, int32_t n, int32_t k, float alpha, const float *a,
             int32_t lda, const float *b, int32_t ldb, float beta, float *c, int32_t ldc);
// Solves op(A) X = alpha B for the m x n matrix B (side "L"), A triangular.
void bartrsm(char side, char uplo, char transa, char diag, int32_t m, int32_t n, double alpha,
             const double *a, int32_t lda, double *b, int32_t ldb);
void bartrsm(char side, char uplo, char transa, char diag, int32_t m, int32_t n, float alpha,
             const float *a, int32_t lda, float *b, int32_t ldb);

// Sets the library to one thread per call; called before the first kernel runs.
void barblasinit();
// Releases the library's per-thread buffers of the calling thread (nothing with OpenBLAS).
void barblasthreadfree();

}  // namespace zelvon
