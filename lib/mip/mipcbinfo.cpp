// What the callback layer reads from and hands to a MIP search (least version: no search runs).
#include "mip/mipcbinfo.h"

#include "mip/mipsearch.h"

namespace zelvon {

// Hands back its argument, so a null search stays null; the answers that follow are constants that
// never read the search.
mipsearch *mipmainsearch(mipsearch *search) { return search; }
ZLVmodel *mipsearchmodel(mipsearch *) { return nullptr; }
int mipphase(mipsearch *) { return 1; }
// The same 1e100 that mipgapreached treats as not finite, in step with miphassol answering 0.
double mipbestsolobj(mipsearch *) { return 1e100; }
int miphassol(mipsearch *) { return 0; }
// A lower bound that rules nothing out, whichever value the int selects.
double mipobjbounds(mipsearch *, int) { return -1e100; }
double mipnodecount(mipsearch *) { return 0.0; }
double mipopennodes(mipsearch *) { return 0.0; }
double mipitercount(mipsearch *) { return 0.0; }
int mipstorecount(mipsearch *) { return 0; }
double mipworkersum(mipsearch *) { return 0.0; }
double mipitercount0(mipsearch *) { return 0.0; }
int mipcutlistcount(mipsearch *) { return 0; }
int mipscenopen(mipsearch *) { return 0; }
int mipdepthoffset(mipsearch *) { return 0; }

int mipcbnodeof(void *, mipcbnode *) { return 0; }
int mipcbsamplednode(mipsearch *, const mipcbnode *, double *, int *) { return 0; }
int mipcbcomponents(mipsearch *, mipcbcomp *) { return 0; }

// The output vector is left unwritten, so the return code has to be checked before reading it.
int mipuncrushx(mipsearch *, const double *, double *) { return ZLV_ERROR_NOT_SUPPORTED; }
// Writes -1, which is no valid column index, so the output is set even though no mapping exists.
void mipmapcolorig(mipsearch *, int, int *out) { *out = -1; }

void mipcbconcpublish(mipsearch *) {}
// No search holds a pool, so a callback never leaves cuts to move.
int mipcbnodecuts(mipsearch *, void *, workctr *) { return 0; }
void mipcbrestart(mipsearch *) {}
int mipcutwarned(mipsearch *) { return 0; }
void mipsetcutwarned(mipsearch *) {}

int cutaddfromcb(ZLVmodel *, mipsearch *search, void *, int, int, const int *, double,
                 const double *, char) {
  // Only a non-null search is refused; with a null one the call returns 0 and stores nothing.
  return search != nullptr ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

int solfromcallback(void *, ZLVmodel *, const double *, double *objP) {
  // The objective is written before the error is returned: 1e101 lies above the 1e100 that means
  // no incumbent. A null pointer is skipped.
  if (objP != nullptr) *objP = 1e101;
  return ZLV_ERROR_NOT_SUPPORTED;
}

const double *poolfirstsol(ZLVmodel *) { return nullptr; }

}  // namespace zelvon
