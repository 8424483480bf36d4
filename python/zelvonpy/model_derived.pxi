# Derived models, feasibility relaxation, IIS, tuning and the basis queries: the library's,
# which refuses what it cannot do yet.


def _M_basisHead(self):
    cdef int n = self.numConstrs
    cdef int *bhead = <int *>malloc(max(n, 1) * sizeof(int))
    cdef int rc
    if bhead == NULL:
        raise MemoryError()
    try:
        rc = ZLVgetBasisHead(_mp(self), bhead)
        if rc != 0:
            raise ZelvonError(rc, self)
        return [bhead[k] for k in range(n)]
    finally:
        free(bhead)


def _M_singularVectors(self):
    cdef int n = self.numConstrs
    cdef double *left = <double *>malloc(max(n, 1) * sizeof(double))
    cdef double *right = <double *>malloc(max(n, 1) * sizeof(double))
    cdef int rc
    try:
        if left == NULL or right == NULL:
            raise MemoryError()
        rc = ZLVsingularvectors(_mp(self), left, right)
        if rc != 0:
            raise ZelvonError(rc, self)
        return ([left[k] for k in range(n)], [right[k] for k in range(n)])
    finally:
        free(left)
        free(right)


cdef object _derived(model, int (*build)(ZLVmodel *, ZLVmodel **) noexcept nogil, str missing):
    cdef ZLVmodel *result = NULL
    cdef ZLVmodel *m = _mp(model)
    cdef int rc
    model.update()
    with nogil:
        rc = build(m, &result)
    if rc != 0:
        raise ZelvonError(rc, model)
    # Success without a model (a fixed model of a continuous model, a presolve that proves
    # the model infeasible or unbounded) is no model to hand back.
    if result == NULL:
        raise ZelvonError(-1, missing)
    return Model(cmodel=_wrapptr(result), env=model._uenv)


def _M_relax(self):
    """
    ROUTINE:
      relax()

    PURPOSE:
      Create the continuous relaxation of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      r = model.relax()
    """
    return _derived(self, ZLVrelaxmodel, "Failed to create relaxation")


def _M_fixed(self):
    """
    ROUTINE:
      fixed()

    PURPOSE:
      Create the fixed model: the integer variables fixed at their solution values.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      f = model.fixed()
    """
    return _derived(self, ZLVfixmodel, "Failed to create fixed model")


def _M_convertToFixed(self):
    """
    ROUTINE:
      convertToFixed()

    PURPOSE:
      Turn the model itself into its fixed model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.convertToFixed()
    """
    cdef int rc
    if self._has_pending_deletions():
        raise ZelvonError(ZLV.ERROR_NOT_SUPPORTED,
                          "Error: model has pending changes, not supported for "
                          "ZLVconverttofixed()")
    rc = ZLVconverttofixed(_mp(self))
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_presolve(self):
    """
    ROUTINE:
      presolve()

    PURPOSE:
      Create the presolved model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      p = model.presolve()
    """
    return _derived(self, ZLVpresolvemodel, "Unable to create presolved model")


def _M_dualize(self):
    """
    ROUTINE:
      dualize()

    PURPOSE:
      Create the dual of a linear model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      d = model.dualize()
    """
    return _derived(self, ZLVdualmodel, "Unable to create dual model")


def _M_feasibility(self):
    """
    ROUTINE:
      feasibility()

    PURPOSE:
      Create a copy of the model without its objective.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      f = model.feasibility()
    """
    return _derived(self, ZLVfeasibility, "Failed to create feasibility model")


def _M_linearize(self):
    """
    ROUTINE:
      linearize()

    PURPOSE:
      Create a linearized copy of a model whose quadratic objective involves binaries.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      l = model.linearize()
    """
    return _derived(self, ZLVlinearizemodel, "Failed to create linearized model")


def _M_singleScenarioModel(self):
    """
    ROUTINE:
      singleScenarioModel()

    PURPOSE:
      Create the model of one scenario of a multi-scenario model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      s = model.singleScenarioModel()
    """
    return _derived(self, ZLVsinglescenariomodel, "Failed to create single scenario model")


cdef double *_penalties(model, int n, int length, elements, values, kind, str side) except? NULL:
    """A penalty array of n entries for the library: 1.0 everywhere for a negative length,
    else ZLV.INFINITY (not relaxed) with the listed elements' penalties at their indices. An
    element that is not a current element of this kind of the model is refused rather than
    written outside the array."""
    cdef double *out = <double *>malloc(max(n, 1) * sizeof(double))
    cdef int i, no
    if out == NULL:
        raise MemoryError()
    try:
        for i in range(n):
            out[i] = 1.0 if length < 0 else ZLV.INFINITY
        if length > 0 and values is not None:
            for i in range(length):
                penalty = float(values[i])
                element = elements[i]
                if not isinstance(element, kind):
                    raise TypeError("%s is not a %s" % (element, side))
                no = element.__cindex__()
                if no < 0 or no >= n or not model._owns(element):
                    raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, type(element).__name__ +
                                      " not in model")
                out[no] = penalty
    except BaseException:
        free(out)
        raise
    return out


def _M__feasrelax(self, relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs,
                  rhspen):
    cdef double feasobj = -1.0
    cdef int rc
    cdef int objtype = relaxobjtype
    cdef int cminrelax = 1 if minrelax else 0
    cdef int numvars = self.NumVars
    cdef int numconstrs = self.NumConstrs
    cdef double *lb = NULL
    cdef double *ub = NULL
    cdef double *rhs = NULL
    cdef ZLVmodel *m = _mp(self)
    try:
        if vlen != 0:
            lb = _penalties(self, numvars, vlen, vars, lbpen, Var, "variable")
            ub = _penalties(self, numvars, vlen, vars, ubpen, Var, "variable")
        if clen != 0:
            rhs = _penalties(self, numconstrs, clen, constrs, rhspen, Constr, "linear constraint")
        # The run logs through the model's environment (with minrelax it solves the model):
        # the log data names the model for the run, and off the main thread the library's
        # signal handler stays off.
        logcbdata = self._env._logcbdata
        logcbdata.cmodel = self._cmodel
        nosignals = self._env._setup_nosignals()
        self._solving = True
        try:
            with nogil:
                rc = ZLVfeasrelax(m, objtype, cminrelax, lb, ub, rhs, &feasobj)
        finally:
            self._solving = False
            if nosignals:
                self._env._reset_nosignals()
            logcbdata.cmodel = None
    finally:
        free(lb)
        free(ub)
        free(rhs)
    if rc != 0:
        raise ZelvonError(rc, self)
    # The library appended artificial columns and rows: the element objects the user holds
    # stay registered, new ones cover the appended elements.
    if self._internal_vars is not None:
        _sync_columns(self)
        rows = self.NumConstrs
        regs = self._constrs
        if rows > len(regs):
            regs.extend([Constr(self._cmodel, i, self) for i in range(len(regs), rows)])
            self._liveconstrs = rows
    return float(feasobj)


cdef object _check_relaxobjtype(relaxobjtype):
    if relaxobjtype < 0 or relaxobjtype > 2:
        raise ZelvonError(0, "Invalid argument of relaxobjtype")


def _M_feasRelaxS(self, relaxobjtype, minrelax, vrelax, crelax):
    """
    ROUTINE:
      feasRelaxS(relaxobjtype, minrelax, vrelax, crelax)

    PURPOSE:
      Change the model into its feasibility relaxation, all bounds and constraints relaxable.

    ARGUMENTS:
      relaxobjtype: 0 linear, 1 quadratic, 2 cardinality penalties.
      minrelax: Find the minimal relaxation first.
      vrelax: Relax the bounds.
      crelax: Relax the constraints.

    RETURN VALUE:
      The value of the relaxation (with minrelax), else 0.

    EXAMPLE:
      model.feasRelaxS(0, False, False, True)
    """
    self.update()
    _check_relaxobjtype(relaxobjtype)
    vlen = -1 if vrelax else 0
    clen = -1 if crelax else 0
    if vlen == 0 and clen == 0:
        return 0
    return self._feasrelax(relaxobjtype, minrelax, vlen, clen, None, None, None, None, None)


def _M_feasRelax(self, relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen):
    """
    ROUTINE:
      feasRelax(relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen)

    PURPOSE:
      Change the model into its feasibility relaxation with the given penalties.

    ARGUMENTS:
      relaxobjtype: 0 linear, 1 quadratic, 2 cardinality penalties.
      minrelax: Find the minimal relaxation first.
      vars, lbpen, ubpen: Variables and the penalties of their bounds.
      constrs, rhspen: Constraints and their penalties.

    RETURN VALUE:
      The value of the relaxation (with minrelax), else 0.

    EXAMPLE:
      model.feasRelax(0, False, None, None, None, model.getConstrs(), [1.0] * m)
    """
    self.update()
    _check_relaxobjtype(relaxobjtype)
    vlen = 0 if vars is None else len(vars)
    for pen in (lbpen, ubpen):
        if pen is not None and len(pen) != vlen:
            raise ZelvonError(0, "Length of penalty list differs from length of variable list")
    clen = 0 if constrs is None else len(constrs)
    if rhspen is not None and len(rhspen) != clen:
        raise ZelvonError(0, "Length of penalty list differs from length of constraint list")
    if vlen == 0 and clen == 0:
        return 0
    return self._feasrelax(relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs,
                           rhspen)


def _M_computeIIS(self, callback=None, wheres=None):
    """
    ROUTINE:
      computeIIS(callback=None, wheres=None)

    PURPOSE:
      Compute an irreducible inconsistent subsystem of an infeasible model.

    ARGUMENTS:
      callback, wheres (optional): As for optimize().

    RETURN VALUE:
      None.

    EXAMPLE:
      model.computeIIS()
    """
    cdef ZLVmodel *m
    cdef int error
    self._raise_if_async_running()
    self.update()
    _setcallback(self, callback)
    if self._callback is not None:
        _register(self, wheres)
    m = _mp(self)
    self._solving = True
    try:
        with nogil:
            error = ZLVcomputeIIS(m)
    finally:
        self._solving = False
    _close_solve(self, error)
    return None


def _M_tune(self, callback=None):
    """
    ROUTINE:
      tune()

    PURPOSE:
      Tune parameter settings

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.tune()
    """
    cdef ZLVmodel *m
    cdef int error
    cdef int rc
    self._raise_if_async_running()
    self.update()
    registered = False
    if callback:
        if not callable(callback):
            raise ZelvonError(-1, "Callback argument must be a callable")
        # The trampoline reaches the callable through the model's callback wrapper.
        _setcallback(self, callback)
        rc = ZLVsetcallbackfunc(_mp(self), tunercallbackstub, <void *>self)
        if rc != 0:
            self._callback = None
            raise ZelvonError(rc, self)
        registered = True
    try:
        nosignals = self._env._setup_nosignals()
        try:
            m = _mp(self)
            self._solving = True
            try:
                error = ZLVtunemodel(m)
            finally:
                self._solving = False
        finally:
            if nosignals:
                self._env._reset_nosignals()
    finally:
        if registered:
            rc = ZLVsetcallbackfunc(_mp(self), NULL, NULL)
            assert rc == 0
    cause = None
    if registered:
        cause = self._callback._exception
        self._callback = None
    if error != 0:
        exc = ZelvonError(error, self)
        if cause is not None:
            raise exc from cause
        raise exc
    return None


def _M_getTuneResult(self, i):
    """
    ROUTINE:
      getTuneResult(i)

    PURPOSE:
      Retrieve tuned parameter settings.

    ARGUMENTS:
      i: The result number.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.getTuneResult(0)
    """
    cdef int rc = ZLVgettuneresult(_mp(self), i)
    if rc != 0:
        raise ZelvonError(rc, self)
    self._env._logcbdata.sync()
    return None


def _M_writeTuneResult(self, result, filename):
    name = os.fsencode(filename)
    cdef ZLVmodel *m = _mp(self)
    cdef int cresult = result
    cdef int rc = ZLVwritetunelog(m, cresult, name)
    if rc != 0:
        raise ZelvonError(rc, self)
    return None
