/* zelvon_cl: reads a model file, applies Param=value settings, optimizes it and lets the
   library write its log and the requested ResultFile.
   Usage: zelvon_cl [Param=value ...] model-file */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelvon_c.h"

enum { APITYPE_COMMANDLINE = 6 };

static void usage(void) { fprintf(stderr, "Usage: zelvon_cl [Param=value ...] model-file\n"); }

/* Prints the library's message for a failed call and returns a non-zero exit status. */
static int fail(ZLVenv *env, const char *what, int rc) {
  /* The text belongs to the environment, so callers must come here before freeing it. Without an
     environment or text the colon is left out too. */
  const char *msg = env != NULL ? ZLVgeterrormsg(env) : NULL;
  fprintf(stderr, "ERROR %d: %s%s%s\n", rc, what, msg != NULL && msg[0] != '\0' ? ": " : "",
          msg != NULL ? msg : "");
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    usage();
    return 1;
  }
  const char *modelfile = argv[argc - 1];
  /* An equals sign in the last argument means that the model file was left out, so a model path
     containing one is refused as well. */
  if (strchr(modelfile, '=') != NULL) {
    usage();
    return 1;
  }

  ZLVenv *env = NULL;
  int rc = ZLVemptyenvadvinternal(&env, APITYPE_COMMANDLINE, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                  ZLV_VERSION_TECHNICAL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  if (rc != 0) {
    fprintf(stderr, "ERROR %d: unable to create the environment\n", rc);
    ZLVfreeenv(env);
    return 1;
  }

  for (int i = 1; i < argc - 1; i++) {
    char *eq = strchr(argv[i], '=');
    /* An empty name as in "=4" is rejected, while an empty value as in "Name=" is passed on as an
       empty string. */
    if (eq == NULL || eq == argv[i]) {
      fprintf(stderr, "ERROR: argument '%s' is not of the form Param=value\n", argv[i]);
      usage();
      ZLVfreeenv(env);
      return 1;
    }
    /* For "Threads=4" the length is 7, and the copy takes 8 bytes with its terminator. The value
       needs no copy because it already ends the argument. */
    size_t len = (size_t)(eq - argv[i]);
    char *name = (char *)malloc(len + 1);
    if (name == NULL) {
      ZLVfreeenv(env);
      return 1;
    }
    memcpy(name, argv[i], len);
    name[len] = '\0';
    rc = ZLVsetparam(env, name, eq + 1);
    free(name);
    if (rc != 0) {
      int status = fail(env, "unable to set parameter", rc);
      ZLVfreeenv(env);
      return status;
    }
  }

  /* The settings are applied before the start so that they are in force when the environment
     starts. */
  rc = ZLVstartenv(env);
  if (rc != 0) {
    int status = fail(env, "unable to start the environment", rc);
    ZLVfreeenv(env);
    return status;
  }

  ZLVmodel *model = NULL;
  rc = ZLVreadmodel(env, modelfile, &model);
  if (rc != 0) {
    int status = fail(env, "unable to read the model", rc);
    ZLVfreemodel(model);
    ZLVfreeenv(env);
    return status;
  }

  rc = ZLVoptimize(model);
  int status = 0;
  if (rc != 0) status = fail(env, "optimization failed", rc);

  /* The model goes before the environment it was read into. The status was fixed above, while the
     error text could still be fetched. */
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return status;
}
