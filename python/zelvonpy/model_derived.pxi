# General constraints, derived models, feasibility relaxation, IIS, tuning and the basis
# queries. The simple general constraints (MAX, MIN, ABS, AND, OR, NORM) go to the library's
# store; indicator and function constraints are not supported by the package yet. The derived
# models, the relaxation, the IIS and tuning are the library's, which refuses what it cannot do
# yet.


cdef object _unsupported():
    return ZelvonError(ZLV.ERROR_NOT_SUPPORTED, "Unsupported operation")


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
    if rc == ZLV_ERROR_VALUE_OUT_OF_RANGE and kind == _GC_NORM:
        # The norm type is refused before anything is queued: earlier changes stay.
        raise ZelvonError(rc, model)
    if rc != 0:
        raise _library_failure(model, rc)
    genconstr = GenConstr(model._cmodel, -1)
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
      Add the general constraint resvar = max(vars, constant).

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      constant (optional): A constant operand.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrMax(z, [x, y], 3.0)
    """
    return _add_simple(self, _GC_MAX, "addGenConstrMax", resvar, vars, constant, None, None, name)


def _M_addGenConstrMin(self, resvar, vars, constant=None, name=""):
    """
    ROUTINE:
      addGenConstrMin(resvar, vars, constant=None, name="")

    PURPOSE:
      Add the general constraint resvar = min(vars, constant).

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      constant (optional): A constant operand.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrMin(z, [x, y])
    """
    return _add_simple(self, _GC_MIN, "addGenConstrMin", resvar, vars, constant, None, None, name)


def _M_addGenConstrAbs(self, resvar, argvar, name=""):
    """
    ROUTINE:
      addGenConstrAbs(resvar, argvar, name="")

    PURPOSE:
      Add the general constraint resvar = |argvar|.

    ARGUMENTS:
      resvar: The resultant variable.
      argvar: The argument variable.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrAbs(z, x)
    """
    return _add_simple(self, _GC_ABS, "addGenConstrAbs", resvar, None, None, None, argvar, name)


def _M_addGenConstrAnd(self, resvar, vars, name=""):
    """
    ROUTINE:
      addGenConstrAnd(resvar, vars, name="")

    PURPOSE:
      Add the general constraint resvar = and(vars) over binary variables.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrAnd(z, [x, y])
    """
    return _add_simple(self, _GC_AND, "addGenConstrAnd", resvar, vars, None, None, None, name)


def _M_addGenConstrOr(self, resvar, vars, name=""):
    """
    ROUTINE:
      addGenConstrOr(resvar, vars, name="")

    PURPOSE:
      Add the general constraint resvar = or(vars) over binary variables.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrOr(z, [x, y])
    """
    return _add_simple(self, _GC_OR, "addGenConstrOr", resvar, vars, None, None, None, name)


def _M_addGenConstrNorm(self, resvar, vars, which, name=""):
    """
    ROUTINE:
      addGenConstrNorm(resvar, vars, which, name="")

    PURPOSE:
      Add the general constraint resvar = norm(vars) of type which.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      which: The norm (0, 1, 2 or ZLV.INFINITY).
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrNorm(z, [x, y], 2)
    """
    return _add_simple(self, _GC_NORM, "addGenConstrNorm", resvar, vars, None, which, None, name)


def _M_addGenConstrIndicator(self, binvar, binval, lhs, sense=None, rhs=None, name=""):
    """
    ROUTINE:
      addGenConstrIndicator(binvar, binval, lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add an indicator constraint: when binvar equals binval, the linear constraint holds.
      Not supported yet.

    ARGUMENTS:
      binvar: The binary variable.
      binval: The value (0 or 1) that triggers the constraint.
      lhs: A temporary constraint, or its left side.
      sense, rhs (optional): The sense and right side when lhs is a left side.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrIndicator(b, 1, x + y <= 2)
    """
    raise _unsupported()


def _M__addSingleGenConstrIndicator(self, binvar, binval, myvars, mycoeffs, sense, rhs, name):
    raise _unsupported()


def _M__addNDGenConstrIndicator(self, binvar, binval, lhs, sense, rhs, name):
    raise _unsupported()


cdef str _FUNCDOC = """
    ROUTINE:
      %s

    PURPOSE:
      Add the function constraint %s. Not supported yet.

    ARGUMENTS:
      xvar: The argument variable.
      yvar: The resultant variable.
      name (optional): The constraint name.
      options (optional): Approximation options.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.%s
    """


def _M_addGenConstrPWL(self, xvar, yvar, xpts, ypts, name=""):
    raise _unsupported()


def _M_addGenConstrPoly(self, xvar, yvar, p, name="", options=""):
    raise _unsupported()


def _M_addGenConstrExp(self, xvar, yvar, name="", options=""):
    raise _unsupported()


def _M_addGenConstrLogistic(self, xvar, yvar, name="", options=""):
    raise _unsupported()


def _M_addGenConstrExpA(self, xvar, yvar, a, name="", options=""):
    raise _unsupported()


def _M_addGenConstrLog(self, xvar, yvar, name="", options=""):
    raise _unsupported()


def _M_addGenConstrLogA(self, xvar, yvar, a, name="", options=""):
    raise _unsupported()


def _M_addGenConstrPow(self, xvar, yvar, a, name="", options=""):
    raise _unsupported()


def _M_addGenConstrSin(self, xvar, yvar, name="", options=""):
    raise _unsupported()


def _M_addGenConstrCos(self, xvar, yvar, name="", options=""):
    raise _unsupported()


def _M_addGenConstrTan(self, xvar, yvar, name="", options=""):
    raise _unsupported()


cdef object _getgenconstr(model, genconstr):
    _extract_genconstrlike_cindex(genconstr, model=model)
    raise _unsupported()


cdef tuple _FUNCDOCS = (
    ("addGenConstrPWL", "addGenConstrPWL(xvar, yvar, xpts, ypts, name=\"\")",
     "y = pwl(x) through the points (xpts, ypts)", "addGenConstrPWL(x, y, [0, 1], [0, 2])"),
    ("addGenConstrPoly", "addGenConstrPoly(xvar, yvar, p, name=\"\", options=\"\")",
     "y = p(x) for the polynomial coefficients p", "addGenConstrPoly(x, y, [1, 0, 2])"),
    ("addGenConstrExp", "addGenConstrExp(xvar, yvar, name=\"\", options=\"\")", "y = exp(x)",
     "addGenConstrExp(x, y)"),
    ("addGenConstrLogistic", "addGenConstrLogistic(xvar, yvar, name=\"\", options=\"\")",
     "y = 1 / (1 + exp(-x))", "addGenConstrLogistic(x, y)"),
    ("addGenConstrExpA", "addGenConstrExpA(xvar, yvar, a, name=\"\", options=\"\")",
     "y = a ** x", "addGenConstrExpA(x, y, 2.0)"),
    ("addGenConstrLog", "addGenConstrLog(xvar, yvar, name=\"\", options=\"\")", "y = ln(x)",
     "addGenConstrLog(x, y)"),
    ("addGenConstrLogA", "addGenConstrLogA(xvar, yvar, a, name=\"\", options=\"\")",
     "y = log_a(x)", "addGenConstrLogA(x, y, 10.0)"),
    ("addGenConstrPow", "addGenConstrPow(xvar, yvar, a, name=\"\", options=\"\")",
     "y = x ** a", "addGenConstrPow(x, y, 3.0)"),
    ("addGenConstrSin", "addGenConstrSin(xvar, yvar, name=\"\", options=\"\")", "y = sin(x)",
     "addGenConstrSin(x, y)"),
    ("addGenConstrCos", "addGenConstrCos(xvar, yvar, name=\"\", options=\"\")", "y = cos(x)",
     "addGenConstrCos(x, y)"),
    ("addGenConstrTan", "addGenConstrTan(xvar, yvar, name=\"\", options=\"\")", "y = tan(x)",
     "addGenConstrTan(x, y)"),
)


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


cdef object _derived(model, int (*build)(ZLVmodel *, ZLVmodel **) noexcept nogil):
    cdef ZLVmodel *result = NULL
    cdef ZLVmodel *m = _mp(model)
    cdef int rc
    model.update()
    with nogil:
        rc = build(m, &result)
    if rc != 0:
        raise ZelvonError(rc, model)
    if result == NULL:
        return None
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
    return _derived(self, ZLVrelaxmodel)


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
    return _derived(self, ZLVfixmodel)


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
    return _derived(self, ZLVpresolvemodel)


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
    return _derived(self, ZLVdualmodel)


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
    return _derived(self, ZLVfeasibility)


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
    return _derived(self, ZLVlinearizemodel)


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
    return _derived(self, ZLVsinglescenariomodel)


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
        self._solving = True
        try:
            with nogil:
                rc = ZLVfeasrelax(m, objtype, cminrelax, lb, ub, rhs, &feasobj)
        finally:
            self._solving = False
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
            regs.extend([Constr(self._cmodel, i) for i in range(len(regs), rows)])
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
      tune(callback=None)

    PURPOSE:
      Tune the parameters of the model.

    ARGUMENTS:
      callback (optional): A callback called at the polling where code.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.tune()
    """
    cdef ZLVmodel *m
    cdef int error
    cdef int rc
    self._raise_if_async_running()
    _setcallback(self, callback)
    m = _mp(self)
    if self._callback is not None:
        rc = ZLVsetcallbackfunc(m, tunercallbackstub, <void *>self)
        if rc != 0:
            raise ZelvonError(rc, self)
    self._solving = True
    try:
        with nogil:
            error = ZLVtunemodel(m)
    finally:
        self._solving = False
    _close_solve(self, error)
    return None


def _M_getTuneResult(self, i):
    """
    ROUTINE:
      getTuneResult(i)

    PURPOSE:
      Load the parameter settings of tuning result i into the model.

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
    cdef int rc = ZLVwritetunelog(_mp(self), result, os.fsencode(filename))
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_getGenConstrMax(self, genconstr):
    """
    ROUTINE:
      getGenConstrMax(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type MAX.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrMax(gc)
    """
    return _get_simple(self, _GC_MAX, genconstr)

def _M_getGenConstrMin(self, genconstr):
    """
    ROUTINE:
      getGenConstrMin(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type MIN.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrMin(gc)
    """
    return _get_simple(self, _GC_MIN, genconstr)

def _M_getGenConstrAbs(self, genconstr):
    """
    ROUTINE:
      getGenConstrAbs(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type ABS.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrAbs(gc)
    """
    return _get_simple(self, _GC_ABS, genconstr)

def _M_getGenConstrAnd(self, genconstr):
    """
    ROUTINE:
      getGenConstrAnd(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type AND.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrAnd(gc)
    """
    return _get_simple(self, _GC_AND, genconstr)

def _M_getGenConstrOr(self, genconstr):
    """
    ROUTINE:
      getGenConstrOr(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type OR.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrOr(gc)
    """
    return _get_simple(self, _GC_OR, genconstr)

def _M_getGenConstrNorm(self, genconstr):
    """
    ROUTINE:
      getGenConstrNorm(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type NORM.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrNorm(gc)
    """
    return _get_simple(self, _GC_NORM, genconstr)

def _M_getGenConstrIndicator(self, genconstr):
    """
    ROUTINE:
      getGenConstrIndicator(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type INDICATOR. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrIndicator(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrPWL(self, genconstr):
    """
    ROUTINE:
      getGenConstrPWL(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type PWL. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrPWL(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrPoly(self, genconstr):
    """
    ROUTINE:
      getGenConstrPoly(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type POLY. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrPoly(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrExp(self, genconstr):
    """
    ROUTINE:
      getGenConstrExp(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type EXP. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrExp(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrExpA(self, genconstr):
    """
    ROUTINE:
      getGenConstrExpA(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type EXPA. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrExpA(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrLog(self, genconstr):
    """
    ROUTINE:
      getGenConstrLog(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type LOG. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrLog(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrLogA(self, genconstr):
    """
    ROUTINE:
      getGenConstrLogA(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type LOGA. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrLogA(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrPow(self, genconstr):
    """
    ROUTINE:
      getGenConstrPow(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type POW. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrPow(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrLogistic(self, genconstr):
    """
    ROUTINE:
      getGenConstrLogistic(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type LOGISTIC. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrLogistic(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrSin(self, genconstr):
    """
    ROUTINE:
      getGenConstrSin(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type SIN. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrSin(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrCos(self, genconstr):
    """
    ROUTINE:
      getGenConstrCos(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type COS. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrCos(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrTan(self, genconstr):
    """
    ROUTINE:
      getGenConstrTan(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type TAN. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrTan(gc)
    """
    return _getgenconstr(self, genconstr)
