# Objectives, quadratic objective terms, piecewise-linear objectives, and the coefficient, row,
# column and SOS queries.


def _M_setObjective(self, expr, sense=None):
    """
    ROUTINE:
      setObjective(expr, sense=None)

    PURPOSE:
      Replace the objective by a number, a variable, a linear, quadratic or nonlinear
      expression, or a matrix expression of one element.

    ARGUMENTS:
      expr: The new objective.
      sense (optional): ZLV.MINIMIZE or ZLV.MAXIMIZE; None keeps the model's sense.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setObjective(3 * x + 5 * y, ZLV.MAXIMIZE)
    """
    cdef int n = 0
    cdef int m = 0
    cdef int csense
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int *qrow = NULL
    cdef int *qcol = NULL
    cdef double *qval = NULL
    cdef int rc
    cdef double constant
    self._setup()
    if isinstance(expr, GenExpr) and not isinstance(expr, (NLExpr, MNLExpr)):
        raise ZelvonError(-1, "Objective cannot be a general expression")
    if isinstance(expr, MNLExpr):
        expr = expr.item()
    nonlinear = None
    if isinstance(expr, NLExpr):
        nonlinear = expr
        expr = 0.0
    if isinstance(expr, MLinExpr) and expr._is_compact:
        A, x, b = expr._extract_Axb()
        c = None if A is None else A.toarray()[0]
        self.delNLObj()
        return self.setMObjective(None, c, float(b.item()), xc=x, sense=sense)
    if isinstance(expr, MQuadExpr) and expr._is_compact:
        import numpy as np
        xL, Q, xR = expr._extract_xQy()
        L = expr._ndle
        if L._is_compact:
            A, x, b = L._extract_Axb()
            const = b.item()
            c = None if A is None else A.toarray()[0]
        else:
            le = L.item()
            if not isinstance(le, LinExpr):
                raise ZelvonError(-1, "Unable to convert argument to an expression")
            le._normalize()
            c = np.array(le._coeffs, dtype=np.float64)
            x = MVar.fromlist(le._vars)
            const = le._constant
        self.delNLObj()
        return self.setMObjective(Q, c, float(const), xL, xR, x, sense)
    quad = None
    if isinstance(expr, LinExpr):
        le = expr
    elif isinstance(expr, QuadExpr):
        le = expr.getLinExpr()
        quad = expr
    elif isinstance(expr, MQuadExpr):
        le = expr._ndle.item()
        quad = expr._qearr.item()
    else:
        le = _simpleexpr(expr)
    constant = le.getConstant()
    n = le.size()
    csense = 0 if sense is None else int(sense)
    cmodel = self._cmodel
    try:
        ind = <int *>malloc(max(n, 1) * sizeof(int))
        val = <double *>malloc(max(n, 1) * sizeof(double))
        if ind == NULL or val == NULL:
            raise MemoryError()
        for i in range(n):
            v = le.getVar(i)
            val[i] = le.getCoeff(i)
            ind[i] = _varindex(v, cmodel)
        if quad is not None:
            q = _simpleexpr(quad)
            m = q.size() if isinstance(q, QuadExpr) else 0
        if m > ZLV.MAXINT:
            raise ZelvonError(ZLV.ERROR_EXCEED_2B_NONZEROS,
                              "Objective has more than 2 billion quadratic terms")
        if m > 0:
            qrow = <int *>malloc(m * sizeof(int))
            qcol = <int *>malloc(m * sizeof(int))
            qval = <double *>malloc(m * sizeof(double))
            if qrow == NULL or qcol == NULL or qval == NULL:
                raise MemoryError()
            for k in range(m):
                qval[k] = q.getCoeff(k)
                qrow[k] = _varindex(q.getVar1(k), cmodel)
                qcol[k] = _varindex(q.getVar2(k), cmodel)
        # Every check has passed: only now is the nonlinear objective replaced or removed, so
        # that a refused call keeps it.
        if nonlinear is not None:
            self.setNLObj(nonlinear)
        else:
            self.delNLObj()
        rc = ZLVsetobjective(_mp(self), csense, constant, n, ind, val, m, qrow, qcol, qval)
    finally:
        free(ind)
        free(val)
        free(qrow)
        free(qcol)
        free(qval)
    if rc != 0:
        raise _library_failure(self, rc)
    return None


def _M_setPWLObj(self, var, x, y):
    """
    ROUTINE:
      setPWLObj(var, x, y)

    PURPOSE:
      Give a variable a piecewise-linear objective through the points (x[i], y[i]).

    ARGUMENTS:
      var: The variable.
      x: The x coordinates (non-decreasing).
      y: The y coordinates.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setPWLObj(x, [0, 1, 2], [0, 1, 4])
    """
    cdef int j, p
    cdef double *xs = NULL
    cdef double *ys = NULL
    cdef int rc
    j = _extract_varlike_cindex(var, model=self)
    if len(x) != len(y):
        raise ZelvonError(-1, "Arguments x and y must have the same length")
    p = len(x)
    try:
        xs = <double *>malloc(max(p, 1) * sizeof(double))
        ys = <double *>malloc(max(p, 1) * sizeof(double))
        if xs == NULL or ys == NULL:
            raise MemoryError()
        for i in range(p):
            xs[i] = float(x[i])
            ys[i] = float(y[i])
        rc = ZLVsetpwlobj(_mp(self), j, p, xs, ys)
    finally:
        free(xs)
        free(ys)
    if rc != 0:
        raise _library_failure(self, rc)
    return None


cdef object _linear_objective(model, str conname, str coefname):
    vars = model.getVars()
    le = LinExpr(model.getAttr(conname))
    coeffs = model.getAttr(coefname, vars)
    for c, v in zip(coeffs, vars):
        if c != 0:
            le.addTerms(c, v)
    return le


def _M_getObjective(self, index=None):
    """
    ROUTINE:
      getObjective(index=None)

    PURPOSE:
      Retrieve the objective, or one objective of a multi-objective model.

    ARGUMENTS:
      index (optional): The objective number.

    RETURN VALUE:
      A LinExpr, a QuadExpr when the objective has quadratic terms, or the nonlinear
      objective.

    EXAMPLE:
      obj = model.getObjective()
    """
    cdef int count = 0
    cdef int *qrow = NULL
    cdef int *qcol = NULL
    cdef double *qval = NULL
    cdef int rc
    if index is None:
        le = _linear_objective(self, "ObjCon", "Obj")
    else:
        saved = self.params.objNumber
        self.setParam("objNumber", index)
        try:
            le = _linear_objective(self, "ObjNCon", "ObjN")
        finally:
            self.setParam("objNumber", saved)
        if index > 0:
            return le
    qnz = self.getAttr("NumQNZs")
    nl = self.getNLObj()
    if qnz == 0:
        if nl is None:
            return le
        if le.size() == 0 and le.getConstant() == 0.0:
            return nl
        return nl + le
    q = QuadExpr()
    q.add(le)
    try:
        qrow = <int *>malloc(qnz * sizeof(int))
        qcol = <int *>malloc(qnz * sizeof(int))
        qval = <double *>malloc(qnz * sizeof(double))
        if qrow == NULL or qcol == NULL or qval == NULL:
            raise MemoryError()
        count = qnz
        rc = ZLVgetq(_mp(self), &count, qrow, qcol, qval)
        if rc != 0:
            raise ZelvonError(rc, self)
        for k in range(min(count, qnz)):
            q.addTerms(qval[k], self._getVar(qrow[k]), self._getVar(qcol[k]))
    finally:
        free(qrow)
        free(qcol)
        free(qval)
    if nl is None:
        return q
    return nl + q


def _M_setObjectiveN(self, expr, index, priority=0, weight=1.0, abstol=1e-6, reltol=0.0,
                     name=""):
    """
    ROUTINE:
      setObjectiveN(expr, index, priority=0, weight=1.0, abstol=1e-6, reltol=0.0, name="")

    PURPOSE:
      Set one objective of a multi-objective model.

    ARGUMENTS:
      expr: A linear expression (or a variable or number).
      index: The objective number.
      priority, weight, abstol, reltol, name (optional): The objective's settings.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setObjectiveN(x + y, 1, priority=2, name="cost")
    """
    cdef int n
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int rc
    cdef int cindex, cpriority
    cdef double cweight, cabstol, creltol, constant
    self._setup()
    if isinstance(expr, (QuadExpr, MQuadExpr, NLExpr, MNLExpr, GenExpr)):
        raise ZelvonError(-1, "Objective must be linear for multi-objective model")
    if not isinstance(expr, LinExpr):
        expr = _simpleexpr(expr)
    constant = expr.getConstant()
    n = expr.size()
    cmodel = self._cmodel
    try:
        ind = <int *>malloc(max(n, 1) * sizeof(int))
        val = <double *>malloc(max(n, 1) * sizeof(double))
        if ind == NULL or val == NULL:
            raise MemoryError()
        for i in range(n):
            v = expr.getVar(i)
            val[i] = expr.getCoeff(i)
            ind[i] = _varindex(v, cmodel)
        bname = _stringtobytes(name)
        cindex = index
        cpriority = priority
        cweight = weight
        cabstol = abstol
        creltol = reltol
        rc = ZLVsetobjectiven(_mp(self), cindex, cpriority, cweight, cabstol, creltol, bname,
                              constant, n, ind, val)
    finally:
        free(ind)
        free(val)
    if rc != 0:
        raise _library_failure(self, rc)
    return None


def _M_addQPTerms(self, expr):
    """
    ROUTINE:
      addQPTerms(expr)

    PURPOSE:
      Add the quadratic terms of a quadratic expression to the objective.

    ARGUMENTS:
      expr: A QuadExpr with quadratic terms only.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.addQPTerms(x * x + 2 * x * y)
    """
    cdef int rc
    cdef int count
    cdef int[:] qrow
    cdef int[:] qcol
    cdef double[:] qval
    if not isinstance(expr, QuadExpr):
        raise TypeError("Argument must be a QuadExpr, not " + str(type(expr)))
    le = expr.getLinExpr()
    if le.getConstant() != 0.0:
        raise ValueError("Expression cannot contain a constant")
    if le.size() > 0:
        raise ValueError("Expression cannot contain linear terms")
    if expr.size() == 0:
        return None
    qnz, arow, acol, aval = _quadexpr_to_qarrays(self._cmodel, expr)
    qrow = arow
    qcol = acol
    qval = aval
    count = qnz
    rc = ZLVaddqpterms(_mp(self), count, &qrow[0], &qcol[0], &qval[0])
    if rc != 0:
        raise _library_failure(self, rc)
    return None


def _M_getQPTerms(self):
    """
    ROUTINE:
      getQPTerms()

    PURPOSE:
      Retrieve the quadratic terms of the objective.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A QuadExpr holding only the objective's quadratic terms.

    EXAMPLE:
      q = model.getQPTerms()
    """
    cdef int count
    cdef int *qrow = NULL
    cdef int *qcol = NULL
    cdef double *qval = NULL
    cdef int rc
    q = QuadExpr()
    qnz = self.getAttr("NumQNZs")
    if qnz == 0:
        return q
    try:
        qrow = <int *>malloc(qnz * sizeof(int))
        qcol = <int *>malloc(qnz * sizeof(int))
        qval = <double *>malloc(qnz * sizeof(double))
        if qrow == NULL or qcol == NULL or qval == NULL:
            raise MemoryError()
        count = qnz
        rc = ZLVgetq(_mp(self), &count, qrow, qcol, qval)
        if rc != 0:
            raise ZelvonError(rc, self)
        for k in range(min(count, qnz)):
            q.addTerms(qval[k], self._getVar(qrow[k]), self._getVar(qcol[k]))
    finally:
        free(qrow)
        free(qcol)
        free(qval)
    return q


def _M_delQPTerms(self):
    """
    ROUTINE:
      delQPTerms()

    PURPOSE:
      Delete all quadratic terms of the objective.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.delQPTerms()
    """
    cdef int rc = ZLVdelq(_mp(self))
    if rc != 0:
        raise _library_failure(self, rc)
    return None


def _M_chgCoeff(self, constr, var, newvalue):
    """
    ROUTINE:
      chgCoeff(constr, var, newvalue)

    PURPOSE:
      Change one coefficient of the constraint matrix.

    ARGUMENTS:
      constr: The linear constraint.
      var: The variable.
      newvalue: The new coefficient.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.chgCoeff(c0, x, 2.0)
    """
    cdef int row, col
    cdef double value
    cdef int rc
    col = _extract_varlike_cindex(var, model=self)
    row = _extract_constrlike_cindex(constr, model=self)
    value = newvalue
    rc = ZLVchgcoeffs(_mp(self), 1, &row, &col, &value)
    if rc != 0:
        raise _library_failure(self, rc)
    return None


def _M_getRow(self, constr):
    """
    ROUTINE:
      getRow(constr)

    PURPOSE:
      Retrieve the left-hand side of a linear constraint.

    ARGUMENTS:
      constr: The linear constraint.

    RETURN VALUE:
      A LinExpr.

    EXAMPLE:
      print(model.getRow(c0))
    """
    cdef int row
    cdef size_t count = 0
    cdef size_t beg = 0
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int rc
    row = _extract_constrlike_cindex(constr, self)
    rc = ZLVXgetconstrs(_mp(self), &count, NULL, NULL, NULL, row, 1)
    if rc != 0:
        raise ZelvonError(rc, self)
    try:
        ind = <int *>malloc(max(count, 1) * sizeof(int))
        val = <double *>malloc(max(count, 1) * sizeof(double))
        if ind == NULL or val == NULL:
            raise MemoryError()
        rc = ZLVXgetconstrs(_mp(self), &count, &beg, ind, val, row, 1)
        if rc != 0:
            raise ZelvonError(rc, self)
        coeffs = []
        vars = []
        for i in range(count):
            coeffs.append(val[i])
            vars.append(self._getVar(ind[i]))
    finally:
        free(ind)
        free(val)
    return LinExpr(coeffs, vars)


def _M_getSOS(self, sos):
    """
    ROUTINE:
      getSOS(sos)

    PURPOSE:
      Retrieve the type, members and weights of an SOS constraint.

    ARGUMENTS:
      sos: The SOS constraint.

    RETURN VALUE:
      A tuple (type, list of variables, list of weights).

    EXAMPLE:
      (sostype, members, weights) = model.getSOS(s)
    """
    cdef int index
    cdef int count = 0
    cdef int sostype = 0
    cdef int beg = 0
    cdef int *ind = NULL
    cdef double *wt = NULL
    cdef int rc
    index = _extract_soslike_cindex(sos, model=self)
    rc = ZLVgetsos(_mp(self), &count, NULL, NULL, NULL, NULL, index, 1)
    if rc != 0:
        raise ZelvonError(rc, self)
    try:
        ind = <int *>malloc(max(count, 1) * sizeof(int))
        wt = <double *>malloc(max(count, 1) * sizeof(double))
        if ind == NULL or wt == NULL:
            raise MemoryError()
        rc = ZLVgetsos(_mp(self), &count, &sostype, &beg, ind, wt, index, 1)
        if rc != 0:
            raise ZelvonError(rc, self)
        members = []
        weights = []
        for i in range(count):
            members.append(self._getVar(ind[i]))
            weights.append(wt[i])
    finally:
        free(ind)
        free(wt)
    return (sostype, members, weights)


def _M_getCoeff(self, constr, var):
    """
    ROUTINE:
      getCoeff(constr, var)

    PURPOSE:
      Retrieve one coefficient of the constraint matrix.

    ARGUMENTS:
      constr: The linear constraint.
      var: The variable.

    RETURN VALUE:
      The coefficient (0.0 when the constraint has no term in the variable).

    EXAMPLE:
      print(model.getCoeff(c0, x))
    """
    cdef int row, col
    cdef double value = 0.0
    cdef int rc
    col = _extract_varlike_cindex(var, model=self)
    row = _extract_constrlike_cindex(constr, model=self)
    if col >= self._livevars:
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
    if row >= self._liveconstrs:
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Constraint not in model")
    rc = ZLVgetcoeff(_mp(self), row, col, &value)
    if rc != 0:
        raise ZelvonError(rc, self)
    return value


def _M_getCol(self, var):
    """
    ROUTINE:
      getCol(var)

    PURPOSE:
      Retrieve the constraint coefficients of a variable.

    ARGUMENTS:
      var: The variable.

    RETURN VALUE:
      A Column.

    EXAMPLE:
      col = model.getCol(x)
    """
    cdef int col
    cdef size_t count = 0
    cdef size_t beg = 0
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int rc
    col = _extract_varlike_cindex(var, model=self)
    if col >= self._livevars:
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
    rc = ZLVXgetvars(_mp(self), &count, NULL, NULL, NULL, col, 1)
    if rc != 0:
        raise ZelvonError(rc, self)
    try:
        ind = <int *>malloc(max(count, 1) * sizeof(int))
        val = <double *>malloc(max(count, 1) * sizeof(double))
        if ind == NULL or val == NULL:
            raise MemoryError()
        rc = ZLVXgetvars(_mp(self), &count, &beg, ind, val, col, 1)
        if rc != 0:
            raise ZelvonError(rc, self)
        constrs = []
        coeffs = []
        for i in range(count):
            constrs.append(self._getConstr(ind[i]))
            coeffs.append(val[i])
    finally:
        free(ind)
        free(val)
    return Column(coeffs, constrs)


def _M_getQCRow(self, qc):
    """
    ROUTINE:
      getQCRow(qc)

    PURPOSE:
      Retrieve the left-hand side of a quadratic constraint.

    ARGUMENTS:
      qc: The quadratic constraint.

    RETURN VALUE:
      A QuadExpr.

    EXAMPLE:
      print(model.getQCRow(qc))
    """
    cdef int index
    cdef int lcount = 0
    cdef int qcount = 0
    cdef int *lind = NULL
    cdef double *lval = NULL
    cdef int *qrow = NULL
    cdef int *qcol = NULL
    cdef double *qval = NULL
    cdef int rc
    index = _extract_qconstrlike_cindex(qc, model=self)
    rc = ZLVgetqconstr(_mp(self), index, &lcount, NULL, NULL, &qcount, NULL, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    try:
        lind = <int *>malloc(max(lcount, 1) * sizeof(int))
        lval = <double *>malloc(max(lcount, 1) * sizeof(double))
        qrow = <int *>malloc(max(qcount, 1) * sizeof(int))
        qcol = <int *>malloc(max(qcount, 1) * sizeof(int))
        qval = <double *>malloc(max(qcount, 1) * sizeof(double))
        if lind == NULL or lval == NULL or qrow == NULL or qcol == NULL or qval == NULL:
            raise MemoryError()
        rc = ZLVgetqconstr(_mp(self), index, &lcount, lind, lval, &qcount, qrow, qcol, qval)
        if rc != 0:
            raise ZelvonError(rc, self)
        q = QuadExpr()
        for i in range(lcount):
            q += lval[i] * self._getVar(lind[i])
        for i in range(qcount):
            q += qval[i] * self._getVar(qrow[i]) * self._getVar(qcol[i])
    finally:
        free(lind)
        free(lval)
        free(qrow)
        free(qcol)
        free(qval)
    return q


def _M__getConstrName(self, index):
    nconstrs = self.NumConstrs
    if index < nconstrs:
        name = self.getConstrs()[index].ConstrName
        return name if name else "R" + str(index)
    index -= nconstrs
    nq = self.NumQConstrs
    if index < nq:
        name = self.getQConstrs()[index].QCName
        return name if name else "QC" + str(index)
    index -= nq
    nsos = self.NumSOS
    if index < nsos:
        return "SOS" + str(index)
    index -= nsos
    name = self.getGenConstrs()[index].GenConstrName
    return name if name else "GC" + str(index)


def _M_getPWLObj(self, var):
    """
    ROUTINE:
      getPWLObj(var)

    PURPOSE:
      Retrieve the piecewise-linear objective of a variable.

    ARGUMENTS:
      var: The variable.

    RETURN VALUE:
      A list of (x, y) tuples, empty when the variable has no piecewise-linear objective.

    EXAMPLE:
      points = model.getPWLObj(x)
    """
    cdef int j
    cdef int count = 0
    cdef double *xs = NULL
    cdef double *ys = NULL
    cdef int rc
    j = _extract_varlike_cindex(var, model=self)
    if j >= self._livevars:
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
    rc = ZLVgetpwlobj(_mp(self), j, &count, NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, self)
    try:
        xs = <double *>malloc(max(count, 1) * sizeof(double))
        ys = <double *>malloc(max(count, 1) * sizeof(double))
        if xs == NULL or ys == NULL:
            raise MemoryError()
        rc = ZLVgetpwlobj(_mp(self), j, &count, xs, ys)
        if rc != 0:
            raise ZelvonError(rc, self)
        points = [(xs[i], ys[i]) for i in range(count)]
    finally:
        free(xs)
        free(ys)
    return points
