# Nonlinear constraints, the nonlinear objective and nonlinear general constraints. The
# expressions cross to the library in their array form: three parallel arrays of opcodes, data
# and parents in pre-order. The C arrays of one library call live in _nlcarrays and are released
# on every exit, error exits included.


cdef class _nlcarrays:
    """The C opcode, data and parent arrays of one expression."""
    cdef int n
    cdef int *ops
    cdef double *vals
    cdef int *pars

    def __cinit__(self, n):
        cdef size_t size = max(<size_t>n, 1)
        self.n = n
        self.ops = <int *>malloc(size * sizeof(int))
        self.vals = <double *>malloc(size * sizeof(double))
        self.pars = <int *>malloc(size * sizeof(int))
        if self.ops == NULL or self.vals == NULL or self.pars == NULL:
            raise MemoryError()

    def __dealloc__(self):
        free(self.ops)
        free(self.vals)
        free(self.pars)


cdef _nlcarrays _nlarrays(model, opcode, data, parent):
    """Converts the expression arrays: variable nodes take Var objects, constant nodes real
    scalars, operator nodes any number."""
    if len(opcode) != len(data) or len(opcode) != len(parent):
        raise ValueError("Expression arrays have inconsistent length")
    n = len(opcode)
    cdef _nlcarrays arr = _nlcarrays(n)
    for k in range(n):
        arr.ops[k] = int(opcode[k])
        arr.pars[k] = int(parent[k])
    for k, item in enumerate(data):
        op = opcode[k]
        if op != ZLV.OPCODE_VARIABLE and op != ZLV.OPCODE_CONSTANT:
            arr.vals[k] = float(item)
        elif op == ZLV.OPCODE_VARIABLE and isinstance(item, (Var, MVar)):
            arr.vals[k] = _extract_varlike_cindex(item, model=model)
        elif op == ZLV.OPCODE_CONSTANT and _isscalar(item):
            arr.vals[k] = float(item)
        else:
            raise ValueError("unexpected entry in data[" + str(k) + "]")
    return arr


cdef tuple _nllists(model, int n, const int *ops, const double *vals, const int *pars):
    """The read-back form: Var objects at variable nodes, floats elsewhere."""
    opcode = []
    data = []
    parent = []
    for k in range(n):
        opcode.append(ops[k])
        parent.append(pars[k])
        if ops[k] == ZLV.OPCODE_VARIABLE:
            data.append(model._getVar(int(vals[k])))
        else:
            data.append(float(vals[k]))
    return (opcode, data, parent)


def _M_addNLConstr(self, lhs, sense, rhs, name=""):
    """
    ROUTINE:
      addNLConstr(lhs, sense, rhs, name="")

    PURPOSE:
      Add a nonlinear constraint lhs (sense) rhs to the model.

    ARGUMENTS:
      lhs: The left side, an NLExpr or anything that converts into one (Var, LinExpr,
        QuadExpr, number).
      sense: The sense: "<", ">" or "=" (also "<=", ">=", "==").
      rhs: The right side, a number.
      name (optional): The constraint name.

    RETURN VALUE:
      The created nonlinear constraint object.

    EXAMPLE:
      c = model.addNLConstr(nlfunc.exp(x), "<", 2.0)
    """
    expr = _coerce_into_nlexpr(lhs)
    opcode, data, parent = expr._root._to_array_repr()
    return self.addNLConstrAdv(opcode, data, parent, sense, rhs, name)


def _M_addNLConstrAdv(self, opcode, data, parent, sense, rhs, name=""):
    """
    ROUTINE:
      addNLConstrAdv(opcode, data, parent, sense, rhs, name="")

    PURPOSE:
      Add a nonlinear constraint whose left side is given in array form.

    ARGUMENTS:
      opcode: The operator code of each node, in pre-order.
      data: Per node: the Var of a variable node, the value of a constant node, any number
        for an operator node.
      parent: The position of each node's parent, -1 for the root.
      sense: The sense: "<", ">" or "=" (also "<=", ">=", "==").
      rhs: The right side, a number.
      name (optional): The constraint name.

    RETURN VALUE:
      The created nonlinear constraint object.

    EXAMPLE:
      c = model.addNLConstrAdv([ZLV.OPCODE_SQRT, ZLV.OPCODE_VARIABLE], [-1.0, x], [-1, 0],
                               "<", 2.0)
    """
    cdef int rc
    cdef char csense
    cdef double crhs
    self._setup()
    cdef _nlcarrays arr = _nlarrays(self, opcode, data, parent)
    if not isinstance(sense, str):
        raise TypeError("Sense must be a string")
    csense = _sensebyte(sense)
    if not _isscalar(rhs):
        raise TypeError("RHS must be numeric")
    crhs = float(rhs)
    bname = b"" if name is None else _stringtobytes(name)
    rc = ZLVaddnlconstr(_mp(self), arr.n, arr.ops, arr.vals, arr.pars, csense, crhs, bname)
    arr = None
    if rc != 0:
        raise _library_failure(self, rc)
    con = NLConstr(self._cmodel, -1, self)
    self._nlconstrs.append(con)
    return con


def _M__add_one_nlconstr(self, lhs, sense, rhs, name):
    if _isscalar(rhs):
        expr = _coerce_into_nlexpr(lhs)
        constant = float(rhs)
    else:
        expr = _coerce_into_nlexpr(lhs - rhs)
        constant = 0.0
    opcode, data, parent = expr._root._to_array_repr()
    return self.addNLConstrAdv(opcode, data, parent, sense, float(constant), name)


def _M__add_mnlconstr_zerorhs(self, lhs, sense, name):
    import numpy as np
    assert isinstance(lhs, MNLExpr)
    exprs = lhs._nlearr
    result = np.empty(exprs.shape, dtype="O")
    if result.size == 0:
        return MNLConstr(result)
    if name:
        names = np.array(_nd_indexed_names(str(name), exprs.shape), dtype="O")
        names = names.reshape(exprs.shape)
    else:
        names = np.array("", dtype="O")
    with np.nditer([exprs, names, result],
                   flags=["refs_ok", "external_loop", "reduce_ok", "buffered"],
                   op_flags=[["readonly", "no_broadcast"], ["readonly"],
                             ["writeonly", "no_broadcast"]]) as it:
        for echunk, nchunk, rchunk in it:
            for i in range(len(echunk)):
                expr, constant = _unpack_minus(echunk[i])
                opcode, data, parent = expr._root._to_array_repr()
                rchunk[i] = self.addNLConstrAdv(opcode, data, parent, sense, constant, nchunk[i])
    return MNLConstr(result)


def _M_getNLConstrLHSAdv(self, nlc):
    """
    ROUTINE:
      getNLConstrLHSAdv(nlc)

    PURPOSE:
      Retrieve the left side of a nonlinear constraint in array form, as of the last model
      update. Its sense, right side and name are the attributes NLCSense, NLCRHS and NLCName.

    ARGUMENTS:
      nlc: The nonlinear constraint.

    RETURN VALUE:
      a tuple of three lists (opcode, data, parent); data holds Var objects at variable nodes.

    EXAMPLE:
      opcode, data, parent = model.getNLConstrLHSAdv(c)
    """
    cdef int index = nlc.__cindex__()
    cdef int n = 0
    cdef int rc = ZLVgetnlconstr(_mp(self), index, &n, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    cdef _nlcarrays arr = _nlcarrays(n)
    rc = ZLVgetnlconstr(_mp(self), index, &n, arr.ops, arr.vals, arr.pars)
    if rc != 0:
        raise ZelvonError(rc, self)
    return _nllists(self, n, arr.ops, arr.vals, arr.pars)


def _M_getNLConstrLHS(self, nlc):
    """
    ROUTINE:
      getNLConstrLHS(nlc)

    PURPOSE:
      Retrieve the left side of a nonlinear constraint as an expression, as of the last
      model update.

    ARGUMENTS:
      nlc: The nonlinear constraint.

    RETURN VALUE:
      an NLExpr object.

    EXAMPLE:
      print(model.getNLConstrLHS(c))
    """
    opcode, data, parent = self.getNLConstrLHSAdv(nlc)
    return NLExpr._from_array_repr(opcode, data, parent)


def _M_setNLObj(self, nle):
    """
    ROUTINE:
      setNLObj(nle)

    PURPOSE:
      Set the nonlinear objective term of the model; None removes it.

    ARGUMENTS:
      nle: The expression: an NLExpr, Var, LinExpr, QuadExpr, number, a one-element matrix
        expression, or None.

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
    cdef int rc
    self._setup()
    cdef _nlcarrays arr = _nlarrays(self, opcode, data, parent)
    rc = ZLVsetnlobj(_mp(self), arr.n, arr.ops, arr.vals, arr.pars)
    arr = None
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_getNLObjAdv(self):
    cdef int n = 0
    cdef int rc = ZLVgetnlobj(_mp(self), &n, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    if n == 0:
        return ([], [], [])
    cdef _nlcarrays arr = _nlcarrays(n)
    rc = ZLVgetnlobj(_mp(self), &n, arr.ops, arr.vals, arr.pars)
    if rc != 0:
        raise ZelvonError(rc, self)
    return _nllists(self, n, arr.ops, arr.vals, arr.pars)


def _M_getNLObj(self):
    """
    ROUTINE:
      getNLObj()

    PURPOSE:
      Retrieve the nonlinear objective term as of the last model update.

    ARGUMENTS:
      None.

    RETURN VALUE:
      An NLExpr, or None when the model has no nonlinear objective term.

    EXAMPLE:
      obj = model.getNLObj()
    """
    opcode, data, parent = self.getNLObjAdv()
    if len(opcode) == 0:
        return None
    return NLExpr._from_array_repr(opcode, data, parent)


def _M_delNLObj(self):
    """
    ROUTINE:
      delNLObj()

    PURPOSE:
      Remove the nonlinear objective term at the next model update.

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
      Deprecated: add the general constraint resvar = nle (element-wise for matrix
      arguments); use addNLConstr instead.

    ARGUMENTS:
      resvar: The resultant variable (Var), or an MVar for the element-wise form.
      nle: The expression, or a matrix expression for the element-wise form.
      name (optional): The constraint name, the base of the element names in the
        element-wise form.

    RETURN VALUE:
      The new GenConstr, or an MGenConstr in the element-wise form.

    EXAMPLE:
      gc = model.addGenConstrNL(y, nlfunc.sin(x))
    """
    expr = _coerce_into_nlexpr(nle)
    warnings.warn("Model.addGenConstrNL() is deprecated. Please use Model.addNLConstr() "
                  "instead.", DeprecationWarning)
    if not isinstance(resvar, MVar) and not isinstance(expr, MNLExpr):
        opcode, data, parent = expr._root._to_array_repr()
        return self._add_one_genconstrnl_adv(resvar, opcode, data, parent, name)
    import numpy as np
    if isinstance(resvar, Var):
        resarr = np.empty((), dtype="O")
        resarr[()] = resvar
    else:
        resarr = resvar._vararr
    if isinstance(expr, NLExpr):
        exprarr = np.empty((), dtype="O")
        exprarr[()] = expr
    else:
        exprarr = expr._nlearr
    result = np.empty(exprarr.shape, dtype="O")
    if result.size == 0:
        return MGenConstr(result)
    if name:
        names = np.array(_nd_indexed_names(str(name), exprarr.shape), dtype="O")
        names = names.reshape(exprarr.shape)
    else:
        names = np.array("", dtype="O")
    with np.nditer([resarr, exprarr, names, result],
                   flags=["refs_ok", "external_loop", "reduce_ok", "buffered"],
                   op_flags=[["readonly", "no_broadcast"], ["readonly", "no_broadcast"],
                             ["readonly"], ["writeonly", "no_broadcast"]]) as it:
        for vchunk, echunk, nchunk, rchunk in it:
            for i in range(len(echunk)):
                opcode, data, parent = echunk[i]._root._to_array_repr()
                rchunk[i] = self._add_one_genconstrnl_adv(vchunk[i], opcode, data, parent,
                                                          nchunk[i])
    return MGenConstr(result)


def _M_addGenConstrNLAdv(self, resvar, opcode, data, parent, name=""):
    """
    ROUTINE:
      addGenConstrNLAdv(resvar, opcode, data, parent, name="")

    PURPOSE:
      Deprecated: add the general constraint resvar = expression given in array form; use
      addNLConstrAdv instead.

    ARGUMENTS:
      resvar: The resultant variable.
      opcode, data, parent: The expression arrays, in pre-order.
      name (optional): The constraint name.

    RETURN VALUE:
      The new GenConstr.

    EXAMPLE:
      gc = model.addGenConstrNLAdv(y, [ZLV.OPCODE_SIN, ZLV.OPCODE_VARIABLE], [-1.0, x],
                                   [-1, 0])
    """
    warnings.warn("Model.addGenConstrNLAdv() is deprecated. Please use Model.addNLConstrAdv() "
                  "instead.", DeprecationWarning)
    return self._add_one_genconstrnl_adv(resvar, opcode, data, parent, name)


def _M__add_one_genconstrnl_adv(self, resvar, opcode, data, parent, name):
    cdef int rc, res
    self._setup()
    res = _extract_varlike_cindex(resvar, model=self)
    cdef _nlcarrays arr = _nlarrays(self, opcode, data, parent)
    bname = b"" if name is None else _stringtobytes(name)
    rc = ZLVaddgenconstrNL(_mp(self), bname, res, arr.n, arr.ops, arr.vals, arr.pars)
    arr = None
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
      Deprecated: retrieve a nonlinear general constraint; use getNLConstrLHS instead.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple (resultant Var, NLExpr).

    EXAMPLE:
      y, expr = model.getGenConstrNL(gc)
    """
    warnings.warn("Model.getGenConstrNL() is deprecated. Please use Model.getNLConstrLHS() "
                  "instead.", DeprecationWarning)
    resvar, opcode, data, parent = self._get_one_genconstrnl_adv(genconstr)
    return (resvar, NLExpr._from_array_repr(opcode, data, parent))


def _M_getGenConstrNLAdv(self, genconstr):
    """
    ROUTINE:
      getGenConstrNLAdv(genconstr)

    PURPOSE:
      Deprecated: retrieve a nonlinear general constraint in array form; use
      getNLConstrLHSAdv instead.

    ARGUMENTS:
      genconstr: The general constraint.

    RETURN VALUE:
      A tuple (resultant Var, opcode list, data list, parent list).

    EXAMPLE:
      y, opcode, data, parent = model.getGenConstrNLAdv(gc)
    """
    warnings.warn("Model.getGenConstrNLAdv() is deprecated. Please use "
                  "Model.getNLConstrLHSAdv() instead.", DeprecationWarning)
    return self._get_one_genconstrnl_adv(genconstr)


def _M__get_one_genconstrnl_adv(self, genconstr):
    cdef int index = _extract_genconstrlike_cindex(genconstr, model=self)
    cdef int resvar = -1
    cdef int n = 0
    cdef int rc = ZLVgetgenconstrNL(_mp(self), index, &resvar, &n, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    cdef _nlcarrays arr = _nlcarrays(n)
    rc = ZLVgetgenconstrNL(_mp(self), index, &resvar, &n, arr.ops, arr.vals, arr.pars)
    if rc != 0:
        raise ZelvonError(rc, self)
    opcode, data, parent = _nllists(self, n, arr.ops, arr.vals, arr.pars)
    return (self._getVar(resvar), opcode, data, parent)
