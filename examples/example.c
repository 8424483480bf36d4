/* Prints the library version; grows into a full solve of the bundled example model. */
#include <stdio.h>

#include "zelvon_c.h"

int main(void) {
  int major = 0, minor = 0, technical = 0;
  ZLVversion(&major, &minor, &technical);
  printf("Zelvon %d.%d.%d\n", major, minor, technical);
  return 0;
}
