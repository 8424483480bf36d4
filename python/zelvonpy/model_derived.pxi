# General constraints, derived models, feasibility relaxation, IIS, tuning and the basis
# queries. General constraints are not supported by the package yet; the derived models, the
# relaxation, the IIS and tuning are the library's, which refuses what it cannot do yet.


cdef object _unsupported():
    return ZelvonError(ZLV.ERROR_NOT_SUPPORTED, "Unsupported operation")


def _M_addGenConstrMax(self, resvar, vars, constant=None, name=""):
    """
    ROUTINE:
      addGenConstrMax(resvar, vars, constant=None, name="")

    PURPOSE:
      Add the general constraint resvar = max(vars, constant). Not supported yet.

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
    raise _unsupported()


def _M_addGenConstrMin(self, resvar, vars, constant=None, name=""):
    """
    ROUTINE:
      addGenConstrMin(resvar, vars, constant=None, name="")

    PURPOSE:
      Add the general constraint resvar = min(vars, constant). Not supported yet.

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
    raise _unsupported()


def _M_addGenConstrAbs(self, resvar, argvar, name=""):
    """
    ROUTINE:
      addGenConstrAbs(resvar, argvar, name="")

    PURPOSE:
      Add the general constraint resvar = |argvar|. Not supported yet.

    ARGUMENTS:
      resvar: The resultant variable.
      argvar: The argument variable.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrAbs(z, x)
    """
    raise _unsupported()


def _M_addGenConstrAnd(self, resvar, vars, name=""):
    """
    ROUTINE:
      addGenConstrAnd(resvar, vars, name="")

    PURPOSE:
      Add the general constraint resvar = and(vars) over binary variables. Not supported yet.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrAnd(z, [x, y])
    """
    raise _unsupported()


def _M_addGenConstrOr(self, resvar, vars, name=""):
    """
    ROUTINE:
      addGenConstrOr(resvar, vars, name="")

    PURPOSE:
      Add the general constraint resvar = or(vars) over binary variables. Not supported yet.

    ARGUMENTS:
      resvar: The resultant variable.
      vars: The operand variables.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrOr(z, [x, y])
    """
    raise _unsupported()


def _M_addGenConstrNorm(self, resvar, vars, which, name=""):
    """
    ROUTINE:
      addGenConstrNorm(resvar, vars, which, name="")

    PURPOSE:
      Add the general constraint resvar = norm(vars) of type which. Not supported yet.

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
    raise _unsupported()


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


def _M__feasrelax(self, relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs,
                  rhspen):
    cdef double feasobj = -1.0
    cdef int rc
    cdef int objtype = relaxobjtype
    cdef int cminrelax = 1 if minrelax else 0
    cdef ZLVmodel *m
    self.update()
    m = _mp(self)
    with nogil:
        rc = ZLVfeasrelax(m, objtype, cminrelax, NULL, NULL, NULL, &feasobj)
    if rc != 0:
        raise ZelvonError(rc, self)
    return feasobj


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
    return self._feasrelax(relaxobjtype, minrelax, 0, 0, None, None, None, None, None)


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
    return self._feasrelax(relaxobjtype, minrelax, 0, 0, vars, lbpen, ubpen, constrs, rhspen)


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
      Retrieve the data of a general constraint of type MAX. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrMax(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrMin(self, genconstr):
    """
    ROUTINE:
      getGenConstrMin(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type MIN. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrMin(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrAbs(self, genconstr):
    """
    ROUTINE:
      getGenConstrAbs(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type ABS. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrAbs(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrAnd(self, genconstr):
    """
    ROUTINE:
      getGenConstrAnd(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type AND. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrAnd(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrOr(self, genconstr):
    """
    ROUTINE:
      getGenConstrOr(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type OR. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrOr(gc)
    """
    return _getgenconstr(self, genconstr)

def _M_getGenConstrNorm(self, genconstr):
    """
    ROUTINE:
      getGenConstrNorm(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type NORM. Not supported yet.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple of the constraint's data.

    EXAMPLE:
      data = model.getGenConstrNorm(gc)
    """
    return _getgenconstr(self, genconstr)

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
