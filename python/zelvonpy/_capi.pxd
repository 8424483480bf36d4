# The functions of libzelvon140 that the extension modules call, declared from zelvon_c.h.

cdef extern from "zelvon_c.h" nogil:
    ctypedef struct ZLVenv:
        pass
    ctypedef struct ZLVmodel:
        pass
    ctypedef struct ZLVbatch:
        pass

    enum:
        ZLV_VERSION_MAJOR
        ZLV_VERSION_MINOR
        ZLV_VERSION_TECHNICAL
        ZLV_ERROR_OUT_OF_MEMORY
        ZLV_ERROR_NULL_ARGUMENT
        ZLV_ERROR_INVALID_ARGUMENT
        ZLV_ERROR_UNKNOWN_ATTRIBUTE
        ZLV_ERROR_DATA_NOT_AVAILABLE
        ZLV_ERROR_INDEX_OUT_OF_RANGE
        ZLV_ERROR_UNKNOWN_PARAMETER
        ZLV_ERROR_VALUE_OUT_OF_RANGE
        ZLV_ERROR_CALLBACK
        ZLV_ERROR_OPTIMIZATION_IN_PROGRESS
        ZLV_ERROR_NOT_SUPPORTED

    ctypedef int (*zlv_cbfunc)(ZLVmodel *model, void *cbdata, int where, void *usrdata) noexcept
    ctypedef void (*zlv_logfunc)(const char *msg, void *logdata) noexcept

    const char *ZLVgeterrormsg(ZLVenv *env)
    const char *ZLVgetmerrormsg(ZLVmodel *model)
    int ZLVmsg(ZLVenv *env, const char *message)
    void ZLVfree(void *ptr)
    void ZLVterminate(ZLVmodel *model)
    void ZLVversion(int *majorP, int *minorP, int *technicalP)

    # Environments and parameters
    int ZLVemptyenvadvinternal(ZLVenv **envP, int apitype, int major, int minor, int technical,
                               void *malloccb, void *calloccb, void *realloccb, void *freecb,
                               void *threadcreatecb, void *threadjoincb, void *userdata)
    int ZLVstartenv(ZLVenv *env)
    void ZLVfreeenv(ZLVenv *env)
    ZLVenv *ZLVgetenv(ZLVmodel *model)
    int ZLVgetintparam(ZLVenv *env, const char *paramname, int *valueP)
    int ZLVgetdblparam(ZLVenv *env, const char *paramname, double *valueP)
    int ZLVgetstrparam(ZLVenv *env, const char *paramname, char *value)
    int ZLVgetparamtype(ZLVenv *env, const char *paramname)
    int ZLVgetintparaminfo(ZLVenv *env, const char *paramname, int *valueP, int *minP,
                           int *maxP, int *defaultP)
    int ZLVgetdblparaminfo(ZLVenv *env, const char *paramname, double *valueP, double *minP,
                           double *maxP, double *defaultP)
    int ZLVgetstrparaminfo(ZLVenv *env, const char *paramname, char *valueP, char *defaultP)
    int ZLVgetnumparams(ZLVenv *env)
    int ZLVgetparamname(ZLVenv *env, int index, char **paramnameP)
    int ZLVsetintparam(ZLVenv *env, const char *paramname, int value)
    int ZLVsetdblparam(ZLVenv *env, const char *paramname, double value)
    int ZLVsetstrparam(ZLVenv *env, const char *paramname, const char *value)
    int ZLVsetparam(ZLVenv *env, const char *paramname, const char *value)
    int ZLVresetparams(ZLVenv *env)
    int ZLVreadparams(ZLVenv *env, const char *filename)
    int ZLVwriteparams(ZLVenv *env, const char *filename)
    ZLVenv *ZLVgetconcurrentenv(ZLVmodel *model, int num)
    int ZLVdiscardconcurrentenvs(ZLVmodel *model)
    ZLVenv *ZLVgetmultiobjenv(ZLVmodel *model, int num)
    int ZLVdiscardmultiobjenvs(ZLVmodel *model)
    int ZLVsetlogcallbackfunc(ZLVmodel *model, zlv_logfunc cb, void *logdata)
    int ZLVsetlogcallbackfuncenv(ZLVenv *env, zlv_logfunc cb, void *logdata)

    # Callbacks
    int ZLVsetcallbackfunc(ZLVmodel *model, zlv_cbfunc cb, void *usrdata)
    int ZLVsetcallbackfuncadv(ZLVmodel *model, zlv_cbfunc cb, void *usrdata,
                              unsigned int wheremask)
    int ZLVcbget(void *cbdata, int where, int what, void *resultP)
    int ZLVgetcbwhatinfo(void *handle, int what, int *typeP, int *arrayP)
    int ZLVcbsolution(void *cbdata, const double *solution, double *objvalP)
    int ZLVcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                 char cutsense, double cutrhs)
    int ZLVcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                  char lazysense, double lazyrhs)
    int ZLVcbsetintparam(void *cbdata, const char *paramname, int newvalue)
    int ZLVcbsetdblparam(void *cbdata, const char *paramname, double newvalue)
    int ZLVcbsetstrparam(void *cbdata, const char *paramname, const char *newvalue)
    int ZLVcbproceed(void *cbdata)
    int ZLVcbstoponemultiobj(ZLVmodel *model, void *cbdata, int objnum)

    # Attributes
    int ZLVgetintattr(ZLVmodel *model, const char *attrname, int *valueP)
    int ZLVgetdblattr(ZLVmodel *model, const char *attrname, double *valueP)
    int ZLVgetstrattr(ZLVmodel *model, const char *attrname, char **valueP)
    int ZLVsetintattr(ZLVmodel *model, const char *attrname, int value)
    int ZLVsetdblattr(ZLVmodel *model, const char *attrname, double value)
    int ZLVsetstrattr(ZLVmodel *model, const char *attrname, const char *value)
    int ZLVgetintattrelement(ZLVmodel *model, const char *attrname, int element, int *valueP)
    int ZLVgetcharattrelement(ZLVmodel *model, const char *attrname, int element, char *valueP)
    int ZLVgetdblattrelement(ZLVmodel *model, const char *attrname, int element, double *valueP)
    int ZLVgetstrattrelement(ZLVmodel *model, const char *attrname, int element, char **valueP)
    int ZLVsetintattrelement(ZLVmodel *model, const char *attrname, int element, int value)
    int ZLVsetcharattrelement(ZLVmodel *model, const char *attrname, int element, char value)
    int ZLVsetdblattrelement(ZLVmodel *model, const char *attrname, int element, double value)
    int ZLVsetstrattrelement(ZLVmodel *model, const char *attrname, int element,
                             const char *value)
    int ZLVgetintattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                          int *values)
    int ZLVgetcharattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                           char *values)
    int ZLVgetdblattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                          double *values)
    int ZLVgetstrattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                          char **values)
    int ZLVsetintattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                          const int *values)
    int ZLVsetcharattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                           const char *values)
    int ZLVsetdblattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                          const double *values)
    int ZLVsetstrattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                          char **values)
    int ZLVgetattrinfo(ZLVmodel *model, const char *attrname, int *datatypeP, int *attrtypeP,
                       int *settableP)
    int ZLVgetnumattributes(ZLVmodel *model)
    int ZLVgetattrname(ZLVmodel *model, int index, char **attrnameP)
    int ZLVprefetchattr(ZLVmodel *model, const char *attrname)

    # Models
    int ZLVnewmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars, double *obj,
                    double *lb, double *ub, char *vtype, char **varnames)
    int ZLVXloadmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                      int numconstrs, int objsense, double objcon, double *obj, char *sense,
                      double *rhs, size_t *vbeg, int *vlen, int *vind, double *vval, double *lb,
                      double *ub, char *vtype, char **varnames, char **constrnames)
    int ZLVfreemodel(ZLVmodel *model)
    int ZLVreset(ZLVmodel *model, int clearall)
    int ZLVupdatemodel(ZLVmodel *model)
    int ZLVcopymodeltoenv(ZLVmodel *model, ZLVenv *targetenv, ZLVmodel **copyP)
    int ZLVgetcoeff(ZLVmodel *model, int constr, int var, double *valP)
    int ZLVXgetvars(ZLVmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval,
                    int start, int len)
    int ZLVgetconstrs(ZLVmodel *model, int *numnzP, int *cbeg, int *cind, double *cval,
                      int start, int len)
    int ZLVXgetconstrs(ZLVmodel *model, size_t *numnzP, size_t *cbeg, int *cind, double *cval,
                       int start, int len)
    int ZLVgetsos(ZLVmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                  double *weight, int start, int len)
    int ZLVgetq(ZLVmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval)
    int ZLVgetqconstr(ZLVmodel *model, int qconstr, int *numlnzP, int *lind, double *lval,
                      int *numqnzP, int *qrow, int *qcol, double *qval)
    int ZLVgetpwlobj(ZLVmodel *model, int var, int *npointsP, double *x, double *y)
    int ZLVgetvarbyname(ZLVmodel *model, const char *name, int *indexP)
    int ZLVgetconstrbyname(ZLVmodel *model, const char *name, int *indexP)
    int ZLVaddvar(ZLVmodel *model, int numnz, const int *vind, const double *vval, double obj,
                  double lb, double ub, char vtype, const char *varname)
    int ZLVaddvars(ZLVmodel *model, int numvars, int numnz, const int *vbeg, const int *vind,
                   const double *vval, const double *obj, const double *lb, const double *ub,
                   const char *vtype, const char **varnames)
    int ZLVaddconstr(ZLVmodel *model, int numnz, const int *cind, const double *cval,
                     char sense, double rhs, const char *constrname)
    int ZLVaddrangeconstr(ZLVmodel *model, int numnz, const int *cind, const double *cval,
                          double lower, double upper, const char *constrname)
    int ZLVaddqconstr(ZLVmodel *model, int numlnz, const int *lind, const double *lval,
                      int numqnz, const int *qrow, const int *qcol, const double *qval,
                      char sense, double rhs, const char *QCname)
    int ZLVaddsos(ZLVmodel *model, int numsos, int nummembers, const int *types,
                  const int *beg, const int *ind, const double *weight)
    int ZLVdelvars(ZLVmodel *model, int numdel, const int *ind)
    int ZLVdelconstrs(ZLVmodel *model, int numdel, const int *ind)
    int ZLVdelsos(ZLVmodel *model, int numdel, const int *ind)
    int ZLVdelqconstrs(ZLVmodel *model, int numdel, const int *ind)
    int ZLVdelgenconstrs(ZLVmodel *model, int numdel, const int *ind)
    int ZLVdelq(ZLVmodel *model)
    int ZLVchgcoeffs(ZLVmodel *model, int numchgs, const int *cind, const int *vind,
                     const double *val)
    int ZLVaddqpterms(ZLVmodel *model, int numqnz, const int *qrow, const int *qcol,
                      const double *qval)
    int ZLVsetobjective(ZLVmodel *model, int sense, double constant, int lnz, const int *lind,
                        const double *lval, int qnz, const int *qrow, const int *qcol,
                        const double *qval)
    int ZLVsetobjectiven(ZLVmodel *model, int index, int priority, double weight,
                         double abstol, double reltol, const char *name, double constant,
                         int lnz, const int *lind, const double *lval)
    int ZLVsetpwlobj(ZLVmodel *model, int var, int npoints, const double *x, const double *y)
    int ZLVclean2(int *lenP, int *ind, double *val)
    int ZLVclean2checknan(int *lenP, int *ind, double *val)
    void ZLVclean3(int *lenP, int *ind0, int *ind1, double *val)
    int ZLVclean3checknan(int *lenP, int *ind0, int *ind1, double *val)

    # Nonlinear parts
    int ZLVaddnlconstr(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                       const int *parent, char sense, double rhs, const char *name)
    int ZLVgetnlconstr(ZLVmodel *model, int nlconstr, int *nnodesP, int *opcode, double *data,
                       int *parent)
    int ZLVdelnlconstrs(ZLVmodel *model, int numdel, const int *ind)
    int ZLVsetnlobj(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                    const int *parent)
    int ZLVgetnlobj(ZLVmodel *model, int *nnodesP, int *opcode, double *data, int *parent)
    int ZLVdelnlobj(ZLVmodel *model)
    # Simple general constraints
    int ZLVaddgenconstrMax(ZLVmodel *model, const char *name, int resvar, int nvars,
                           const int *vars, double constant)
    int ZLVaddgenconstrMin(ZLVmodel *model, const char *name, int resvar, int nvars,
                           const int *vars, double constant)
    int ZLVaddgenconstrAbs(ZLVmodel *model, const char *name, int resvar, int argvar)
    int ZLVaddgenconstrAnd(ZLVmodel *model, const char *name, int resvar, int nvars,
                           const int *vars)
    int ZLVaddgenconstrOr(ZLVmodel *model, const char *name, int resvar, int nvars,
                          const int *vars)
    int ZLVaddgenconstrNorm(ZLVmodel *model, const char *name, int resvar, int nvars,
                            const int *vars, double which)
    int ZLVgetgenconstrMax(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                           double *constantP)
    int ZLVgetgenconstrMin(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                           double *constantP)
    int ZLVgetgenconstrAbs(ZLVmodel *model, int id, int *resvarP, int *argvarP)
    int ZLVgetgenconstrAnd(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars)
    int ZLVgetgenconstrOr(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars)
    int ZLVgetgenconstrNorm(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                            double *whichP)
    int ZLVaddgenconstrIndicator(ZLVmodel *model, const char *name, int binvar, int binval,
                                 int nvars, const int *ind, const double *val, char sense,
                                 double rhs)
    int ZLVgetgenconstrIndicator(ZLVmodel *model, int id, int *binvarP, int *binvalP,
                                 int *nvarsP, int *vars, double *vals, char *senseP,
                                 double *rhsP)
    # Function constraints
    int ZLVaddgenconstrPWL(ZLVmodel *model, const char *name, int xvar, int yvar, int npts,
                           const double *xpts, const double *ypts)
    int ZLVaddgenconstrPoly(ZLVmodel *model, const char *name, int xvar, int yvar, int plen,
                            const double *p, const char *options)
    int ZLVaddgenconstrExp(ZLVmodel *model, const char *name, int xvar, int yvar,
                           const char *options)
    int ZLVaddgenconstrExpA(ZLVmodel *model, const char *name, int xvar, int yvar, double a,
                            const char *options)
    int ZLVaddgenconstrLog(ZLVmodel *model, const char *name, int xvar, int yvar,
                           const char *options)
    int ZLVaddgenconstrLogA(ZLVmodel *model, const char *name, int xvar, int yvar, double a,
                            const char *options)
    int ZLVaddgenconstrPow(ZLVmodel *model, const char *name, int xvar, int yvar, double a,
                           const char *options)
    int ZLVaddgenconstrSin(ZLVmodel *model, const char *name, int xvar, int yvar,
                           const char *options)
    int ZLVaddgenconstrCos(ZLVmodel *model, const char *name, int xvar, int yvar,
                           const char *options)
    int ZLVaddgenconstrTan(ZLVmodel *model, const char *name, int xvar, int yvar,
                           const char *options)
    int ZLVaddgenconstrLogistic(ZLVmodel *model, const char *name, int xvar, int yvar,
                                const char *options)
    int ZLVgetgenconstrPWL(ZLVmodel *model, int id, int *xvarP, int *yvarP, int *nptsP,
                           double *xpts, double *ypts)
    int ZLVgetgenconstrPoly(ZLVmodel *model, int id, int *xvarP, int *yvarP, int *plenP,
                            double *p)
    int ZLVgetgenconstrExp(ZLVmodel *model, int id, int *xvarP, int *yvarP)
    int ZLVgetgenconstrExpA(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP)
    int ZLVgetgenconstrLog(ZLVmodel *model, int id, int *xvarP, int *yvarP)
    int ZLVgetgenconstrLogA(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP)
    int ZLVgetgenconstrPow(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP)
    int ZLVgetgenconstrSin(ZLVmodel *model, int id, int *xvarP, int *yvarP)
    int ZLVgetgenconstrCos(ZLVmodel *model, int id, int *xvarP, int *yvarP)
    int ZLVgetgenconstrTan(ZLVmodel *model, int id, int *xvarP, int *yvarP)
    int ZLVgetgenconstrLogistic(ZLVmodel *model, int id, int *xvarP, int *yvarP)
    int ZLVaddgenconstrNL(ZLVmodel *model, const char *name, int resvar, int nnodes,
                          const int *opcode, const double *data, const int *parent)
    int ZLVgetgenconstrNL(ZLVmodel *model, int id, int *resvarP, int *nnodesP, int *opcode,
                          double *data, int *parent)

    # Optimization and reports
    int ZLVoptimize(ZLVmodel *model)
    int ZLVoptimizeasync(ZLVmodel *model)
    int ZLVsync(ZLVmodel *model)
    int ZLVoptimizebatch(ZLVmodel *model, char *batchid)
    int ZLVprintquality(ZLVmodel *model)
    int ZLVgetBasisHead(ZLVmodel *model, int *bhead)
    int ZLVsingularvectors(ZLVmodel *model, double *left, double *right)

    # Derived models, IIS and tuning
    int ZLVrelaxmodel(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVfixmodel(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVpresolvemodel(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVdualmodel(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVfeasibility(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVlinearizemodel(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVsinglescenariomodel(ZLVmodel *model, ZLVmodel **resultP)
    int ZLVconverttofixed(ZLVmodel *model)
    int ZLVfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                     const double *ubpen, const double *rhspen, double *feasobjP)
    int ZLVcomputeIIS(ZLVmodel *model)
    int ZLVtunemodel(ZLVmodel *model)
    int ZLVgettuneresult(ZLVmodel *model, int i)
    int ZLVwritetunelog(ZLVmodel *model, int i, const char *filename)

    # Files
    int ZLVismodelfile(const char *filename)
    int ZLVisattrfile(const char *filename)
    int ZLVreadmodel(ZLVenv *env, const char *filename, ZLVmodel **modelP)
    int ZLVread(ZLVmodel *model, const char *filename)
    int ZLVwrite(ZLVmodel *model, const char *filename)
    int ZLVgetjsonsolution(ZLVmodel *model, char **bufferP)

    # Batches
    ZLVenv *ZLVgetbatchenv(ZLVbatch *batch)
    int ZLVgetbatch(ZLVenv *env, const char *batchid, ZLVbatch **batchP)
    int ZLVfreebatch(ZLVbatch *batch)
    int ZLVabortbatch(ZLVbatch *batch)
    int ZLVretrybatch(ZLVbatch *batch)
    int ZLVdiscardbatch(ZLVbatch *batch)
    int ZLVupdatebatch(ZLVbatch *batch)
    int ZLVgetbatchattrflags(ZLVbatch *batch, const char *attrname, int *flagsP)
    int ZLVgetbatchintattr(ZLVbatch *batch, const char *attrname, int *valueP)
    int ZLVgetbatchstrattr(ZLVbatch *batch, const char *attrname, const char **valueP)
    int ZLVgetnumbatchattributes(ZLVenv *env)
    int ZLVgetbatchattrname(ZLVenv *env, int index, const char **nameP)
    int ZLVgetbatchjsonsolution(ZLVbatch *batch, char **jsonP)
    int ZLVwritebatchjsonsolution(ZLVbatch *batch, const char *filename)
