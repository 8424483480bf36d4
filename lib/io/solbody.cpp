/*
 * Prints a solution as text into a file the caller has already opened, taking the names from the
 * model and ending the loop over variables early once a write has failed.
 */
#include "io/solbody.h"

#include "env/params.h"
#include "model/mdlnames.h"
#include "runtime/sysinfo.h"

namespace zelvon {

int auxwritesolbody(ZLVmodel *model, const double *x, fileout *out, double objval) {
  const mdldata *data = model->data;
  char number[64];
  if (data->modelname != nullptr && data->modelname[0] != '\0') {
    fileoutprintf(out, "# Solution for model %s\n", data->modelname);
  }
  if (objval != 1e101) {
    fmtnumber(number, objval);
    fileoutprintf(out, "# Objective value = %s\n", number);
  }
  const bool sparse = model->env->par[P_ZELV_PAR_SPARSESOLFILE].i == 1;
  char name[MDL_NAMEBUFSIZE];
  for (int32_t j = 0; j < data->numvars && out->failed == 0; ++j) {
    // The comparison is exact: a value of 1e-12 is still written, while -0.0 is left out.
    if (sparse && x[j] == 0.0) continue;
    mdlcolname(model, j, name);
    fmtnumber(number, x[j]);
    fileoutprintf(out, "%s %s\n", name, number);
  }
  return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

}  // namespace zelvon
