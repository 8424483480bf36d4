/* Reads a model file (examples/example.lp by default), solves it and prints the status, the
   objective value and the value of every variable. */
#include <stdio.h>
#include <stdlib.h>

#include "zelvon_c.h"

/* Returns 1 for use as the exit status. It reads the message from env, so call it before the
   environment is freed. */
static int fail(ZLVenv *env, const char *what, int error) {
  fprintf(stderr, "Error %d (%s): %s\n", error, what, env != NULL ? ZLVgeterrormsg(env) : "");
  return 1;
}

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "examples/example.lp";
  ZLVenv *env = NULL;
  int error = ZLVemptyenv(&env);
  /* Set before the start, so that starting the environment is quiet too. */
  if (error == 0) error = ZLVsetintparam(env, "OutputFlag", 0);
  if (error == 0) error = ZLVstartenv(env);
  if (error != 0) {
    int status = fail(env, "start", error);
    ZLVfreeenv(env);
    return status;
  }
  int major = 0, minor = 0, technical = 0;
  ZLVversion(&major, &minor, &technical);
  printf("Zelvon %d.%d.%d (%s)\n", major, minor, technical, ZLVplatform());

  ZLVmodel *model = NULL;
  error = ZLVreadmodel(env, file, &model);
  /* Each step runs only if the one before succeeded, so error keeps the code of the first failure. */
  if (error == 0) error = ZLVoptimize(model);
  int status = 0, n = 0;
  double objval = 0.0;
  if (error == 0) error = ZLVgetintattr(model, "Status", &status);
  if (error == 0) error = ZLVgetintattr(model, "NumVars", &n);
  if (error != 0) {
    int rc = fail(env, file, error);
    ZLVfreemodel(model);
    ZLVfreeenv(env);
    return rc;
  }
  printf("%s: status %d", file, status);
  if (status == ZLV_OPTIMAL && ZLVgetdblattr(model, "ObjVal", &objval) == 0) {
    printf(", objective %.10g\n", objval);
    /* Asks for at least one element, because malloc(0) may return NULL, which would look like a
       failed allocation. */
    double *x = malloc(sizeof(double) * (size_t)(n > 0 ? n : 1));
    if (x != NULL && ZLVgetdblattrarray(model, "X", 0, n, x) == 0) {
      for (int j = 0; j < n; j++) {
        char *name = NULL;
        /* The name is the library's own string and is not freed here; a failed lookup prints "?"
           and the value still appears. */
        if (ZLVgetstrattrelement(model, "VarName", j, &name) != 0 || name == NULL) name = "?";
        printf("  %s = %.10g\n", name, x[j]);
      }
    }
    free(x);
  } else {
    printf("\n");
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return status == ZLV_OPTIMAL ? 0 : 1;
}
