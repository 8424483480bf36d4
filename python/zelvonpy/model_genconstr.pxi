# General constraints: the simple kinds (MAX, MIN, ABS, AND, OR, NORM), indicator constraints
# (single and over arrays) and function constraints go to the library's store and are read
# back from it.


cdef object _genconstr_failure(model, int rc):
    """The error of a refused general-constraint add. The library keeps the changes queued
    before the refused call unless its message says it discarded them; only then do the
    element objects added since the last update leave the registries."""
    text = _get_model_errormsg_string(_mp(model))
    if (rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS and
            "queued since the last update were discarded" in text):
        _pending_lost(model)
    return ZelvonError(rc, model)


# The library's numbers of the simple general-constraint kinds.
cdef enum:
    _GC_MAX = 0
    _GC_MIN = 1
    _GC_ABS = 2
    _GC_AND = 3
    _GC_OR = 4
    _GC_NORM = 5


cdef object _add_simple(model, int kind, str method, resvar, vars, constant, which, argvar,
                        name):
    """Queues one simple general constraint and registers its GenConstr. Numbers among the
    operands of MAX and MIN fold into the constant."""
    cdef int res, arg = 0, n = 0, count = 0, rc
    cdef double cconst = 0.0, cwhich = 0.0, x
    cdef int *ind = NULL
    cdef const char *cname
    cdef ZLVmodel *m
    model._setup()
    res = _extract_varlike_cindex(resvar, model=model)
    if kind == _GC_ABS:
        arg = _extract_varlike_cindex(argvar, model=model)
    elif kind == _GC_MAX or kind == _GC_MIN:
        if constant is None:
            cconst = -ZLV.INFINITY if kind == _GC_MAX else ZLV.INFINITY
        else:
            cconst = constant
    if kind != _GC_ABS:
        if isinstance(vars, tupledict):
            warnings.warn("Passing a tupledict to %s is deprecated" % method, DeprecationWarning)
            vars = list(vars.values())
        elif kind == _GC_NORM and isinstance(vars, MVar):
            if vars.ndim != 1:
                raise TypeError("Applicable only to 1-dim MVar")
            vars = vars.tolist()
        n = len(vars)
        ind = <int *>malloc(max(n, 1) * sizeof(int))
        if ind == NULL:
            raise MemoryError()
    try:
        if kind != _GC_ABS:
            for element in vars:
                if isinstance(element, (Var, MVar)):
                    if count >= n:
                        raise ValueError("vars yields more elements than its length")
                    ind[count] = _extract_varlike_cindex(element, model=model)
                    count += 1
                elif (kind == _GC_MAX or kind == _GC_MIN) and _isscalar(element):
                    x = float(element)
                    if (kind == _GC_MAX and x > cconst) or (kind == _GC_MIN and x < cconst):
                        cconst = x
                else:
                    raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Invalid data in vars array")
        bname = b"" if name is None else _stringtobytes(name)
        cname = bname
        if kind == _GC_NORM:
            cwhich = which
        m = _mp(model)
        if kind == _GC_MAX:
            rc = ZLVaddgenconstrMax(m, cname, res, count, ind, cconst)
        elif kind == _GC_MIN:
            rc = ZLVaddgenconstrMin(m, cname, res, count, ind, cconst)
        elif kind == _GC_ABS:
            rc = ZLVaddgenconstrAbs(m, cname, res, arg)
        elif kind == _GC_AND:
            rc = ZLVaddgenconstrAnd(m, cname, res, count, ind)
        elif kind == _GC_OR:
            rc = ZLVaddgenconstrOr(m, cname, res, count, ind)
        else:
            rc = ZLVaddgenconstrNorm(m, cname, res, count, ind, cwhich)
    finally:
        free(ind)
    if rc != 0:
        raise _genconstr_failure(model, rc)
    genconstr = GenConstr(model._cmodel, -1, model)
    model._genconstrs.append(genconstr)
    return genconstr


cdef int _get_simple_call(ZLVmodel *m, int kind, int idx, int *res, int *arg, int *n, int *ind,
                          double *scalar) noexcept:
    if kind == _GC_MAX:
        return ZLVgetgenconstrMax(m, idx, res, n, ind, scalar)
    if kind == _GC_MIN:
        return ZLVgetgenconstrMin(m, idx, res, n, ind, scalar)
    if kind == _GC_ABS:
        return ZLVgetgenconstrAbs(m, idx, res, arg)
    if kind == _GC_AND:
        return ZLVgetgenconstrAnd(m, idx, res, n, ind)
    if kind == _GC_OR:
        return ZLVgetgenconstrOr(m, idx, res, n, ind)
    return ZLVgetgenconstrNorm(m, idx, res, n, ind, scalar)


cdef tuple _get_simple(model, int kind, genconstr):
    """The stored data of one simple general constraint: its variables as the model's own
    Var objects, the operand list, and the constant or norm type where the kind has one."""
    cdef int idx = _extract_genconstrlike_cindex(genconstr, model=model)
    cdef int res = 0, arg = 0, n = 0, rc
    cdef double scalar = 0.0
    cdef int *ind = NULL
    rc = _get_simple_call(_mp(model), kind, idx, &res, &arg, &n, NULL, &scalar)
    if rc != 0:
        raise ZelvonError(rc, model)
    resvar = model._getVar(res)
    if kind == _GC_ABS:
        return (resvar, model._getVar(arg))
    ind = <int *>malloc(max(n, 1) * sizeof(int))
    if ind == NULL:
        raise MemoryError()
    try:
        rc = _get_simple_call(_mp(model), kind, idx, NULL, NULL, NULL, ind, NULL)
        if rc != 0:
            raise ZelvonError(rc, model)
        operands = [model._getVar(ind[k]) for k in range(n)]
    finally:
        free(ind)
    if kind == _GC_AND or kind == _GC_OR:
        return (resvar, operands)
    value = float(scalar)
    if kind == _GC_NORM and value >= ZLV.INFINITY:
        value = math.inf
    return (resvar, operands, value)


def _M_addGenConstrMax(self, resvar, vars, constant=None, name=""):
    """
    ROUTINE:
      addGenConstrMax(resvar, vars, constant=None, name="")

    PURPOSE:
      Add a general constraint of type MAX to the model.
      The resultant variable equals the largest of the variables in vars and the constant.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operands: a list of variables and numbers (numbers count as constants).
      constant (optional): A constant operand (None: no constant).
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.addGenConstrMax(z, [x, y, 3.0], name="maxc")
    """
    return _add_simple(self, _GC_MAX, "addGenConstrMax", resvar, vars, constant, None, None, name)


def _M_addGenConstrMin(self, resvar, vars, constant=None, name=""):
    """
    ROUTINE:
      addGenConstrMin(resvar, vars, constant=None, name="")

    PURPOSE:
      Add a general constraint of type MIN to the model.
      The resultant variable equals the smallest of the variables in vars and the constant.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operands: a list of variables and numbers (numbers count as constants).
      constant (optional): A constant operand (None: no constant).
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.addGenConstrMin(z, [x, y], constant=2.0)
    """
    return _add_simple(self, _GC_MIN, "addGenConstrMin", resvar, vars, constant, None, None, name)


def _M_addGenConstrAbs(self, resvar, argvar, name=""):
    """
    ROUTINE:
      addGenConstrAbs(resvar, argvar, name="")

    PURPOSE:
      Add a general constraint of type ABS to the model.
      The resultant variable equals the absolute value of the argument variable.

    ARGUMENTS:
      resvar: The resultant variable.
      argvar: The argument variable.
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.addGenConstrAbs(z, x)
    """
    return _add_simple(self, _GC_ABS, "addGenConstrAbs", resvar, None, None, None, argvar, name)


def _M_addGenConstrAnd(self, resvar, vars, name=""):
    """
    ROUTINE:
      addGenConstrAnd(resvar, vars, name="")

    PURPOSE:
      Add a general constraint of type AND to the model.
      The binary resultant variable equals the logical AND of the binary variables in vars.

    ARGUMENTS:
      resvar: The resultant variable (binary).
      vars: A list of binary variables.
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.addGenConstrAnd(z, [b1, b2, b3])
    """
    return _add_simple(self, _GC_AND, "addGenConstrAnd", resvar, vars, None, None, None, name)


def _M_addGenConstrOr(self, resvar, vars, name=""):
    """
    ROUTINE:
      addGenConstrOr(resvar, vars, name="")

    PURPOSE:
      Add a general constraint of type OR to the model.
      The binary resultant variable equals the logical OR of the binary variables in vars.

    ARGUMENTS:
      resvar: The resultant variable (binary).
      vars: A list of binary variables.
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.addGenConstrOr(z, [b1, b2])
    """
    return _add_simple(self, _GC_OR, "addGenConstrOr", resvar, vars, None, None, None, name)


def _M_addGenConstrNorm(self, resvar, vars, which, name=""):
    """
    ROUTINE:
      addGenConstrNorm(resvar, vars, which, name="")

    PURPOSE:
      Add a general constraint of type NORM to the model.
      The resultant variable equals the norm of the vector of the variables in vars.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: A list of variables, or a one-dimensional MVar.
      which: The norm: 0, 1, 2, or ZLV.INFINITY or more for the infinity norm.
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.addGenConstrNorm(z, [x, y], 2)
    """
    return _add_simple(self, _GC_NORM, "addGenConstrNorm", resvar, vars, None, which, None, name)


def _M_addGenConstrIndicator(self, binvar, binval, lhs, sense=None, rhs=None, name=""):
    """
    ROUTINE:
      addGenConstrIndicator(binvar, binval, lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a general constraint of type INDICATOR to the model: when binvar takes the value
      binval, the linear constraint must hold. With an MVar or MLinExpr one constraint is
      added per element.

    ARGUMENTS:
      binvar: The binary variable (a Var, or an MVar).
      binval: The value of binvar that switches the constraint on (0 or 1).
      Option 1, the linear constraint in parts:
        lhs: The left side (a number, Var, LinExpr, MVar or MLinExpr).
        sense: ZLV.LESS_EQUAL, ZLV.EQUAL or ZLV.GREATER_EQUAL.
        rhs: The right side (a number, or an array for the array form).
      Option 2, the linear constraint as a temporary constraint:
        lhs: A TempConstr such as x + y <= 2; sense and rhs stay None.
      name (optional): The name of the general constraint.

    RETURN VALUE:
      The created general constraint object (an MGenConstr for the array form).

    EXAMPLE:
      gc = model.addGenConstrIndicator(b, 1, x + y <= 2)
      gc = model.addGenConstrIndicator(b, 0, x + y, ZLV.GREATER_EQUAL, 4)
    """
    self._setup()
    if isinstance(lhs, TempConstr):
        if sense is not None:
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Additional sense argument provided "
                              "for general constraint of indicator type")
        if rhs is not None:
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Additional rhs argument provided for "
                              "general constraint of indicator type")
        if isinstance(lhs._lhs, (MVar, MLinExpr)) or isinstance(binvar, MVar):
            return self._addNDGenConstrIndicator(binvar, binval, lhs._lhs, lhs._sense, lhs._rhs,
                                                 name)
        expr = LinExpr(lhs._lhs - lhs._rhs)
        expr._flatten()
        return self._addSingleGenConstrIndicator(binvar, binval, expr._vars, expr._coeffs,
                                                 lhs._sense, -float(expr.getConstant()),
                                                 "" if name is None else name)
    if sense is None and rhs is None:
        if isinstance(binvar, Var) and type(lhs) is bool:
            return self._addSingleGenConstrIndicator(binvar, binval, [], [], ZLV.LESS_EQUAL,
                                                     0.0 if lhs else -1.0,
                                                     "" if name is None else name)
        if isinstance(binvar, MVar):
            import numpy as np
            if type(lhs) is bool:
                return self._addNDGenConstrIndicator(binvar, binval, _zero_mlinexpr(()),
                                                     ZLV.LESS_EQUAL, 0.0 if lhs else -1.0, name)
            if isinstance(lhs, np.ndarray) and lhs.dtype == bool:
                rhsval = np.zeros(lhs.shape)
                rhsval[~lhs] = -1.0
                return self._addNDGenConstrIndicator(binvar, binval, _zero_mlinexpr(lhs.shape),
                                                     ZLV.LESS_EQUAL, rhsval, name)
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                          "Invalid arguments for general constraint of indicator type")
    if isinstance(lhs, (MLinExpr, MVar)) or isinstance(binvar, MVar):
        _check_indicator_sense(sense)
        return self._addNDGenConstrIndicator(binvar, binval, lhs, sense, rhs, name)
    if _isscalar(lhs) or isinstance(lhs, (Var, LinExpr)):
        _check_indicator_sense(sense)
        if not _isscalar(rhs):
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Invalid rhs argument for general constraint of indicator type")
        expr = LinExpr(lhs)
        expr._flatten()
        return self._addSingleGenConstrIndicator(binvar, binval, expr._vars, expr._coeffs,
                                                 sense, rhs - float(expr.getConstant()),
                                                 "" if name is None else name)
    raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                      "Invalid lhs argument for general constraint of indicator type")


cdef object _zero_mlinexpr(shape):
    """An MLinExpr of the given shape whose elements are empty linear expressions."""
    import numpy as np
    learr = np.empty(shape, dtype=object)
    for idx in np.ndindex(shape):
        learr[idx] = LinExpr()
    return MLinExpr(learr)


cdef object _check_indicator_sense(sense):
    if sense != ZLV.LESS_EQUAL and sense != ZLV.EQUAL and sense != ZLV.GREATER_EQUAL:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                          "Invalid sense argument for general constraint of indicator type")


def _M__addSingleGenConstrIndicator(self, binvar, binval, myvars, mycoeffs, sense, rhs, name):
    cdef int bvar = binvar.__cindex__()
    cdef int bval, n, i, rc
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef char csense
    cdef double crhs
    cdef const char *cname
    if bvar < 0 or not self._owns(binvar):
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
    bval = binval
    n = len(myvars)
    if len(mycoeffs) < n:
        raise ValueError("fewer coefficients than variables")
    ind = <int *>malloc(max(n, 1) * sizeof(int))
    val = <double *>malloc(max(n, 1) * sizeof(double))
    try:
        if ind == NULL or val == NULL:
            raise MemoryError()
        for i in range(n):
            v = myvars[i]
            ind[i] = v.__cindex__()
            val[i] = mycoeffs[i]
            if ind[i] < 0 or not self._owns(v):
                raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
        csense = _sensebyte(sense)
        crhs = rhs
        bname = _stringtobytes(name)
        cname = bname
        # Merge repeated variables; a NaN coefficient is refused rather than dropped.
        if n > 0:
            rc = ZLVclean2checknan(&n, ind, val)
            if rc != 0:
                raise ZelvonError(rc, "Linear coefficients include NaN values")
        rc = ZLVaddgenconstrIndicator(_mp(self), cname, bvar, bval, n, ind, val, csense, crhs)
    finally:
        free(ind)
        free(val)
    if rc != 0:
        raise _genconstr_failure(self, rc)
    genconstr = GenConstr(self._cmodel, -1, self)
    self._genconstrs.append(genconstr)
    return genconstr


cdef object _object_scalar(value):
    """A zero-dimensional object array holding value (numpy would unpack a sequence)."""
    import numpy as np
    out = np.empty((), dtype=object)
    out[()] = value
    return out


def _M__addNDGenConstrIndicator(self, binvar, binval, lhs, sense, rhs, name):
    """One indicator constraint per element of the broadcast of the left sides and the right
    sides; switching variables and values may repeat over them but never enlarge them."""
    import numpy as np
    if isinstance(binvar, Var):
        binvararr = _object_scalar(binvar)
    elif isinstance(binvar, MVar):
        binvararr = binvar._vararr
    else:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "'binvar' must be a Var or MVar")
    if not (isinstance(binval, np.ndarray) or _isscalar(binval)):
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "'binval' must be a scalar or ndarray")
    if isinstance(lhs, MVar):
        learr = MLinExpr._fromvars(lhs._vararr)._learr
    elif isinstance(lhs, MLinExpr):
        learr = lhs._learr
    elif isinstance(lhs, (Var, LinExpr)) or _isscalar(lhs):
        learr = _object_scalar(LinExpr(lhs))
    elif isinstance(lhs, np.ndarray):
        learr = np.empty(lhs.shape, dtype=object)
        for idx in np.ndindex(lhs.shape):
            learr[idx] = LinExpr(float(lhs[idx]))
    else:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                          "Invalid lhs argument for general constraint of indicator type")
    if _isscalar(rhs):
        rhs = np.array(rhs)
    elif not isinstance(rhs, np.ndarray):
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                          "Invalid rhs argument for general constraint of indicator type")
    shape = np.broadcast_shapes(learr.shape, rhs.shape)
    if (isinstance(binval, np.ndarray) and
            np.broadcast_shapes(binvararr.shape, binval.shape) != binvararr.shape):
        raise ValueError("broadcasting not allowed for binvar shape %s across binval shape %s"
                         % (binvararr.shape, binval.shape))
    if np.broadcast_shapes(learr.shape, binvararr.shape) != learr.shape:
        raise ValueError("broadcasting not allowed for constraint shape %s across predicate "
                         "shape %s" % (learr.shape, binvararr.shape))
    out = np.empty(shape, dtype=object)
    if out.size == 0:
        return MGenConstr(out)
    if name:
        names = np.array(_nd_indexed_names(name if isinstance(name, str) else str(name), shape),
                         dtype=object).reshape(shape)
    else:
        names = _object_scalar("")
    binvars = np.broadcast_to(binvararr, shape)
    binvals = np.broadcast_to(np.asarray(binval), shape)
    exprs = np.broadcast_to(learr, shape)
    rhss = np.broadcast_to(rhs, shape)
    names = np.broadcast_to(names, shape)
    for idx in np.ndindex(shape):
        expr = exprs[idx]
        out[idx] = self._addSingleGenConstrIndicator(binvars[idx], binvals[idx], expr._vars,
                                                     expr._coeffs, sense,
                                                     rhss[idx] - float(expr.getConstant()),
                                                     names[idx])
    return MGenConstr(out)


cdef str _FUNCDOC = """
    ROUTINE:
      %s

    PURPOSE:
      Add a general constraint of type %s to the model: %s.

    ARGUMENTS:
      xvar: The x variable.
      yvar: The y variable.
%s      name (optional): The name of the general constraint.
%s
    RETURN VALUE:
      The created general constraint object (a GenConstr).

    EXAMPLE:
      gc = model.%s
    """


cdef enum:
    _FN_EXP = 10
    _FN_EXPA = 11
    _FN_LOG = 12
    _FN_LOGA = 13
    _FN_POW = 14
    _FN_SIN = 15
    _FN_COS = 16
    _FN_TAN = 17
    _FN_LOGISTIC = 18


cdef double *_doubles(values, int n) except? NULL:
    """A C copy of n numbers read by position; released by the caller."""
    cdef double *out = <double *>malloc(max(n, 1) * sizeof(double))
    cdef int i
    if out == NULL:
        raise MemoryError()
    try:
        for i in range(n):
            out[i] = values[i]
    except BaseException:
        free(out)
        raise
    return out


cdef object _registered_genconstr(model, int rc):
    if rc != 0:
        raise _genconstr_failure(model, rc)
    genconstr = GenConstr(model._cmodel, -1, model)
    model._genconstrs.append(genconstr)
    return genconstr


def _M_addGenConstrPWL(self, xvar, yvar, xpts, ypts, name=""):
    cdef int x, y, n, rc
    cdef double *cx = NULL
    cdef double *cy = NULL
    cdef const char *cname
    self._setup()
    x = _extract_varlike_cindex(xvar, model=self)
    y = _extract_varlike_cindex(yvar, model=self)
    if xpts is None:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "xpts is None")
    if ypts is None:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "ypts is None")
    if len(xpts) != len(ypts):
        raise ZelvonError(-1, "Arguments xpts and ypts must have the same length")
    n = len(xpts)
    if n < 2:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Less than 2 points for PWL constraint")
    try:
        cx = _doubles(xpts, n)
        cy = _doubles(ypts, n)
        bname = b"" if name is None else _stringtobytes(name)
        cname = bname
        rc = ZLVaddgenconstrPWL(_mp(self), cname, x, y, n, cx, cy)
    finally:
        free(cx)
        free(cy)
    return _registered_genconstr(self, rc)


def _M_addGenConstrPoly(self, xvar, yvar, p, name="", options=""):
    cdef int x, y, n, rc
    cdef double *cp = NULL
    cdef const char *cname
    cdef const char *copts
    self._setup()
    warnings.warn("Model.addGenConstrPoly() is deprecated. Please use Model.addNLConstr() "
                  "instead.", DeprecationWarning)
    x = _extract_varlike_cindex(xvar, model=self)
    y = _extract_varlike_cindex(yvar, model=self)
    if len(p) == 0:
        raise ZelvonError(-1, "Error: empty polynomial function")
    n = len(p)
    try:
        cp = _doubles(p, n)
        bname = b"" if name is None else _stringtobytes(name)
        bopts = b"" if options is None else _stringtobytes(options)
        cname = bname
        copts = bopts
        rc = ZLVaddgenconstrPoly(_mp(self), cname, x, y, n, cp, copts)
    finally:
        free(cp)
    return _registered_genconstr(self, rc)


cdef object _add_function(model, int kind, str method, xvar, yvar, a, name, options):
    """Queues one function constraint y = f(x) of a fixed function, with the parameter a for
    the kinds that have one."""
    cdef int x, y, rc
    cdef double ca = 0.0
    cdef const char *cname
    cdef const char *copts
    cdef ZLVmodel *m
    model._setup()
    warnings.warn("Model.%s() is deprecated. Please use Model.addNLConstr() instead." % method,
                  DeprecationWarning)
    x = _extract_varlike_cindex(xvar, model=model)
    y = _extract_varlike_cindex(yvar, model=model)
    if kind == _FN_EXPA or kind == _FN_LOGA or kind == _FN_POW:
        ca = a
    bname = b"" if name is None else _stringtobytes(name)
    bopts = b"" if options is None else _stringtobytes(options)
    cname = bname
    copts = bopts
    m = _mp(model)
    if kind == _FN_EXP:
        rc = ZLVaddgenconstrExp(m, cname, x, y, copts)
    elif kind == _FN_EXPA:
        rc = ZLVaddgenconstrExpA(m, cname, x, y, ca, copts)
    elif kind == _FN_LOG:
        rc = ZLVaddgenconstrLog(m, cname, x, y, copts)
    elif kind == _FN_LOGA:
        rc = ZLVaddgenconstrLogA(m, cname, x, y, ca, copts)
    elif kind == _FN_POW:
        rc = ZLVaddgenconstrPow(m, cname, x, y, ca, copts)
    elif kind == _FN_SIN:
        rc = ZLVaddgenconstrSin(m, cname, x, y, copts)
    elif kind == _FN_COS:
        rc = ZLVaddgenconstrCos(m, cname, x, y, copts)
    elif kind == _FN_TAN:
        rc = ZLVaddgenconstrTan(m, cname, x, y, copts)
    else:
        rc = ZLVaddgenconstrLogistic(m, cname, x, y, copts)
    return _registered_genconstr(model, rc)


cdef tuple _get_function(model, int kind, str method, genconstr):
    """(xvar, yvar) of a function constraint, with the parameter a for the kinds that have
    one."""
    cdef int idx = _extract_genconstrlike_cindex(genconstr, model=model)
    cdef int x = 0, y = 0, rc
    cdef double a = 0.0
    cdef ZLVmodel *m
    warnings.warn("Model.%s() is deprecated. Please use Model.getNLConstrLHS() instead." % method,
                  DeprecationWarning)
    m = _mp(model)
    if kind == _FN_EXP:
        rc = ZLVgetgenconstrExp(m, idx, &x, &y)
    elif kind == _FN_EXPA:
        rc = ZLVgetgenconstrExpA(m, idx, &x, &y, &a)
    elif kind == _FN_LOG:
        rc = ZLVgetgenconstrLog(m, idx, &x, &y)
    elif kind == _FN_LOGA:
        rc = ZLVgetgenconstrLogA(m, idx, &x, &y, &a)
    elif kind == _FN_POW:
        rc = ZLVgetgenconstrPow(m, idx, &x, &y, &a)
    elif kind == _FN_SIN:
        rc = ZLVgetgenconstrSin(m, idx, &x, &y)
    elif kind == _FN_COS:
        rc = ZLVgetgenconstrCos(m, idx, &x, &y)
    elif kind == _FN_TAN:
        rc = ZLVgetgenconstrTan(m, idx, &x, &y)
    else:
        rc = ZLVgetgenconstrLogistic(m, idx, &x, &y)
    if rc != 0:
        raise ZelvonError(rc, model)
    if kind == _FN_EXPA or kind == _FN_LOGA or kind == _FN_POW:
        return (model._getVar(x), model._getVar(y), float(a))
    return (model._getVar(x), model._getVar(y))


def _M_addGenConstrExp(self, xvar, yvar, name="", options=""):
    return _add_function(self, _FN_EXP, "addGenConstrExp", xvar, yvar, None, name, options)


def _M_addGenConstrLogistic(self, xvar, yvar, name="", options=""):
    return _add_function(self, _FN_LOGISTIC, "addGenConstrLogistic", xvar, yvar, None, name,
                         options)


def _M_addGenConstrExpA(self, xvar, yvar, a, name="", options=""):
    return _add_function(self, _FN_EXPA, "addGenConstrExpA", xvar, yvar, a, name, options)


def _M_addGenConstrLog(self, xvar, yvar, name="", options=""):
    return _add_function(self, _FN_LOG, "addGenConstrLog", xvar, yvar, None, name, options)


def _M_addGenConstrLogA(self, xvar, yvar, a, name="", options=""):
    return _add_function(self, _FN_LOGA, "addGenConstrLogA", xvar, yvar, a, name, options)


def _M_addGenConstrPow(self, xvar, yvar, a, name="", options=""):
    return _add_function(self, _FN_POW, "addGenConstrPow", xvar, yvar, a, name, options)


def _M_addGenConstrSin(self, xvar, yvar, name="", options=""):
    return _add_function(self, _FN_SIN, "addGenConstrSin", xvar, yvar, None, name, options)


def _M_addGenConstrCos(self, xvar, yvar, name="", options=""):
    return _add_function(self, _FN_COS, "addGenConstrCos", xvar, yvar, None, name, options)


def _M_addGenConstrTan(self, xvar, yvar, name="", options=""):
    return _add_function(self, _FN_TAN, "addGenConstrTan", xvar, yvar, None, name, options)


cdef str _FUNCOPTS = ("      options (optional): The settings of the function's piecewise-linear\n"
                      "        approximation: KEY=VALUE items for FuncPieces, FuncPieceLength,\n"
                      "        FuncPieceError, FuncPieceRatio and FuncNonlinear, such as\n"
                      "        \"FuncPieces=-1 FuncPieceError=0.01\".\n")


# (method, signature, kind, what it adds, its own arguments, options text, example)
cdef tuple _FUNCDOCS = (
    ('addGenConstrPWL', 'addGenConstrPWL(xvar, yvar, xpts, ypts, name="")', 'PWL',
     'y is the piecewise-linear function of x through the points (xpts[i], ypts[i])',
     '      xpts: The x values of the points, in non-decreasing order.\n'
     '      ypts: The y values of the points.\n', "",
     'addGenConstrPWL(x, y, [0, 1, 2], [1.5, 0, 3])'),
    ('addGenConstrPoly', 'addGenConstrPoly(xvar, yvar, p, name="", options="")', 'POLY',
     ('y = p[0] x^(n-1) + p[1] x^(n-2) + ... + p[n-1].\n'
      '      Deprecated: use Model.addNLConstr() instead'),
     '      p: The n coefficients, highest degree first.\n', _FUNCOPTS,
     'addGenConstrPoly(x, y, [2, 1.5, 0, 1])  # y = 2 x^3 + 1.5 x^2 + 1'),
    ('addGenConstrExp', 'addGenConstrExp(xvar, yvar, name="", options="")', 'EXP',
     'y = exp(x).\n      Deprecated: use Model.addNLConstr() instead',
     "", _FUNCOPTS,
     'addGenConstrExp(x, y, options="FuncNonlinear=0")'),
    ('addGenConstrExpA', 'addGenConstrExpA(xvar, yvar, a, name="", options="")', 'EXPA',
     'y = a^x.\n      Deprecated: use Model.addNLConstr() instead',
     '      a: The base of the exponential function (positive).\n', _FUNCOPTS,
     'addGenConstrExpA(x, y, 3.0)'),
    ('addGenConstrLog', 'addGenConstrLog(xvar, yvar, name="", options="")', 'LOG',
     'y = ln(x).\n      Deprecated: use Model.addNLConstr() instead',
     "", _FUNCOPTS,
     'addGenConstrLog(x, y)'),
    ('addGenConstrLogA', 'addGenConstrLogA(xvar, yvar, a, name="", options="")', 'LOGA',
     'y = log_a(x).\n      Deprecated: use Model.addNLConstr() instead',
     '      a: The base of the logarithm (positive).\n', _FUNCOPTS,
     'addGenConstrLogA(x, y, 10.0)'),
    ('addGenConstrPow', 'addGenConstrPow(xvar, yvar, a, name="", options="")', 'POW',
     'y = x^a.\n      Deprecated: use Model.addNLConstr() instead',
     '      a: The exponent of the function.\n', _FUNCOPTS,
     'addGenConstrPow(x, y, 3.0)'),
    ('addGenConstrSin', 'addGenConstrSin(xvar, yvar, name="", options="")', 'SIN',
     'y = sin(x).\n      Deprecated: use Model.addNLConstr() instead',
     "", _FUNCOPTS,
     'addGenConstrSin(x, y)'),
    ('addGenConstrCos', 'addGenConstrCos(xvar, yvar, name="", options="")', 'COS',
     'y = cos(x).\n      Deprecated: use Model.addNLConstr() instead',
     "", _FUNCOPTS,
     'addGenConstrCos(x, y)'),
    ('addGenConstrTan', 'addGenConstrTan(xvar, yvar, name="", options="")', 'TAN',
     'y = tan(x).\n      Deprecated: use Model.addNLConstr() instead',
     "", _FUNCOPTS,
     'addGenConstrTan(x, y)'),
    ('addGenConstrLogistic', 'addGenConstrLogistic(xvar, yvar, name="", options="")', 'LOGISTIC',
     'y = 1 / (1 + exp(-x)).\n      Deprecated: use Model.addNLConstr() instead',
     "", _FUNCOPTS,
     'addGenConstrLogistic(x, y)'),
)


def _M_getGenConstrMax(self, genconstr):
    """
    ROUTINE:
      getGenConstrMax(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type MAX.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (resvar, vars, constant):
        resvar: The resultant variable (Var).
        vars: The operand variables (list of Var).
        constant: The constant operand (float; -1e30 when there is none).

    EXAMPLE:
      resvar, vars, constant = model.getGenConstrMax(gc)
    """
    return _get_simple(self, _GC_MAX, genconstr)

def _M_getGenConstrMin(self, genconstr):
    """
    ROUTINE:
      getGenConstrMin(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type MIN.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (resvar, vars, constant):
        resvar: The resultant variable (Var).
        vars: The operand variables (list of Var).
        constant: The constant operand (float; 1e30 when there is none).

    EXAMPLE:
      resvar, vars, constant = model.getGenConstrMin(gc)
    """
    return _get_simple(self, _GC_MIN, genconstr)

def _M_getGenConstrAbs(self, genconstr):
    """
    ROUTINE:
      getGenConstrAbs(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type ABS.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (resvar, argvar):
        resvar: The resultant variable (Var).
        argvar: The argument variable (Var).

    EXAMPLE:
      resvar, argvar = model.getGenConstrAbs(gc)
    """
    return _get_simple(self, _GC_ABS, genconstr)

def _M_getGenConstrAnd(self, genconstr):
    """
    ROUTINE:
      getGenConstrAnd(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type AND.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (resvar, vars):
        resvar: The resultant variable (Var).
        vars: The operand variables (list of Var).

    EXAMPLE:
      resvar, vars = model.getGenConstrAnd(gc)
    """
    return _get_simple(self, _GC_AND, genconstr)

def _M_getGenConstrOr(self, genconstr):
    """
    ROUTINE:
      getGenConstrOr(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type OR.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (resvar, vars):
        resvar: The resultant variable (Var).
        vars: The operand variables (list of Var).

    EXAMPLE:
      resvar, vars = model.getGenConstrOr(gc)
    """
    return _get_simple(self, _GC_OR, genconstr)

def _M_getGenConstrNorm(self, genconstr):
    """
    ROUTINE:
      getGenConstrNorm(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type NORM.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (resvar, vars, which):
        resvar: The resultant variable (Var).
        vars: The operand variables (list of Var).
        which: The norm (0.0, 1.0, 2.0, or inf for the infinity norm).

    EXAMPLE:
      resvar, vars, which = model.getGenConstrNorm(gc)
    """
    return _get_simple(self, _GC_NORM, genconstr)

def _M_getGenConstrIndicator(self, genconstr):
    """
    ROUTINE:
      getGenConstrIndicator(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type INDICATOR.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (binvar, binval, expr, sense, rhs):
        binvar: The binary variable (Var).
        binval: The value that switches the constraint on (int).
        expr: The left side of the linear constraint (LinExpr).
        sense: Its sense (one character).
        rhs: Its right side (float).

    EXAMPLE:
      binvar, binval, expr, sense, rhs = model.getGenConstrIndicator(gc)
    """
    cdef int idx = _extract_genconstrlike_cindex(genconstr, model=self)
    cdef int bvar = 0, bval = 0, n = 0, rc, k
    cdef char csense = 0
    cdef double crhs = 0.0
    cdef int *ind = NULL
    cdef double *val = NULL
    rc = ZLVgetgenconstrIndicator(_mp(self), idx, &bvar, &bval, &n, NULL, NULL, &csense, &crhs)
    if rc != 0:
        raise ZelvonError(rc, self)
    ind = <int *>malloc(max(n, 1) * sizeof(int))
    val = <double *>malloc(max(n, 1) * sizeof(double))
    try:
        if ind == NULL or val == NULL:
            raise MemoryError()
        rc = ZLVgetgenconstrIndicator(_mp(self), idx, NULL, NULL, NULL, ind, val, NULL, NULL)
        if rc != 0:
            raise ZelvonError(rc, self)
        coeffs = []
        termvars = []
        for k in range(n):
            termvars.append(self._getVar(ind[k]))
            coeffs.append(val[k])
    finally:
        free(ind)
        free(val)
    return (self._getVar(bvar), int(bval), LinExpr(coeffs, termvars), chr(<signed char>csense),
            float(crhs))

def _M_getGenConstrPWL(self, genconstr):
    """
    ROUTINE:
      getGenConstrPWL(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type PWL.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar, xpts, ypts):
        xvar: The x variable (Var).
        yvar: The y variable (Var).
        xpts: The x values of the points (list of float).
        ypts: The y values of the points (list of float).

    EXAMPLE:
      xvar, yvar, xpts, ypts = model.getGenConstrPWL(gc)
    """
    cdef int idx = _extract_genconstrlike_cindex(genconstr, model=self)
    cdef int x = 0, y = 0, n = 0, rc, k
    cdef double *cx = NULL
    cdef double *cy = NULL
    rc = ZLVgetgenconstrPWL(_mp(self), idx, &x, &y, &n, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    cx = <double *>malloc(max(n, 1) * sizeof(double))
    cy = <double *>malloc(max(n, 1) * sizeof(double))
    try:
        if cx == NULL or cy == NULL:
            raise MemoryError()
        rc = ZLVgetgenconstrPWL(_mp(self), idx, &x, &y, &n, cx, cy)
        if rc != 0:
            raise ZelvonError(rc, self)
        xpts = [cx[k] for k in range(n)]
        ypts = [cy[k] for k in range(n)]
    finally:
        free(cx)
        free(cy)
    return (self._getVar(x), self._getVar(y), xpts, ypts)

def _M_getGenConstrPoly(self, genconstr):
    """
    ROUTINE:
      getGenConstrPoly(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type POLY.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar, p):
        xvar: The x variable (Var).
        yvar: The y variable (Var).
        p: The coefficients, highest degree first (list of float).

    EXAMPLE:
      xvar, yvar, p = model.getGenConstrPoly(gc)
    """
    cdef int idx = _extract_genconstrlike_cindex(genconstr, model=self)
    cdef int x = 0, y = 0, n = 0, rc, k
    cdef double *cp = NULL
    warnings.warn("Model.getGenConstrPoly() is deprecated. Please use Model.getNLConstrLHS() "
                  "instead.", DeprecationWarning)
    rc = ZLVgetgenconstrPoly(_mp(self), idx, &x, &y, &n, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    cp = <double *>malloc(max(n, 1) * sizeof(double))
    try:
        if cp == NULL:
            raise MemoryError()
        rc = ZLVgetgenconstrPoly(_mp(self), idx, &x, &y, &n, cp)
        if rc != 0:
            raise ZelvonError(rc, self)
        p = [cp[k] for k in range(n)]
    finally:
        free(cp)
    return (self._getVar(x), self._getVar(y), p)

def _M_getGenConstrExp(self, genconstr):
    """
    ROUTINE:
      getGenConstrExp(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type EXP.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar):
        xvar: The x variable (Var).
        yvar: The y variable (Var).

    EXAMPLE:
      xvar, yvar = model.getGenConstrExp(gc)
    """
    return _get_function(self, _FN_EXP, "getGenConstrExp", genconstr)

def _M_getGenConstrExpA(self, genconstr):
    """
    ROUTINE:
      getGenConstrExpA(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type EXPA.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar, a):
        xvar: The x variable (Var).
        yvar: The y variable (Var).
        a: Base of exponential function (float).

    EXAMPLE:
      xvar, yvar, a = model.getGenConstrExpA(gc)
    """
    return _get_function(self, _FN_EXPA, "getGenConstrExpA", genconstr)

def _M_getGenConstrLog(self, genconstr):
    """
    ROUTINE:
      getGenConstrLog(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type LOG.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar):
        xvar: The x variable (Var).
        yvar: The y variable (Var).

    EXAMPLE:
      xvar, yvar = model.getGenConstrLog(gc)
    """
    return _get_function(self, _FN_LOG, "getGenConstrLog", genconstr)

def _M_getGenConstrLogA(self, genconstr):
    """
    ROUTINE:
      getGenConstrLogA(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type LOGA.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar, a):
        xvar: The x variable (Var).
        yvar: The y variable (Var).
        a: Base of logarithmic function (float).

    EXAMPLE:
      xvar, yvar, a = model.getGenConstrLogA(gc)
    """
    return _get_function(self, _FN_LOGA, "getGenConstrLogA", genconstr)

def _M_getGenConstrPow(self, genconstr):
    """
    ROUTINE:
      getGenConstrPow(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type POW.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar, a):
        xvar: The x variable (Var).
        yvar: The y variable (Var).
        a: The exponent of the function (float).

    EXAMPLE:
      xvar, yvar, a = model.getGenConstrPow(gc)
    """
    return _get_function(self, _FN_POW, "getGenConstrPow", genconstr)

def _M_getGenConstrLogistic(self, genconstr):
    """
    ROUTINE:
      getGenConstrLogistic(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type LOGISTIC.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar):
        xvar: The x variable (Var).
        yvar: The y variable (Var).

    EXAMPLE:
      xvar, yvar = model.getGenConstrLogistic(gc)
    """
    return _get_function(self, _FN_LOGISTIC, "getGenConstrLogistic", genconstr)

def _M_getGenConstrSin(self, genconstr):
    """
    ROUTINE:
      getGenConstrSin(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type SIN.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar):
        xvar: The x variable (Var).
        yvar: The y variable (Var).

    EXAMPLE:
      xvar, yvar = model.getGenConstrSin(gc)
    """
    return _get_function(self, _FN_SIN, "getGenConstrSin", genconstr)

def _M_getGenConstrCos(self, genconstr):
    """
    ROUTINE:
      getGenConstrCos(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type COS.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar):
        xvar: The x variable (Var).
        yvar: The y variable (Var).

    EXAMPLE:
      xvar, yvar = model.getGenConstrCos(gc)
    """
    return _get_function(self, _FN_COS, "getGenConstrCos", genconstr)

def _M_getGenConstrTan(self, genconstr):
    """
    ROUTINE:
      getGenConstrTan(genconstr)

    PURPOSE:
      Obtain all data associated with a general constraint of type TAN.
      Deprecated: use Model.getNLConstrLHS() instead.

    ARGUMENTS:
      genconstr: The general constraint (a GenConstr of this model).

    RETURN VALUE:
      A tuple (xvar, yvar):
        xvar: The x variable (Var).
        yvar: The y variable (Var).

    EXAMPLE:
      xvar, yvar = model.getGenConstrTan(gc)
    """
    return _get_function(self, _FN_TAN, "getGenConstrTan", genconstr)
