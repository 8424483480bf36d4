// Scaling of the model data (least version).
#include "lp/scaling.h"

#include "lp/spxwork.h"
#include "model/mdldata.h"

namespace zelvon {

int sclscalemodel(ZLVmodel *, int) { return ZLV_ERROR_NOT_SUPPORTED; }

void sclunscalemodel(ZLVmodel *model, int) {
  if (model == nullptr || model->data == nullptr) return;
  if (model->data->scalestate == 0) {
    mdlfreedata(model->env, &model->derived2);
    mdlfreelpwork(&model->lpwork);
  }
  // Without a scaling routine the data never holds scale arrays, so nothing is divided out.
}

}  // namespace zelvon
