# Optimization: synchronous and asynchronous solves, termination, batches, sub-environments,
# and the methods a user callback calls while the library runs it.


def _M__mark_async_running(self):
    state = self._internal_state
    if state._async_in_progress:
        raise ZelvonError(ZLV.Error.OPTIMIZATION_IN_PROGRESS,
                          "Invalid operation: optimization is in progress")
    uenv = self._uenv
    if uenv is not None and uenv._async_in_progress:
        raise ZelvonError(ZLV.Error.OPTIMIZATION_IN_PROGRESS,
                          "Invalid operation: optimization is in progress")
    # The model flag comes first: the finalizer reads it, and must stop the solve even when
    # the model has no user environment.
    state._async_in_progress = True
    if uenv is not None:
        uenv._async_in_progress = True
    # The library calls back with this object as user data while the solve runs: it must
    # stay alive until sync.
    state._async_model = self


def _M__mark_async_done(self):
    state = self._internal_state
    state._async_in_progress = False
    uenv = self._uenv
    if uenv is not None:
        uenv._async_in_progress = False
    state.__dict__.pop("_async_model", None)


def _M__raise_if_async_running(self):
    uenv = self.__dict__.get("_uenv")
    if (self._internal_state._async_in_progress or self.__dict__.get("_solving") or
            (uenv is not None and uenv._async_in_progress)):
        raise ZelvonError(ZLV.Error.OPTIMIZATION_IN_PROGRESS,
                          "Invalid operation: optimization is in progress")
    return None


cdef object _setcallback(model, callback):
    if callback is not None:
        if not callable(callback):
            raise ZelvonError(-1, "Callback argument must be a callable")
        # The element objects a callback asks for cannot be set up during the solve, which
        # refuses model updates.
        model._setup()
        model._callback = CallbackClass(model, callback)
    else:
        model._callback = None


cdef object _register(model, wheres):
    cdef ZLVmodel *m = _mp(model)
    cdef unsigned int mask
    cdef int rc
    if wheres is None:
        rc = ZLVsetcallbackfunc(m, callbackstub, <void *>model)
    else:
        mask = _wheres_bitvector(wheres)
        rc = ZLVsetcallbackfuncadv(m, callbackstub, <void *>model, mask)
    if rc != 0:
        raise ZelvonError(rc, model)


cdef object _close_solve(model, int error):
    """Unregisters the callback of a finished solve and raises its failure."""
    cdef ZLVmodel *m
    cb = model._callback
    if cb is None:
        if error != 0:
            raise ZelvonError(error, model)
        return
    m = _mp(model)
    text = ""
    if error != 0:
        text = _get_model_errormsg_string(m)
    rc = ZLVsetcallbackfunc(m, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, model)
    if error != 0:
        exc = ZelvonError(error, text)
        cause = cb._exception
        cb._exception = None
        if cause is not None:
            raise exc from cause
        raise exc


def _M_optimize(self, callback=None, wheres=None):
    """
    ROUTINE:
      optimize(callback=None, wheres=None)

    PURPOSE:
      Optimize the model; the results are read afterwards as attributes (Status, ObjVal, X).

    ARGUMENTS:
      callback (optional): A function callback(model, where) that the solver calls at its
        where points (ZLV.Callback.SIMPLEX, ...); it may query progress with cbGet and stop
        the solve with terminate.
      wheres (optional): The where codes at which the callback is called (default: all).

    RETURN VALUE:
      None.

    EXAMPLE:
      model.optimize()
      print(model.Status, model.ObjVal)
    """
    cdef ZLVmodel *m
    cdef int error
    self._raise_if_async_running()
    self.update()
    _setcallback(self, callback)
    if self._callback is not None:
        _register(self, wheres)
    m = _mp(self)
    logcbdata = self._env._logcbdata
    logcbdata.cmodel = self._cmodel
    nosignals = self._env._setup_nosignals()
    self._solving = True
    try:
        with nogil:
            error = ZLVoptimize(m)
    finally:
        self._solving = False
        if nosignals:
            self._env._reset_nosignals()
        logcbdata.cmodel = None
    _close_solve(self, error)
    return None


def _M_optimizeAsync(self, callback=None, wheres=None):
    """
    ROUTINE:
      optimizeAsync(callback=None, wheres=None)

    PURPOSE:
      Start the optimization in the background and return at once. Until sync() is called,
      only terminate() and the attributes Status, ObjVal, ObjBound, IterCount, NodeCount,
      BarIterCount and NLBarIterCount may be used; Status is 14 (in progress) until the solve
      ends. One asynchronous optimization runs per environment.

    ARGUMENTS:
      callback (optional): As for optimize().
      wheres (optional): As for optimize().

    RETURN VALUE:
      None.

    EXAMPLE:
      model.optimizeAsync()
      model.sync()
    """
    cdef ZLVmodel *m
    cdef int rc
    self._raise_if_async_running()
    self.update()
    _setcallback(self, callback)
    m = _mp(self)
    if self._callback is not None:
        _register(self, wheres)
    self._mark_async_running()
    rc = ZLVoptimizeasync(m)
    if rc != 0:
        self._mark_async_done()
        if self._callback is not None:
            # The library must not keep calling a trampoline with this model after a start
            # that failed.
            text = _get_model_errormsg_string(m)
            ZLVsetcallbackfunc(m, NULL, NULL)
            raise ZelvonError(rc, text)
        raise ZelvonError(rc, self)
    return None


def _M_sync(self):
    """
    ROUTINE:
      sync()

    PURPOSE:
      Wait for the background optimization started by optimizeAsync() to end, and raise
      what optimize() would have raised.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.optimizeAsync()
      model.sync()
    """
    cdef ZLVmodel *m
    cdef int error
    if not self._internal_state._async_in_progress:
        return None
    m = _mp(self)
    with nogil:
        error = ZLVsync(m)
    self._mark_async_done()
    _close_solve(self, error)
    return None


def _M_optimizeBatch(self):
    """
    ROUTINE:
      optimizeBatch()

    PURPOSE:
      Submit the model as a batch optimization job to a cluster manager.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The batch ID, a string.

    EXAMPLE:
      batchid = model.optimizeBatch()
    """
    cdef char buffer[513]
    cdef ZLVmodel *m
    cdef int rc
    self.update()
    m = _mp(self)
    buffer[0] = 0
    with nogil:
        rc = ZLVoptimizebatch(m, buffer)
    if rc != 0:
        raise ZelvonError(rc, self)
    return _bytestostring(<bytes>buffer)


def _M_terminate(self):
    """
    ROUTINE:
      terminate()

    PURPOSE:
      Ask the optimization of the model to stop at the next opportunity; may be called from
      a callback or from another thread.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.terminate()
    """
    ZLVterminate(_mp(self))
    return None


def _M_getConcurrentEnv(self, num):
    """
    ROUTINE:
      getConcurrentEnv(num)

    PURPOSE:
      The environment of concurrent solve number num, for its parameter settings.

    ARGUMENTS:
      num: The environment number (0 to 63).

    RETURN VALUE:
      An Env, or None when the number is refused.

    EXAMPLE:
      env0 = model.getConcurrentEnv(0)
      env0.setParam("Method", 0)
    """
    cdef ZLVenv *env
    if num < 0:
        raise ZelvonError(-1, "Environment number must be non-negative")
    env = ZLVgetconcurrentenv(_mp(self), num)
    if env == NULL:
        return None
    wrapper = Env(cenv=_wrapptr(env))
    self._concurrent_envs.append(wrapper)
    return wrapper


def _M_discardConcurrentEnvs(self):
    """
    ROUTINE:
      discardConcurrentEnvs()

    PURPOSE:
      Discard the concurrent environments of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.discardConcurrentEnvs()
    """
    _clear_env_list(self._concurrent_envs)
    ZLVdiscardconcurrentenvs(_mp(self))
    return None


def _M_getMultiobjEnv(self, num):
    """
    ROUTINE:
      getMultiobjEnv(num)

    PURPOSE:
      The environment of multi-objective pass number num, for its parameter settings.

    ARGUMENTS:
      num: The environment number.

    RETURN VALUE:
      An Env, or None when the number is refused.

    EXAMPLE:
      env0 = model.getMultiobjEnv(0)
    """
    cdef ZLVenv *env
    if num < 0:
        raise ZelvonError(-1, "Environment number must be non-negative")
    env = ZLVgetmultiobjenv(_mp(self), num)
    if env == NULL:
        return None
    wrapper = Env(cenv=_wrapptr(env))
    self._multiobj_envs.append(wrapper)
    return wrapper


def _M_discardMultiobjEnvs(self):
    """
    ROUTINE:
      discardMultiobjEnvs()

    PURPOSE:
      Discard the multi-objective environments of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.discardMultiobjEnvs()
    """
    _clear_env_list(self._multiobj_envs)
    ZLVdiscardmultiobjenvs(_mp(self))
    return None


cdef void *_cbptr(cb) except *:
    """The library data of the callback invocation in progress."""
    if cb._cbdata is None:
        raise ZelvonError(ZLV.ERROR_CALLBACK, "No callback is in progress")
    return _ptr(cb._cbdata)


def _M_cbProceed(self):
    """
    ROUTINE:
      cbProceed()

    PURPOSE:
      From a callback: ask the optimizer to move on to its next phase.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.cbProceed()
    """
    cdef int rc = ZLVcbproceed(_cbptr(self._callback))
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_cbStopOneMultiObj(self, objnum):
    """
    ROUTINE:
      cbStopOneMultiObj(objnum)

    PURPOSE:
      From a callback: stop the optimization of one objective of a multi-objective solve.

    ARGUMENTS:
      objnum: The objective number (negative: the objective in progress).

    RETURN VALUE:
      None.

    EXAMPLE:
      model.cbStopOneMultiObj(0)
    """
    cdef void *cbdata = _cbptr(self._callback)
    cdef int rc = ZLVcbstoponemultiobj(_mp(self), cbdata, objnum)
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_cbGet(self, what):
    """
    ROUTINE:
      cbGet(what)

    PURPOSE:
      From a callback: query progress information, such as ZLV.Callback.SPX_ITRCNT.

    ARGUMENTS:
      what: The what code.

    RETURN VALUE:
      An int, a float or a string, by the kind of the what code.

    EXAMPLE:
      itrcnt = model.cbGet(ZLV.Callback.SPX_ITRCNT)
    """
    cdef int kind = 0
    cdef int isarray = 0
    cdef int rc
    cdef int ival = 0
    cdef double dval = 0.0
    cdef char *sval = NULL
    cdef int cwhat = what
    cdef void *cbdata
    cb = self._callback
    cbdata = _cbptr(cb)
    rc = ZLVgetcbwhatinfo(cbdata, cwhat, &kind, &isarray)
    if rc != 0:
        raise ZelvonError(rc, self)
    if isarray == 1:
        raise ZelvonError(0, "Array data requested from cbGet()")
    if kind == 1:
        rc = ZLVcbget(cbdata, cb._where, cwhat, &ival)
        value = ival
    elif kind == 2:
        rc = ZLVcbget(cbdata, cb._where, cwhat, &dval)
        value = dval
    else:
        rc = ZLVcbget(cbdata, cb._where, cwhat, &sval)
        value = _bytestostring(<bytes>sval) if rc == 0 and sval != NULL else ""
    if rc != 0:
        raise ZelvonError(rc, "Callback error")
    return value


def _M_cbSetParam(self, paramname, newval):
    """
    ROUTINE:
      cbSetParam(paramname, newval)

    PURPOSE:
      From a callback: change a parameter for the solve in progress.

    ARGUMENTS:
      paramname: The parameter name.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.cbSetParam("TimeLimit", 10.0)
    """
    cdef int t, rc = 0
    cb = self._callback
    if cb._where == ZLV.Callback.POLLING:
        raise ZelvonError(ZLV.ERROR_CALLBACK, "Parameters can not be set from a POLLING callback")
    bname = _stringtobytes(paramname)
    t = ZLVgetparamtype(<ZLVenv *>_ptr(self._env._cenv), bname)
    if t == -1:
        raise ZelvonError(ZLV.Error.UNKNOWN_PARAMETER, self)
    if t == 1:
        rc = ZLVcbsetintparam(_cbptr(cb), bname, <int>newval)
    elif t == 2:
        rc = ZLVcbsetdblparam(_cbptr(cb), bname, float(newval))
    elif t == 3:
        rc = ZLVcbsetstrparam(_cbptr(cb), bname, _stringtobytes(newval))
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


cdef object _cbvalues(model, cb, int what, str message):
    cdef double *values
    cdef int n = cb._n
    cdef int rc
    values = <double *>malloc(max(n, 1) * sizeof(double))
    if values == NULL:
        raise MemoryError()
    try:
        rc = ZLVcbget(_cbptr(cb), cb._where, what, values)
        if rc != 0:
            raise ZelvonError(rc, message)
        return [values[k] for k in range(n)]
    finally:
        free(values)


def _M_cbGetNodeRel(self, vars):
    """
    ROUTINE:
      cbGetNodeRel(vars)

    PURPOSE:
      From a MIPNODE callback: the values of the node relaxation.

    ARGUMENTS:
      vars: A variable, a list, a dict or an MVar of variables.

    RETURN VALUE:
      The values, shaped like vars.

    EXAMPLE:
      rel = model.cbGetNodeRel(model.getVars())
    """
    cb = self._callback
    if cb._where != ZLV.Callback.MIPNODE:
        raise ZelvonError(ZLV.ERROR_CALLBACK, "where != ZLV.Callback.MIPNODE")
    if cb._noderel is None:
        cb._noderel = _cbvalues(self, cb, ZLV.Callback.MIPNODE_REL, "Node relaxation not available")
    return _map_coldata_to_vars(cb._noderel, vars, "d")


def _M_cbGetSolution(self, vars):
    """
    ROUTINE:
      cbGetSolution(vars)

    PURPOSE:
      From a MIPSOL or MULTIOBJ callback: the values of the new solution.

    ARGUMENTS:
      vars: A variable, a list, a dict or an MVar of variables.

    RETURN VALUE:
      The values, shaped like vars.

    EXAMPLE:
      sol = model.cbGetSolution(model.getVars())
    """
    cb = self._callback
    where = cb._where
    if where != ZLV.Callback.MIPSOL and where != ZLV.Callback.MULTIOBJ:
        raise ZelvonError(ZLV.ERROR_CALLBACK, "where != ZLV.Callback.MIPSOL")
    if cb._sol is None:
        what = (ZLV.Callback.MIPSOL_SOL if where == ZLV.Callback.MIPSOL
                else ZLV.Callback.MULTIOBJ_SOL)
        cb._sol = _cbvalues(self, cb, what, "Failed to retrieve solution in callback")
    return _map_coldata_to_vars(cb._sol, vars, "d")


cdef object _checksolwhere(cb):
    where = cb._where
    if (where != ZLV.Callback.MIP and where != ZLV.Callback.MIPNODE and
            where != ZLV.Callback.MIPSOL):
        raise ZelvonError(ZLV.ERROR_CALLBACK,
                          "where != ZLV.Callback.MIP, ZLV.Callback.MIPNODE, or "
                          "ZLV.Callback.MIPSOL")


def _M_cbSetSolution(self, vars, solution):
    """
    ROUTINE:
      cbSetSolution(vars, solution)

    PURPOSE:
      From a MIP, MIPNODE or MIPSOL callback: set values of a heuristic solution, handed to
      the library by cbUseSolution() or when the callback returns.

    ARGUMENTS:
      vars: A variable, a list or dict of variables, or an MVar.
      solution: Their values, in the same form.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.cbSetSolution(x, 1.0)
    """
    import numpy as np
    cb = self._callback
    _checksolwhere(cb)
    if cb._setsol is None:
        cb._setsol = [ZLV.UNDEFINED] * cb._n
    setsol = cb._setsol
    if isinstance(vars, Var):
        setsol[vars.__cindex__()] = solution
    elif isinstance(vars, dict):
        for key in vars.keys():
            setsol[vars[key].__cindex__()] = solution[key]
    elif isinstance(vars, MVar):
        if not isinstance(solution, np.ndarray):
            raise ValueError("'vars' is an MVar; 'solution' must be an ndarray")
        if vars.shape != solution.shape:
            raise ValueError("Mismatch between solution shape " + str(solution.shape) +
                             " and MVar shape " + str(vars.shape))
        for index, value in zip(vars._idxarr().flat, solution.flat):
            setsol[index] = value
    else:
        for i in range(len(vars)):
            value = solution[i]
            setsol[vars[i].__cindex__()] = value
    return None


def _M_cbUseSolution(self):
    """
    ROUTINE:
      cbUseSolution()

    PURPOSE:
      From a MIP, MIPNODE or MIPSOL callback: hand the values set with cbSetSolution() to
      the library now.

    RETURN VALUE:
      The objective value of the solution built from them, or ZLV.INFINITY-like 1e101 when
      none results at once.

    EXAMPLE:
      obj = model.cbUseSolution()
    """
    cb = self._callback
    _checksolwhere(cb)
    return cb._solnow()


def _M_cbCut(self, lhs, sense=None, rhs=None):
    """
    ROUTINE:
      cbCut(lhs, sense=None, rhs=None)

    PURPOSE:
      From a MIPNODE callback: add a user cut.

    ARGUMENTS:
      lhs: A temporary constraint, or the left side.
      sense (optional): The sense.
      rhs (optional): The right side.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.cbCut(x + y <= 1)
    """
    cb = self._callback
    if cb._where != ZLV.Callback.MIPNODE:
        raise ZelvonError(ZLV.ERROR_CALLBACK, "where != ZLV.Callback.MIPNODE")
    if isinstance(lhs, TempConstr):
        self._cbCutOrLazy(lhs._lhs - lhs._rhs, lhs._sense, True)
    else:
        self._cbCutOrLazy(lhs - rhs, sense, True)
    return None


def _M_cbLazy(self, lhs, sense=None, rhs=None):
    """
    ROUTINE:
      cbLazy(lhs, sense=None, rhs=None)

    PURPOSE:
      From a MIPNODE or MIPSOL callback: add a lazy constraint.

    ARGUMENTS:
      lhs: A temporary constraint, or the left side.
      sense (optional): The sense.
      rhs (optional): The right side.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.cbLazy(x + y <= 1)
    """
    cb = self._callback
    if cb._where != ZLV.Callback.MIPNODE and cb._where != ZLV.Callback.MIPSOL:
        raise ZelvonError(ZLV.ERROR_CALLBACK, "where != ZLV.Callback.MIPNODE or "
                          "ZLV.Callback.MIPSOL")
    if isinstance(lhs, TempConstr):
        self._cbCutOrLazy(lhs._lhs - lhs._rhs, lhs._sense, False)
    else:
        self._cbCutOrLazy(lhs - rhs, sense, False)
    return None


def _M__cbCutOrLazy(self, lhs, sense, isCut):
    cdef int n, rc
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef char csense
    cdef double crhs
    cdef LinExpr le
    if isinstance(lhs, MLinExpr):
        lhs._convert_to_full()
        for e in lhs._learr.flat:
            self._cbCutOrLazy(e, sense, isCut)
        return None
    if not isinstance(lhs, LinExpr):
        raise TypeError("a cut or lazy constraint must be linear, not %s" % type(lhs).__name__)
    le = <LinExpr>lhs
    cb = self._callback
    le._flatten()
    n = le.size()
    cmodel = self._cmodel
    try:
        ind = <int *>malloc(max(n, 1) * sizeof(int))
        val = <double *>malloc(max(n, 1) * sizeof(double))
        if ind == NULL or val == NULL:
            raise MemoryError()
        for i in range(n):
            v = le._vars[i]
            idx = v.__cindex__()
            if not self._owns(v) or idx < 0:
                raise ZelvonError(0, "Variable not in model")
            ind[i] = idx
            val[i] = le._coeffs[i]
        if ZLVclean2checknan(&n, ind, val) != 0:
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Linear coefficients include NaN values")
        csense = _sensebyte(sense)
        crhs = -le._constant
        if isCut:
            rc = ZLVcbcut(_cbptr(cb), n, ind, val, csense, crhs)
        else:
            rc = ZLVcblazy(_cbptr(cb), n, ind, val, csense, crhs)
    finally:
        free(ind)
        free(val)
    if rc != 0:
        raise ZelvonError(rc, self)
    return None
