# Nonlinear constraints, the nonlinear objective and nonlinear general constraints. The
# expressions are converted to their array form here; the library stores them.


cdef tuple _nlarrays(model, opcode, data, parent):
    """The expression arrays as C arrays: variables become their column indices."""
    import numpy as np
    n = len(opcode)
    if len(data) != n or len(parent) != n:
        raise ValueError("Expression arrays have inconsistent length")
    cmodel = model._cmodel
    ops = np.empty(max(n, 1), dtype=np.int32)
    vals = np.empty(max(n, 1), dtype=np.float64)
    pars = np.empty(max(n, 1), dtype=np.int32)
    for k in range(n):
        ops[k] = opcode[k]
        pars[k] = parent[k]
        item = data[k]
        if isinstance(item, Var):
            vals[k] = _varindex(item, cmodel)
        elif opcode[k] == ZLV.OPCODE_VARIABLE:
            raise ValueError("unexpected entry in data[%d]" % k)
        else:
            vals[k] = float(item)
    return (n, ops, vals, pars)


def _M_addNLConstr(self, lhs, sense, rhs, name=""):
    """
    ROUTINE:
      addNLConstr(lhs, sense, rhs, name="")

    PURPOSE:
      Add a nonlinear constraint lhs (sense) rhs, lhs a nonlinear expression.

    ARGUMENTS:
      lhs: The left side (an NLExpr or anything that converts into one).
      sense: The sense.
      rhs: The right side, a number.
      name (optional): The constraint name.

    RETURN VALUE:
      The new NLConstr.

    EXAMPLE:
      c = model.addNLConstr(nlfunc.exp(x), "<", 2.0)
    """
    expr = _coerce_into_nlexpr(lhs)
    if isinstance(expr, MNLExpr):
        expr = expr.item()
    opcode, data, parent = expr._to_array_repr()
    return self.addNLConstrAdv(opcode, data, parent, sense, rhs, name)


def _M_addNLConstrAdv(self, opcode, data, parent, sense, rhs, name=""):
    """
    ROUTINE:
      addNLConstrAdv(opcode, data, parent, sense, rhs, name="")

    PURPOSE:
      Add a nonlinear constraint given in array form.

    ARGUMENTS:
      opcode, data, parent: The expression arrays in pre-order.
      sense: The sense.
      rhs: The right side.
      name (optional): The constraint name.

    RETURN VALUE:
      The new NLConstr.

    EXAMPLE:
      c = model.addNLConstrAdv([ZLV.OPCODE_SQRT, ZLV.OPCODE_VARIABLE], [-1.0, x], [-1, 0],
                               "<", 2.0)
    """
    cdef int[::1] vops, vpars
    cdef double[::1] vvals
    cdef int rc, cn
    cdef char csense
    self._setup()
    n, ops, vals, pars = _nlarrays(self, opcode, data, parent)
    vops = ops
    vvals = vals
    vpars = pars
    cn = n
    csense = _sensebyte(sense)
    bname = _stringtobytes(name)
    rc = ZLVaddnlconstr(_mp(self), cn, &vops[0], &vvals[0], &vpars[0], csense, float(rhs), bname)
    if rc != 0:
        raise ZelvonError(rc, self)
    con = NLConstr(self._cmodel, -1, self)
    self._nlconstrs.append(con)
    return con


def _M__add_one_nlconstr(self, lhs, sense, rhs, name):
    expr = _coerce_into_nlexpr(lhs) - _coerce_into_nlexpr(rhs)
    expr, constant = _unpack_minus(expr)
    return self.addNLConstr(expr, sense, constant, name)


def _M__add_mnlconstr_zerorhs(self, lhs, sense, name):
    import numpy as np
    arr = lhs._nlearr
    out = np.empty(arr.shape, dtype="O")
    names = _nd_indexed_names(str(name), arr.shape) if name else None
    for k, idx in enumerate(np.ndindex(arr.shape)):
        expr, constant = _unpack_minus(arr[idx])
        out[idx] = self.addNLConstr(expr, sense, constant, names[k] if names else "")
    return MNLConstr(out)


cdef object _nlindex(model, nlc):
    if not isinstance(nlc, NLConstr):
        raise TypeError(format(nlc, "") + " is not a nonlinear constraint")
    index = nlc.__cindex__()
    if index < 0 or not model._owns(nlc):
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Constraint not in model")
    return index


cdef object _nlread(model, int index, bint objective):
    """The stored expression arrays of a constraint or of the objective (None: none)."""
    cdef int n = 0
    cdef int rc
    cdef int[::1] vops, vpars
    cdef double[::1] vvals
    import numpy as np
    if objective:
        rc = ZLVgetnlobj(_mp(model), &n, NULL, NULL, NULL)
    else:
        rc = ZLVgetnlconstr(_mp(model), index, &n, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, model)
    if n == 0:
        return None
    ops = np.empty(n, dtype=np.int32)
    vals = np.empty(n, dtype=np.float64)
    pars = np.empty(n, dtype=np.int32)
    vops = ops
    vvals = vals
    vpars = pars
    if objective:
        rc = ZLVgetnlobj(_mp(model), &n, &vops[0], &vvals[0], &vpars[0])
    else:
        rc = ZLVgetnlconstr(_mp(model), index, &n, &vops[0], &vvals[0], &vpars[0])
    if rc != 0:
        raise ZelvonError(rc, model)
    data = [model._getVar(int(vals[k])) if ops[k] == ZLV.OPCODE_VARIABLE else float(vals[k])
            for k in range(n)]
    return (ops.tolist(), data, pars.tolist())


def _M_getNLConstrLHS(self, nlc):
    """
    ROUTINE:
      getNLConstrLHS(nlc)

    PURPOSE:
      Retrieve the left side of a nonlinear constraint.

    ARGUMENTS:
      nlc: The nonlinear constraint.

    RETURN VALUE:
      An NLExpr.

    EXAMPLE:
      print(model.getNLConstrLHS(c))
    """
    arrays = _nlread(self, _nlindex(self, nlc), False)
    if arrays is None:
        return None
    return NLExpr._from_array_repr(*arrays)


def _M_getNLConstrLHSAdv(self, nlc):
    """
    ROUTINE:
      getNLConstrLHSAdv(nlc)

    PURPOSE:
      Retrieve the left side of a nonlinear constraint in array form.

    ARGUMENTS:
      nlc: The nonlinear constraint.

    RETURN VALUE:
      A tuple (opcode, data, parent).

    EXAMPLE:
      opcode, data, parent = model.getNLConstrLHSAdv(c)
    """
    return _nlread(self, _nlindex(self, nlc), False)


def _M_setNLObj(self, nle):
    """
    ROUTINE:
      setNLObj(nle)

    PURPOSE:
      Set a nonlinear objective (None removes it).

    ARGUMENTS:
      nle: The nonlinear expression.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setNLObj(nlfunc.exp(x))
    """
    if nle is None:
        return self.delNLObj()
    expr = _coerce_into_nlexpr(nle)
    if isinstance(expr, MNLExpr):
        expr = expr.item()
    opcode, data, parent = expr._root._to_array_repr()
    return self.setNLObjAdv(opcode, data, parent)


def _M_setNLObjAdv(self, opcode, data, parent):
    cdef int[::1] vops, vpars
    cdef double[::1] vvals
    cdef int rc, cn
    n, ops, vals, pars = _nlarrays(self, opcode, data, parent)
    vops = ops
    vvals = vals
    vpars = pars
    cn = n
    rc = ZLVsetnlobj(_mp(self), cn, &vops[0], &vvals[0], &vpars[0])
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_getNLObj(self):
    """
    ROUTINE:
      getNLObj()

    PURPOSE:
      Retrieve the nonlinear objective.

    ARGUMENTS:
      None.

    RETURN VALUE:
      An NLExpr, or None when the model has no nonlinear objective.

    EXAMPLE:
      obj = model.getNLObj()
    """
    arrays = _nlread(self, 0, True)
    if arrays is None:
        return None
    return NLExpr._from_array_repr(*arrays)


def _M_getNLObjAdv(self):
    return _nlread(self, 0, True)


def _M_delNLObj(self):
    """
    ROUTINE:
      delNLObj()

    PURPOSE:
      Remove the nonlinear objective; a model without one is left as it is.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.delNLObj()
    """
    cdef int rc = ZLVdelnlobj(_mp(self))
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_addGenConstrNL(self, resvar, nle, name=""):
    """
    ROUTINE:
      addGenConstrNL(resvar, nle, name="")

    PURPOSE:
      Deprecated: add the general constraint resvar = nle; use addNLConstr instead.

    ARGUMENTS:
      resvar: The resultant variable.
      nle: The nonlinear expression.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrNL(y, nlfunc.sin(x))
    """
    warnings.warn("Model.addGenConstrNL() is deprecated, use Model.addNLConstr() instead",
                  DeprecationWarning)
    expr = _coerce_into_nlexpr(nle)
    if isinstance(expr, MNLExpr):
        expr = expr.item()
    opcode, data, parent = expr._to_array_repr()
    return self._add_one_genconstrnl_adv(resvar, opcode, data, parent, name)


def _M_addGenConstrNLAdv(self, resvar, opcode, data, parent, name=""):
    """
    ROUTINE:
      addGenConstrNLAdv(resvar, opcode, data, parent, name="")

    PURPOSE:
      Deprecated: add the general constraint resvar = expression in array form; use
      addNLConstrAdv instead.

    ARGUMENTS:
      resvar: The resultant variable.
      opcode, data, parent: The expression arrays.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrNLAdv(y, [ZLV.OPCODE_SIN, ZLV.OPCODE_VARIABLE], [-1.0, x],
                                   [-1, 0])
    """
    warnings.warn("Model.addGenConstrNLAdv() is deprecated, use Model.addNLConstrAdv() "
                  "instead", DeprecationWarning)
    return self._add_one_genconstrnl_adv(resvar, opcode, data, parent, name)


def _M__add_one_genconstrnl_adv(self, resvar, opcode, data, parent, name):
    cdef int[::1] vops, vpars
    cdef double[::1] vvals
    cdef int rc, cn, res
    cdef const char *cname = NULL
    self._setup()
    res = _extract_varlike_cindex(resvar, model=self)
    n, ops, vals, pars = _nlarrays(self, opcode, data, parent)
    vops = ops
    vvals = vals
    vpars = pars
    cn = n
    bname = _stringtobytes(name)
    if name != "":
        cname = bname
    rc = ZLVaddgenconstrNL(_mp(self), cname, res, cn, &vops[0], &vvals[0], &vpars[0])
    if rc != 0:
        raise _library_failure(self, rc)
    gc = GenConstr(self._cmodel, -1, self)
    self._genconstrs.append(gc)
    return gc


def _M_getGenConstrNL(self, genconstr):
    """
    ROUTINE:
      getGenConstrNL(genconstr)

    PURPOSE:
      Deprecated: retrieve a nonlinear general constraint.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple (resultant variable, NLExpr).

    EXAMPLE:
      y, expr = model.getGenConstrNL(gc)
    """
    warnings.warn("Model.getGenConstrNL() is deprecated, use Model.getNLConstrLHS() instead",
                  DeprecationWarning)
    resvar, opcode, data, parent = self._get_one_genconstrnl_adv(genconstr)
    return (resvar, NLExpr._from_array_repr(opcode, data, parent))


def _M_getGenConstrNLAdv(self, genconstr):
    """
    ROUTINE:
      getGenConstrNLAdv(genconstr)

    PURPOSE:
      Deprecated: retrieve a nonlinear general constraint in array form.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple (resultant variable, opcode, data, parent).

    EXAMPLE:
      y, opcode, data, parent = model.getGenConstrNLAdv(gc)
    """
    warnings.warn("Model.getGenConstrNLAdv() is deprecated, use Model.getNLConstrLHSAdv() "
                  "instead", DeprecationWarning)
    return self._get_one_genconstrnl_adv(genconstr)


def _M__get_one_genconstrnl_adv(self, genconstr):
    import numpy as np
    cdef int index, rc
    cdef int resvar = -1
    cdef int n = 0
    cdef int[::1] vops, vpars
    cdef double[::1] vvals
    index = _extract_genconstrlike_cindex(genconstr, model=self)
    rc = ZLVgetgenconstrNL(_mp(self), index, &resvar, &n, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    ops = np.empty(max(n, 1), dtype=np.int32)
    vals = np.empty(max(n, 1), dtype=np.float64)
    pars = np.empty(max(n, 1), dtype=np.int32)
    vops = ops
    vvals = vals
    vpars = pars
    rc = ZLVgetgenconstrNL(_mp(self), index, &resvar, &n, &vops[0], &vvals[0], &vpars[0])
    if rc != 0:
        raise ZelvonError(rc, self)
    data = [self._getVar(int(vals[k])) if ops[k] == ZLV.OPCODE_VARIABLE else float(vals[k])
            for k in range(n)]
    return (self._getVar(resvar), ops[:n].tolist(), data, pars[:n].tolist())
