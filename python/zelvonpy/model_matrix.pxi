# The matrix interface: matrix variables, matrix constraints, the matrix objective and the
# export of the constraint and quadratic matrices. numpy and scipy are imported when a method
# runs.


def _M_addMVar(self, shape, lb=None, ub=None, obj=None, vtype=None, name=None):
    """
    ROUTINE:
      addMVar(shape, lb=None, ub=None, obj=None, vtype=None, name=None)

    PURPOSE:
      Add an array of variables of the given shape. Bounds, objective coefficients and
      types are scalars or arrays that broadcast to the shape.

    ARGUMENTS:
      shape: An int or a tuple of ints.
      lb, ub, obj (optional): Lower bounds, upper bounds, objective coefficients.
      vtype (optional): Variable types.
      name (optional): A base name, or an array of names of the shape.

    RETURN VALUE:
      An MVar.

    EXAMPLE:
      x = model.addMVar((3, 4), lb=0.0, ub=1.0, name="x")
    """
    import numpy as np
    cdef int count = 1
    cdef int rc
    cdef char **names = NULL
    cdef double *plb = NULL
    cdef double *pub = NULL
    cdef double *pobj = NULL
    cdef char *ptype = NULL
    cdef double[::1] vlb, vub, vobj
    cdef signed char[::1] vtypes
    if self._cmodel is None:
        raise _freed()
    if type(shape) is not tuple:
        shape = (shape,)
    for d in shape:
        count = count * int(d)
    if count == 0:
        return MVar(np.empty(shape, dtype="O"))
    result = np.ndarray(shape, dtype="O")
    keep = []
    if lb is not None:
        a = np.broadcast_to(np.array(lb, dtype=np.float64), shape).flatten()
        vlb = a
        plb = &vlb[0]
        keep.append(a)
    if ub is not None:
        a = np.broadcast_to(np.array(ub, dtype=np.float64), shape).flatten()
        vub = a
        pub = &vub[0]
        keep.append(a)
    if obj is not None:
        a = np.broadcast_to(np.array(obj, dtype=np.float64), shape).flatten()
        vobj = a
        pobj = &vobj[0]
        keep.append(a)
    if vtype is not None:
        a = np.broadcast_to(np.array(vtype, dtype="S1"), shape).flatten()
        for t in a:
            if len(t) != 1 or t[0] > 127:
                raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Invalid variable type '%s'" %
                                  t.decode("latin-1"))
        vtypes = a.view(np.int8)
        ptype = <char *>&vtypes[0]
        keep.append(a)
    namelist = None
    if name is not None:
        if isinstance(name, str):
            namelist = _nd_indexed_names(name, shape)
        else:
            arr = np.array(name, dtype=str)
            if arr.shape != shape:
                raise ValueError("name argument has incompatible shape")
            namelist = list(arr.flatten(order="C"))
    self._setup()
    try:
        if namelist is not None:
            names = <char **>malloc(count * sizeof(char *))
            if names == NULL:
                raise MemoryError()
            for i in range(count):
                namelist[i] = _stringtobytes(namelist[i])
                names[i] = <char *>(<bytes>namelist[i])
        rc = ZLVaddvars(_mp(self), count, 0, NULL, NULL, NULL, pobj, plb, pub, ptype,
                       <const char **>names)
    finally:
        free(names)
    if rc != 0:
        raise _library_failure(self, rc)
    newvars = _newvars(self, count)
    if namelist is not None:
        for k in range(count):
            (<cc.Var>newvars[k])._namehint = (<bytes>namelist[k]).decode("utf-8", "replace")
    self._internal_vars += newvars
    flat = np.ravel(result, order="K")
    for k in range(count):
        flat[k] = newvars[k]
    return MVar(result)


def _M__createX(self, x):
    if isinstance(x, MVar):
        return x
    if x is None:
        self._setup()
        return MVar.fromlist(self._internal_vars)
    return MVar.fromlist(x)


cdef object _ownedcolumns(model, xvec):
    """The column indices of a vector of variables, all of them of this model."""
    import numpy as np
    cmodel = model._cmodel
    for v in xvec._vararr.flat:
        _varindex(v, cmodel)
    return np.require(xvec._idxarr(), dtype=np.int32, requirements=["C"]).reshape(-1)


def _M_addMConstr(self, A, x, sense, b, name=""):
    """
    ROUTINE:
      addMConstr(A, x, sense, b, name="")

    PURPOSE:
      Add the linear constraints A @ x (sense) b, one per row of A.

    ARGUMENTS:
      A: A two-dimensional numpy array or a scipy.sparse matrix.
      x: The variables of the columns (an MVar, a list of Var, or None for all variables).
      sense: One sense for all rows, or one per row.
      b: The right-hand sides.
      name (optional): A base name (row k is named name[k]) or a list of names.

    RETURN VALUE:
      An MConstr of the new constraints.

    EXAMPLE:
      c = model.addMConstr(A, x, "<", b)
    """
    import numpy as np
    import scipy.sparse as sp
    cdef int m, n, j, k, length, rc
    cdef int[::1] indptr, indices, xcols, scratchind, lengths
    cdef double[::1] data, scratchval, rhs
    cdef signed char[::1] senses
    cdef int *baseind
    cdef double *baseval
    cdef bint clean
    cdef char *cname
    m0, n0 = A.shape
    m = m0
    n = n0
    x = self._createX(x)
    if _isstr(sense):
        sense = np.broadcast_to(np.array(sense, dtype="S1"), (m,)).flatten()
    sensearr = np.require(sense, dtype="S1", requirements=["C", "W"])
    if sensearr.ndim != 1:
        raise ValueError("'sense' must be one-dimensional")
    rhsarr = np.require(b, dtype=np.float64, requirements=["C"])
    if rhsarr.ndim != 1:
        raise ValueError("'b' must be one-dimensional")
    self._setup()
    if x.shape[0] != n:
        raise ZelvonError(-1, "Incompatible no. columns in argument 'A'")
    if len(sensearr) != m:
        raise ZelvonError(-1, "Incompatible 'sense' argument length")
    if len(rhsarr) != len(sensearr):
        raise ZelvonError(-1, "Incompatible 'rhs' argument length")
    csr = sp.csr_matrix(A, dtype=np.float64)
    indptr_a = np.require(csr.indptr, dtype=np.int32, requirements=["C"])
    indices_a = np.require(csr.indices, dtype=np.int32, requirements=["C"])
    data_a = np.require(csr.data, dtype=np.float64, requirements=["C"])
    xcols_a = _ownedcolumns(self, x)
    for s in sensearr:
        if len(s) != 1 or s[0] > 127:
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Invalid constraint sense: '%s'" %
                              s.decode("latin-1"))
    if csr.has_canonical_format:
        clean = bool(np.any(xcols_a[1:] <= xcols_a[:-1]))
    else:
        clean = True
    # Names are checked, and every row is built and cleaned, before the first row reaches
    # the library, so that a bad row adds nothing.
    if name is None or (_isstr(name) and name == ""):
        encoded = None
    elif _isstr(name):
        encoded = [_stringtobytes(name + "[" + str(j2) + "]") for j2 in range(m)]
    else:
        if len(name) < m:
            raise ValueError("name list has %d entries for %d rows" % (len(name), m))
        encoded = [_stringtobytes(name[j2]) for j2 in range(m)]
    indptr = indptr_a
    indices = indices_a
    data = data_a
    xcols = xcols_a
    senses = sensearr.view(np.int8)
    rhs = rhsarr
    nnz = int(indptr_a[m]) if m > 0 else 0
    rowind_a = np.empty(max(nnz, 1), dtype=np.int32)
    rowval_a = np.empty(max(nnz, 1), dtype=np.float64)
    scratchind = rowind_a
    scratchval = rowval_a
    lengths = np.empty(max(m, 1), dtype=np.int32)
    baseind = &scratchind[0]
    baseval = &scratchval[0]
    for j in range(m):
        length = indptr[j + 1] - indptr[j]
        for k in range(length):
            baseind[indptr[j] + k] = xcols[indices[indptr[j] + k]]
            baseval[indptr[j] + k] = data[indptr[j] + k]
        if clean and length > 0:
            rc = ZLVclean2checknan(&length, baseind + indptr[j], baseval + indptr[j])
            if rc != 0:
                raise ZelvonError(rc, "Linear coefficients include NaN values")
        lengths[j] = length
    for j in range(m):
        cname = NULL if encoded is None else <char *>(<bytes>encoded[j])
        length = lengths[j]
        rc = ZLVaddconstr(_mp(self), length, baseind + indptr[j], baseval + indptr[j],
                          <char>senses[j], rhs[j], cname)
        if rc != 0:
            raise _library_failure(self, rc)
    out = np.empty(len(rhsarr), dtype="O")
    start = len(self._constrs)
    mode1 = self._getupdatemode() == 1
    cmodel = self._cmodel
    for i in range(m):
        con = Constr(cmodel, start + i if mode1 else -1, self)
        self._constrs.append(con)
        out[i] = con
    return MConstr(out)


def _M_getA(self):
    """
    ROUTINE:
      getA()

    PURPOSE:
      Retrieve the linear constraint matrix.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A scipy.sparse csr_matrix with one row per constraint and one column per variable.

    EXAMPLE:
      A = model.getA()
    """
    import numpy as np
    import scipy.sparse as sp
    cdef int count = 0
    cdef int rc
    cdef int[::1] beg, ind
    cdef double[::1] val
    self.update()
    m = self.numConstrs
    n = self.numVars
    nnz = int(self.numNZs)
    begarr = np.zeros(m + 1, dtype=np.int32)
    indarr = np.empty(nnz, dtype=np.int32)
    valarr = np.empty(nnz, dtype=np.float64)
    if nnz > 0:
        beg = begarr
        ind = indarr
        val = valarr
        rc = ZLVgetconstrs(_mp(self), &count, &beg[0], &ind[0], &val[0], 0, m)
        if rc != 0:
            raise ZelvonError(rc, self)
        begarr[m] = count
    return sp.csr_matrix((valarr, indarr, begarr), shape=(m, n), copy=False)


cdef tuple _linear_terms(model, c, xc):
    """The cleaned linear terms of c' xc: (count, indices, values)."""
    import numpy as np
    cdef int count
    cdef int[::1] vind
    cdef double[::1] vval
    if c is None:
        return (0, None, None)
    if len(c.shape) != 1:
        raise ZelvonError(-1, "'c' argument must be a 1-D array")
    xc = model._createX(xc)
    count = xc.shape[0]
    if count != len(c):
        raise ZelvonError(-1, "Incompatible 'c' argument length")
    if count == 0:
        return (0, None, None)
    ind = np.array(_ownedcolumns(model, xc), dtype=np.int32, order="C", copy=True)
    val = np.array(c, dtype=np.float64, order="C", copy=True)
    vind = ind
    vval = val
    if ZLVclean2checknan(&count, &vind[0], &vval[0]) != 0:
        raise ZelvonError(10003, "Linear coefficients include NaN values")
    return (count, ind, val)


cdef tuple _quadratic_terms(model, Q, xQ_L, xQ_R, bint shortcut):
    """The quadratic terms of xQ_L' Q xQ_R: (count, rows, columns, values); cleaned unless
    both variable vectors are strictly increasing and shortcut is set."""
    import numpy as np
    import scipy.sparse as sp
    cdef int count
    cdef int[::1] vrow, vcol
    cdef double[::1] vval
    if Q is None:
        return (0, None, None, None)
    xQ_L = model._createX(xQ_L)
    xQ_R = model._createX(xQ_R)
    Q = sp.coo_matrix(Q, dtype=np.float64, copy=False)
    nrows, ncols = Q.shape
    if nrows != xQ_L.shape[0] or ncols != xQ_R.shape[0]:
        raise ZelvonError(-1, "Q and x dimensions do not match")
    if Q.nnz == 0:
        return (0, None, None, None)
    lmap = _ownedcolumns(model, xQ_L)
    rmap = _ownedcolumns(model, xQ_R)
    rowarr = np.require(Q.row, dtype=np.int32, requirements=["C"])
    colarr = np.require(Q.col, dtype=np.int32, requirements=["C"])
    rows = np.ascontiguousarray(lmap[rowarr], dtype=np.int32)
    cols = np.ascontiguousarray(rmap[colarr], dtype=np.int32)
    vals = np.array(Q.data, dtype=np.float64, order="C", copy=True)
    count = len(vals)
    increasing = bool(np.all(lmap[1:] > lmap[:-1])) and bool(np.all(rmap[1:] > rmap[:-1]))
    if not (shortcut and increasing):
        vrow = rows
        vcol = cols
        vval = vals
        if ZLVclean3checknan(&count, &vrow[0], &vcol[0], &vval[0]) != 0:
            raise ZelvonError(10003, "Quadratic coefficients include NaN values")
    return (count, rows, cols, vals)


def _M_setMObjective(self, Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None):
    """
    ROUTINE:
      setMObjective(Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None)

    PURPOSE:
      Replace the objective by xQ_L' Q xQ_R + c' xc + constant.

    ARGUMENTS:
      Q: A matrix (numpy or scipy.sparse), or None for no quadratic part.
      c: A one-dimensional array, or None for no linear part.
      constant: The objective constant.
      xQ_L, xQ_R, xc (optional): The variable vectors (None: all variables).
      sense (optional): ZLV.MINIMIZE or ZLV.MAXIMIZE; None keeps the model's sense.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setMObjective(None, c, 0.0, sense=ZLV.MAXIMIZE)
    """
    import numpy as np
    import scipy.sparse
    cdef int rc, csense, lcount, qcount
    cdef int[::1] lind, qrow, qcol
    cdef double[::1] lval, qval
    cdef int dummyi = 0
    cdef double dummyd = 0.0
    cdef double cconst
    self._setup()
    csense = 0 if sense is None else int(sense)
    lcount, lind_a, lval_a = _linear_terms(self, c, xc)
    qcount, qrow_a, qcol_a, qval_a = _quadratic_terms(self, Q, xQ_L, xQ_R, True)
    cconst = float(constant)
    if lcount > 0:
        lind = lind_a
        lval = lval_a
    if qcount > 0:
        qrow = qrow_a
        qcol = qcol_a
        qval = qval_a
    rc = ZLVsetobjective(_mp(self), csense, cconst, lcount,
                         &lind[0] if lcount > 0 else &dummyi,
                         &lval[0] if lcount > 0 else &dummyd, qcount,
                         &qrow[0] if qcount > 0 else &dummyi,
                         &qcol[0] if qcount > 0 else &dummyi,
                         &qval[0] if qcount > 0 else &dummyd)
    if rc != 0:
        raise _library_failure(self, rc)
    return None


def _M_addMQConstr(self, Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name=""):
    """
    ROUTINE:
      addMQConstr(Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name="")

    PURPOSE:
      Add the quadratic constraint xQ_L' Q xQ_R + c' xc (sense) rhs.

    ARGUMENTS:
      Q: A matrix (numpy or scipy.sparse), or None.
      c: A one-dimensional array, or None.
      sense: The sense, one character.
      rhs: The right-hand side.
      xQ_L, xQ_R, xc (optional): The variable vectors (None: all variables).
      name (optional): The constraint name.

    RETURN VALUE:
      The new QConstr.

    EXAMPLE:
      qc = model.addMQConstr(Q, None, "<", 1.0, x, x)
    """
    import numpy as np
    import scipy.sparse
    cdef int rc, lcount, qcount
    cdef int[::1] lind, qrow, qcol
    cdef double[::1] lval, qval
    cdef int dummyi = 0
    cdef double dummyd = 0.0
    cdef double crhs
    cdef char csense
    if isinstance(rhs, np.ndarray):
        rhs = rhs.item()
    crhs = float(rhs)
    self._setup()
    lcount, lind_a, lval_a = _linear_terms(self, c, xc)
    qcount, qrow_a, qcol_a, qval_a = _quadratic_terms(self, Q, xQ_L, xQ_R, False)
    bname = _stringtobytes(name)
    if isinstance(sense, str):
        if len(sense) != 1:
            raise ValueError("sense must be a single character, not %r" % (sense,))
    elif isinstance(sense, bytes):
        if len(sense) != 1:
            raise TypeError("sense must be a single byte, not %r" % (sense,))
        sense = sense.decode("latin-1")
    else:
        raise TypeError("sense must be a single character, not %s" % type(sense).__name__)
    csense = _sensebyte(sense)
    if lcount > 0:
        lind = lind_a
        lval = lval_a
    if qcount > 0:
        qrow = qrow_a
        qcol = qcol_a
        qval = qval_a
    rc = ZLVaddqconstr(_mp(self), lcount, &lind[0] if lcount > 0 else &dummyi,
                       &lval[0] if lcount > 0 else &dummyd, qcount,
                       &qrow[0] if qcount > 0 else &dummyi, &qcol[0] if qcount > 0 else &dummyi,
                       &qval[0] if qcount > 0 else &dummyd, csense, crhs, bname)
    if rc != 0:
        raise _library_failure(self, rc)
    qc = QConstr(self._cmodel, -1, self)
    self._qconstrs.append(qc)
    return qc


def _M_getQ(self):
    """
    ROUTINE:
      getQ()

    PURPOSE:
      Retrieve the quadratic objective terms as a matrix.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A scipy.sparse coo_matrix over all variables.

    EXAMPLE:
      Q = model.getQ()
    """
    import numpy as np
    import scipy.sparse as sp
    cdef int count = 0
    cdef int rc
    cdef int[::1] vrow, vcol
    cdef double[::1] vval
    n = self.numVars
    qnz = self.numQNZs
    rows = np.empty(qnz, dtype="int32")
    cols = np.empty(qnz, dtype="int32")
    vals = np.empty(qnz, dtype="float64")
    if qnz > 0:
        vrow = rows
        vcol = cols
        vval = vals
        count = qnz
        rc = ZLVgetq(_mp(self), &count, &vrow[0], &vcol[0], &vval[0])
        if rc != 0:
            raise ZelvonError(rc, self)
    return sp.coo_matrix((vals, (rows, cols)), shape=(n, n))


def _M_getQCMatrices(self, qc):
    """
    ROUTINE:
      getQCMatrices(qc)

    PURPOSE:
      Retrieve the quadratic and linear parts of a quadratic constraint as matrices.

    ARGUMENTS:
      qc: The quadratic constraint.

    RETURN VALUE:
      A tuple (Q, c): a coo_matrix over all variables and a csc_matrix column vector.

    EXAMPLE:
      Q, c = model.getQCMatrices(qc)
    """
    import numpy as np
    import scipy.sparse as sp
    cdef int index, rc
    cdef int lcount = 0
    cdef int qcount = 0
    cdef int[::1] vlind, vqrow, vqcol
    cdef double[::1] vlval, vqval
    cdef ZLVmodel *m = _mp(self)
    index = _extract_qconstrlike_cindex(qc, model=self)
    rc = ZLVgetqconstr(m, index, &lcount, NULL, NULL, &qcount, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, _get_model_errormsg_string(m))
    lind = np.empty(max(lcount, 1), dtype="int32")
    lval = np.empty(max(lcount, 1), dtype="float64")
    qrow = np.empty(max(qcount, 1), dtype="int32")
    qcol = np.empty(max(qcount, 1), dtype="int32")
    qval = np.empty(max(qcount, 1), dtype="float64")
    vlind = lind
    vlval = lval
    vqrow = qrow
    vqcol = qcol
    vqval = qval
    rc = ZLVgetqconstr(m, index, &lcount, &vlind[0], &vlval[0], &qcount, &vqrow[0], &vqcol[0],
                       &vqval[0])
    if rc != 0:
        raise ZelvonError(rc, _get_model_errormsg_string(m))
    n = self.NumVars
    Qm = sp.coo_matrix((qval[:qcount], (qrow[:qcount], qcol[:qcount])), shape=(n, n))
    cm = sp.csc_matrix((lval[:lcount], lind[:lcount], np.array([0, lcount], dtype="int32")),
                       shape=(n, 1))
    return (Qm, cm)
