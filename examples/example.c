/* Creates, starts and frees an environment and prints the library version. */
#include <stdio.h>

#include "zelvon_c.h"

int main(void) {
  ZLVenv *env = NULL;
  int error = ZLVemptyenv(&env);
  if (error == 0) error = ZLVsetintparam(env, "OutputFlag", 0);
  if (error == 0) error = ZLVstartenv(env);
  if (error != 0) {
    fprintf(stderr, "Error %d: %s\n", error, ZLVgeterrormsg(env));
    ZLVfreeenv(env);
    return 1;
  }
  int major = 0, minor = 0, technical = 0;
  ZLVversion(&major, &minor, &technical);
  printf("Zelvon %d.%d.%d (%s)\n", major, minor, technical, ZLVplatform());
  ZLVfreeenv(env);
  return 0;
}
