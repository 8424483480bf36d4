# Building a model from Python objects: variables, linear, range, quadratic and SOS
# constraints, constraint families.


cdef inline int _varindex(object v, object cmodel) except? -3:
    """The column of a variable of this model, or the not-in-model error."""
    cdef int no
    if not isinstance(v, Var):
        raise TypeError("%s is not a variable" % (v,))
    no = (<cc.Var>v)._colno
    if no <= -3:
        no = -(no + 3)
    if no < 0 or ((<cc.Var>v)._cmodel is not cmodel and not ((<cc.Var>v)._cmodel == cmodel)):
        raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
    return no


cdef char _sensebyte(object sense) except? -1:
    """The sense character the library receives: the first character of the sense."""
    cdef Py_UCS4 c = sense[0]
    if c > 127:
        # Cut to one byte, such a character could turn into a valid sense.
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Invalid constraint sense: '%s'" % c)
    return <char>c


cdef object _library_failure(model, int rc):
    """The error of a failed change; the library has then discarded the queued changes."""
    if rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS:
        _pending_lost(model)
    return ZelvonError(rc, model)


cdef object _newconstr(model):
    index = len(model._constrs) if model._getupdatemode() == 1 else -1
    con = Constr(model._cmodel, index, model)
    model._constrs.append(con)
    return con


cdef object _newvars(model, int n):
    cmodel = model._cmodel
    if model._getupdatemode() == 1:
        base = len(model._internal_vars)
        return [Var(cmodel, base + k, model) for k in range(n)]
    return [Var(cmodel, -1, model) for k in range(n)]


def _M_addVar(self, lb=0.0, ub=1e100, obj=0.0, vtype="C", name="", column=None):
    """
    ROUTINE:
      addVar(lb=0.0, ub=ZLV.INFINITY, obj=0.0, vtype=ZLV.CONTINUOUS, name="", column=None)

    PURPOSE:
      Add a variable to the model.

    ARGUMENTS:
      lb (optional): Lower bound.
      ub (optional): Upper bound.
      obj (optional): Objective coefficient.
      vtype (optional): Type ("C", "B", "I", "S" or "N").
      name (optional): Name; the library names variables without one.
      column (optional): A Column of coefficients in existing constraints.

    RETURN VALUE:
      The new Var.

    EXAMPLE:
      x = model.addVar(lb=0.0, ub=10.0, vtype=ZLV.INTEGER, name="x")
    """
    cdef int n = 0
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int rc
    cdef double dobj, dlb, dub
    cdef int no
    self._setup()
    cmodel = self._cmodel
    try:
        if column is not None:
            column._normalize()
            n = column.size()
            ind = <int *>malloc(max(n, 1) * sizeof(int))
            val = <double *>malloc(max(n, 1) * sizeof(double))
            if ind == NULL or val == NULL:
                raise MemoryError()
            constrs = column._constrs
            coeffs = column._coeffs
            if len(constrs) < n or len(coeffs) < n:
                raise ValueError("Column has inconsistent lengths")
            for i in range(n):
                con = constrs[i]
                no = con.__cindex__()
                if no < 0 or not self._owns(con):
                    raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Constraint not in model")
                ind[i] = no
                val[i] = coeffs[i]
        ctype = _vtypebyte(vtype[0])
        bname = None if name == "" else _stringtobytes(name)
        dobj = obj
        dlb = lb
        dub = ub
        rc = ZLVaddvar(_mp(self), n, ind, val, dobj, dlb, dub, ctype,
                       NULL if bname is None else <char *>bname)
    finally:
        free(ind)
        free(val)
    if rc != 0:
        raise _library_failure(self, rc)
    var = Var(cmodel, len(self._internal_vars) if self._getupdatemode() == 1 else -1, self)
    if name != "":
        var._namehint = name
    self._internal_vars.append(var)
    return var


cdef char _vtypebyte(object c) except? -1:
    cdef Py_UCS4 u
    if isinstance(c, (bytes, bytearray)):
        if len(c) != 1:
            raise ValueError("variable type must be one character")
        return <char>c[0]
    if not isinstance(c, str) or len(c) != 1:
        raise TypeError("variable type must be one character, not %r" % (c,))
    u = c[0]
    if u > 127:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Invalid variable type '%s'" % c)
    return <char>u


cdef tuple _ADDVARS_KEYWORDS = ("lb", "ub", "obj", "vtype", "name")


def _M_addVars(self, *indexes, **kwargs):
    """
    addVars(*indexes, lb=0.0, ub=ZLV.INFINITY, obj=0.0, vtype=ZLV.CONTINUOUS, name="")

    Add a family of variables, one per key of the index sets (counts, lists, tuple lists or
    other iterables; several sets form their cartesian product). Each option is one value
    for all variables, a list in key order, or a dict by key. A name string is a stem: the
    variable of key (1, 2) of the stem "x" is named x[1,2]. Returns a tupledict of the new
    variables by key.

      x = model.addVars(3, 4, lb=0.0, ub=1.0, name="x")
      y = model.addVars(["a", "b"], obj={"a": 1.0, "b": 2.0}, vtype=ZLV.BINARY)
    """
    cdef int n
    cdef double *lbs = NULL
    cdef double *ubs = NULL
    cdef double *objs = NULL
    cdef char *types = NULL
    cdef char **names = NULL
    cdef char *buf = NULL
    cdef int rc
    cdef Py_ssize_t pos, dlen
    cdef const char *src
    if self._cmodel is None:
        raise _freed()
    unexpected = set(kwargs) - set(_ADDVARS_KEYWORDS)
    if unexpected:
        raise TypeError("addVars() got unexpected keyword argument(s) " + str(list(unexpected)))
    li = _listify(*indexes, **kwargs)
    keys = li.index
    if li.len == 0:
        return tupledict([])
    if li.len > 2147483647:
        raise OverflowError("too many variables for one call")
    n = li.len
    # Keys are checked before the library receives anything: an unhashable or repeated key
    # must not leave variables in the model that the result cannot hold.
    probe = tupledict(zip(keys, range(n)))
    if len(probe) < n:
        raise KeyError("Duplicate keys in Model.addVars()")
    self._setup()
    namelist = None
    name = kwargs.get("name", "")
    if not (name == "" or name == None):
        if isinstance(name, str):
            namelist = [_indexname(name, key) for key in keys]
        else:
            namelist = li.listify("name", "")
            if len(namelist) != n:
                raise ValueError("'name' has %d entries for %d variables" % (len(namelist), n))
            if namelist and namelist[0] and namelist[0] == namelist[-1]:
                namelist = [_indexname(namelist[0], key) for key in keys]
    try:
        if namelist is not None:
            encoded = []
            total = 0
            for nm in namelist:
                text = str(nm) if not isinstance(nm, str) else nm
                try:
                    data = text.encode("ascii")
                except UnicodeEncodeError:
                    raise OverflowError("Cannot convert " + text + "to ASCII characters")
                if b"\0" in data:
                    raise ValueError("names must not contain NUL characters")
                encoded.append(data)
                total += len(data)
            if total > 0:
                names = <char **>malloc(n * sizeof(char *))
                buf = <char *>malloc(total + 1 + n)
                if names == NULL or buf == NULL:
                    raise ZelvonError(ZLV.ERROR_OUT_OF_MEMORY, self)
                pos = 0
                for k in range(n):
                    data = encoded[k]
                    src = data
                    dlen = len(data)
                    memcpy(buf + pos, src, dlen)
                    buf[pos + dlen] = 0
                    names[k] = buf + pos
                    pos += dlen + 1
        lbs = <double *>malloc(n * sizeof(double))
        ubs = <double *>malloc(n * sizeof(double))
        objs = <double *>malloc(n * sizeof(double))
        types = <char *>malloc(n)
        if lbs == NULL or ubs == NULL or objs == NULL or types == NULL:
            raise ZelvonError(ZLV.ERROR_OUT_OF_MEMORY, self)
        _fillvalues(li, "lb", 0.0, lbs, n)
        _fillvalues(li, "ub", ZLV.INFINITY, ubs, n)
        _fillvalues(li, "obj", 0.0, objs, n)
        vtype = kwargs.get("vtype", ZLV.CONTINUOUS)
        if isinstance(vtype, str):
            if len(vtype) != 1:
                raise ValueError("vtype must be one character, not %r" % (vtype,))
            c = _vtypebyte(vtype)
            for k in range(n):
                types[k] = c
        else:
            values = li.listify("vtype", ZLV.CONTINUOUS)
            if len(values) != n:
                raise ValueError("'vtype' has %d entries for %d variables" % (len(values), n))
            for k in range(n):
                types[k] = _vtypebyte(values[k])
        rc = ZLVaddvars(_mp(self), n, 0, NULL, NULL, NULL, objs, lbs, ubs, types,
                       <const char **>names)
    finally:
        free(lbs)
        free(ubs)
        free(objs)
        free(types)
        free(names)
        free(buf)
    if rc != 0:
        raise _library_failure(self, rc)
    newvars = _newvars(self, n)
    if namelist is not None:
        for var, nm in zip(newvars, namelist):
            if nm:
                var._namehint = nm
    result = tupledict(zip(keys, newvars))
    self._internal_vars.extend(newvars)
    result.setord(keys)
    return result


cdef object _fillvalues(li, str option, default, double *out, int n):
    value = li.kwargs.get(option, default)
    if isinstance(value, float):
        d = value
        for k in range(n):
            out[k] = d
        return
    values = li.listify(option, default)
    if len(values) != n:
        raise ValueError("'%s' has %d entries for %d variables" % (option, len(values), n))
    for k in range(n):
        out[k] = float(values[k])


def _M__addConstr(self, expr, sense, lower, upper, name):
    cdef int n = 0
    cdef int q = 0
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int *qrow = NULL
    cdef int *qcol = NULL
    cdef double *qval = NULL
    cdef int rc
    cdef char csense
    cdef LinExpr le
    cdef QuadExpr qe
    self._setup()
    cmodel = self._cmodel
    if _isscalar(expr) or isinstance(expr, Var):
        expr = LinExpr(expr)
    if isinstance(expr, LinExpr):
        le = <LinExpr>expr
        le._flatten()
        csense = _sensebyte(sense)
        upper = upper - le._constant
        if lower > -ZLV.INFINITY:
            lower = lower - le._constant
        n = len(le._vars)
        try:
            ind = <int *>malloc(max(n, 1) * sizeof(int))
            val = <double *>malloc(max(n, 1) * sizeof(double))
            if ind == NULL or val == NULL:
                raise MemoryError()
            for i in range(n):
                ind[i] = _varindex(le._vars[i], cmodel)
                val[i] = le._coeffs[i]
            if ZLVclean2checknan(&n, ind, val) != 0:
                raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                                  "Linear coefficients include NaN values")
            bname = _stringtobytes(name)
            if lower <= -ZLV.INFINITY:
                rc = ZLVaddconstr(_mp(self), n, ind, val, csense, upper, bname)
            else:
                rc = ZLVaddrangeconstr(_mp(self), n, ind, val, lower, upper, bname)
        finally:
            free(ind)
            free(val)
        if rc != 0:
            raise _library_failure(self, rc)
        return _newconstr(self)
    if isinstance(expr, QuadExpr):
        qe = <QuadExpr>expr
        if lower > -ZLV.INFINITY:
            # The library takes one sense and one side for a quadratic constraint: a range
            # would lose its lower bound.
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Quadratic constraints cannot be range constraints")
        le = qe.getLinExpr()
        le._flatten()
        n = len(le._vars)
        try:
            ind = <int *>malloc(max(n, 1) * sizeof(int))
            val = <double *>malloc(max(n, 1) * sizeof(double))
            if ind == NULL or val == NULL:
                raise MemoryError()
            for i in range(n):
                ind[i] = _varindex(le._vars[i], cmodel)
                val[i] = le._coeffs[i]
            if ZLVclean2checknan(&n, ind, val) != 0:
                raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                                  "Linear coefficients include NaN values")
            if qe.size() > ZLV.MAXINT:
                raise ZelvonError(ZLV.ERROR_EXCEED_2B_NONZEROS,
                                  "Constraint has more than 2 billion quadratic terms")
            q = qe.size()
            qrow = <int *>malloc(max(q, 1) * sizeof(int))
            qcol = <int *>malloc(max(q, 1) * sizeof(int))
            qval = <double *>malloc(max(q, 1) * sizeof(double))
            if qrow == NULL or qcol == NULL or qval == NULL:
                raise MemoryError()
            for k in range(q):
                qrow[k] = _varindex(qe._vars1[k], cmodel)
                qcol[k] = _varindex(qe._vars2[k], cmodel)
                qval[k] = qe._coeffs[k]
            if ZLVclean3checknan(&q, qrow, qcol, qval) != 0:
                raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                                  "Quadratic coefficients include NaN values")
            rhs = upper - le._constant
            csense = _sensebyte(sense)
            bname = _stringtobytes(name)
            rc = ZLVaddqconstr(_mp(self), n, ind, val, q, qrow, qcol, qval, csense, rhs, bname)
        finally:
            free(ind)
            free(val)
            free(qrow)
            free(qcol)
            free(qval)
        if rc != 0:
            raise _library_failure(self, rc)
        qc = QConstr(cmodel, -1, self)
        self._qconstrs.append(qc)
        return qc
    raise ZelvonError(0, "Invalid argument to Model.addConstr")


cdef object _lconstr_side(object side, list cols, list coeffs, double sign):
    """Appends the terms of one side of addLConstr and returns its constant."""
    cdef LinExpr le
    if type(side) is LinExpr:
        le = <LinExpr>side
        for k in range(le.size()):
            cols.append(le.getVar(k))
            coeffs.append(sign * le.getCoeff(k))
        return le.getConstant()
    if isinstance(side, Var):
        cols.append(side)
        coeffs.append(sign)
        return 0.0
    return None


def _M_addLConstr(self, lhs, sense=None, rhs=None, name=""):
    """
    ROUTINE:
      addLConstr(lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a linear constraint, given as a temporary constraint or as its left side, sense and
      right side.

    ARGUMENTS:
      lhs: A TempConstr, or the left side (a LinExpr, a Var or a number).
      sense (optional): The sense ("<", ">" or "="); with a TempConstr, the name.
      rhs (optional): The right side (a LinExpr, a Var or a number).
      name (optional): The constraint name.

    RETURN VALUE:
      The new Constr.

    EXAMPLE:
      c = model.addLConstr(x + 2 * y, ZLV.LESS_EQUAL, 4, "c0")
    """
    cdef int n
    cdef int *ind = NULL
    cdef double *val = NULL
    cdef int rc
    cdef char csense
    self._setup()
    try:
        cols = []
        coeffs = []
        if isinstance(lhs, TempConstr):
            if rhs is not None:
                raise ZelvonError(0, "Invalid argument to Model.addLConstr")
            csense = _sensebyte(lhs._sense)
            const = _lconstr_side(lhs._lhs, cols, coeffs, 1.0)
            rhsval = -float(lhs._lhs) if const is None else -const
            try:
                rhsval += float(lhs._rhs)
            except Exception:
                const = _lconstr_side(lhs._rhs, cols, coeffs, -1.0)
                if const is None:
                    raise ZelvonError(0, "Invalid argument to Model.addLConstr")
                rhsval += const
            if sense is not None:
                if name != "":
                    raise ZelvonError(0, "Invalid sense or name to Model.addLConstr")
                name = sense
            sense = lhs._sense
        else:
            const = _lconstr_side(lhs, cols, coeffs, 1.0)
            rhsval = -float(lhs) if const is None else -const
            if rhs is not None or sense is not None:
                const = _lconstr_side(rhs, cols, coeffs, -1.0)
                if const is not None:
                    rhsval += const
                else:
                    try:
                        rhsval += float(rhs)
                    except Exception:
                        if sense is not None:
                            raise ZelvonError(0, "Invalid argument to Model.addLConstr")
            if not cols and sense is None:
                if rhs is not None or type(lhs) is not bool:
                    raise ZelvonError(0, "Invalid argument to Model.addLConstr")
                sense = "<"
                rhsval = 0.0 if lhs else -1.0
            csense = _sensebyte(sense)
        n = len(cols)
        cmodel = self._cmodel
        ind = <int *>malloc(max(n, 1) * sizeof(int))
        val = <double *>malloc(max(n, 1) * sizeof(double))
        if ind == NULL or val == NULL:
            raise MemoryError()
        for k in range(n):
            ind[k] = _varindex(cols[k], cmodel)
            val[k] = coeffs[k]
        bname = _stringtobytes(name)
        if n > 0 and ZLVclean2checknan(&n, ind, val) != 0:
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Linear coefficients include NaN values")
        rc = ZLVaddconstr(_mp(self), n, ind, val, csense, rhsval, bname)
        if rc != 0:
            raise _library_failure(self, rc)
    except Exception:
        raise ZelvonError(0, "Invalid argument to Model.addLConstr")
    finally:
        free(ind)
        free(val)
    return _newconstr(self)


def _M__addNDConstr(self, ndle, sense, name):
    import numpy as np
    if ndle._is_compact and ndle._extract_Axb()[0] is None:
        ndle = ndle._to_full()
    shape = ndle.shape
    if isinstance(name, np.ndarray):
        if name.shape != shape:
            raise ValueError("Mismatch between name array shape " + str(name.shape) +
                             " and constraint shape " + str(shape))
        name = name.astype("O")
    elif not name:
        name = None
    elif _isstr(name):
        name = _nd_indexed_names(str(name), shape)
    else:
        name = np.array(name, dtype="O")
        if name.shape != shape:
            raise ValueError("Mismatch between name array shape " + str(name.shape) +
                             " and constraint shape " + str(shape))
    if ndle._is_compact:
        A, x, b = ndle._extract_Axb()
        if A is None or x is None:
            raise ValueError("Compact expression without matrix or variables")
        if name is None:
            names = ""
        elif isinstance(name, np.ndarray):
            names = name.squeeze().tolist()
            if not isinstance(names, list):
                names = [names]
        else:
            names = name
        mc = self.addMConstr(A, x, sense, -b.reshape(-1), names)
        out = mc._constrarr.reshape(ndle._const.shape)
        return MConstr(out)
    if name is None:
        namearr = np.array("", dtype="O")
    elif isinstance(name, list):
        namearr = np.array(name, dtype="O").reshape(shape)
    else:
        namearr = name
    out = np.empty(shape, dtype="O")
    with np.nditer([ndle._learr, namearr, out],
                   flags=["refs_ok", "external_loop", "reduce_ok", "buffered", "zerosize_ok"],
                   op_flags=[["readwrite"], ["readwrite"], ["writeonly"]]) as it:
        for lechunk, namechunk, outchunk in it:
            for i in range(lechunk.shape[0]):
                outchunk[i] = self.addLConstr(lechunk[i], sense=sense, rhs=0.0,
                                              name=namechunk[i])
    return MConstr(out)


def _M__addNDQConstr(self, ndqe, sense, name):
    import numpy as np
    shape = ndqe.shape
    if ndqe.size == 0:
        return MQConstr(np.empty(shape, dtype="O"))
    namelist = _nd_indexed_names(str(name), shape) if name else None
    if not ndqe._is_compact:
        ndqe._ndle._convert_to_full()
        if name:
            namearr = np.array(namelist, dtype="O").reshape(shape)
        else:
            namearr = np.array("", dtype="O")
        out = np.empty(shape, dtype="O")
        with np.nditer([ndqe._qearr, ndqe._ndle._learr, namearr, out],
                       flags=["refs_ok", "external_loop", "reduce_ok", "buffered",
                              "zerosize_ok"],
                       op_flags=[["readwrite"], ["readwrite"], ["readwrite"],
                                 ["writeonly"]]) as it:
            for qechunk, lechunk, namechunk, outchunk in it:
                for i in range(lechunk.shape[0]):
                    outchunk[i] = self._addConstr(qechunk[i] + lechunk[i], sense,
                                                  -ZLV.INFINITY, 0.0, namechunk[i])
        return MQConstr(out)
    xL, Q, xR = ndqe._extract_xQy()
    lin = ndqe._ndle
    if lin.shape not in ((), (1,), (1, 1)):
        raise ValueError("Compact quadratic expression with a linear part of shape " +
                         str(lin.shape))
    if lin._is_compact:
        A, x, b = lin._extract_Axb()
        b = b.item()
        c = A.toarray().reshape(-1) if A is not None else None
    else:
        le = lin._learr.item()
        if le is not None and not isinstance(le, LinExpr):
            raise TypeError("linear part is not a linear expression")
        le._normalize()
        c = np.array(le._coeffs, dtype=np.float64)
        x = MVar(np.array(le._vars, dtype="O"))
        b = le._constant
    rhs = float(-b)
    if name:
        qc = self.addMQConstr(Q, c, sense, rhs, xL, xR, x, namelist[0])
    else:
        qc = self.addMQConstr(Q, c, sense, rhs, xL, xR, x)
    out = np.empty(shape, dtype="O")
    out[...] = qc
    return MQConstr(out)


def _M_addConstr(self, lhs, name=""):
    """
    ROUTINE:
      addConstr(lhs, name="")

    PURPOSE:
      Add a constraint given as a temporary constraint, the result of comparing expressions
      (x + y <= 1, x * x + y * y <= 4, A @ x == b, (b == 1) >> (x <= 3), x + y == [1, 2]).

    ARGUMENTS:
      lhs: The temporary constraint, or True or False.
      name (optional): The name (the name prefix for a matrix constraint).

    RETURN VALUE:
      A Constr for a linear or range constraint, a QConstr for a quadratic one, an MConstr
      or MQConstr for matrix constraints, an NLConstr for a nonlinear one, a GenConstr for
      a general or indicator constraint.

    EXAMPLE:
      c = model.addConstr(x + y <= 1, name="c0")
    """
    if isinstance(lhs, TempConstr):
        left = lhs._lhs
        right = lhs._rhs
        sense = lhs._sense
        if isinstance(left, MLinExpr):
            return self._addNDConstr(left, sense, name)
        if isinstance(left, MQuadExpr):
            return self._addNDQConstr(left, sense, name)
        if isinstance(left, NLExpr) or isinstance(right, NLExpr):
            return self._add_one_nlconstr(left, sense, right, name)
        if isinstance(left, MNLExpr):
            if right != 0.0:
                raise ValueError("matrix nonlinear constraint with a right-hand side")
            return self._add_mnlconstr_zerorhs(left, sense, name)
        if isinstance(left, GenExpr):
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "General expressions can only appear on the right hand side of "
                              "a constraint")
        if isinstance(right, GenExpr):
            if (sense == ZLV.EQUAL and isinstance(left, LinExpr) and left.size() == 1 and
                    left.getConstant() == 0 and isinstance(left.getVar(0), Var) and
                    abs(left.getCoeff(0) - 1.0) < 1e-6):
                return right._addAsConstr(self, left.getVar(0), name=name)
            if isinstance(left, Var) and sense == ZLV.EQUAL:
                return right._addAsConstr(self, left, name=name)
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "General expressions can only be equal to a single var")
        if sense == "I":
            cond = left
            if isinstance(cond._lhs, MLinExpr):
                binvar, binval = _convert_mle_to_predvar_predval(cond._lhs)
            else:
                cl = cond._lhs
                if isinstance(cl, Var):
                    cl = LinExpr(cl)
                binval = cond._rhs - cl.getConstant()
                binvar = None
                if (cl.size() == 1 and isinstance(cl.getVar(0), Var) and
                        abs(cl.getCoeff(0) - 1) < 1e-6):
                    binvar = cl.getVar(0)
            if binvar is not None and cond._sense == ZLV.EQUAL:
                return self.addGenConstrIndicator(binvar, binval, right, name=name)
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Indicator constraints can only be triggered by a single binary "
                              "variable at a given value")
        if sense == ZLV.EQUAL and isinstance(right, (tuple, list)):
            if isinstance(right, tuple):
                raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                                  "Range constraint requires a list [lb,ub]")
            if len(right) != 2:
                raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                                  "Range constraint requires two values")
            for value in right:
                if not isinstance(value, numbers.Real):
                    raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                                      "Range constraint requires numeric values")
            return self.addRange(left, right[0], right[1], name)
        expr = left - right
        return self._addConstr(expr, sense, -ZLV.INFINITY, 0.0, name)
    if type(lhs) is bool:
        expr = LinExpr(0.0 if lhs == True else 1.0)
        return self._addConstr(expr, ZLV.LESS_EQUAL, -ZLV.INFINITY, 0.0, name)
    raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT, "Invalid value for Model.addConstr")


def _M_addQConstr(self, lhs, sense=None, rhs=None, name=""):
    """
    ROUTINE:
      addQConstr(lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a quadratic constraint, given as a temporary constraint or as its left side, sense
      and right side.

    ARGUMENTS:
      lhs: A TempConstr, or the left side.
      sense (optional): The sense; with a TempConstr, the name.
      rhs (optional): The right side.
      name (optional): The constraint name.

    RETURN VALUE:
      The new QConstr (a Constr when the expression is linear).

    EXAMPLE:
      qc = model.addQConstr(x * x + y * y <= 4.0, "disk")
    """
    if isinstance(lhs, TempConstr):
        expr = lhs._lhs - lhs._rhs
        if sense is not None:
            name = sense
        sense = lhs._sense
    elif type(lhs) is bool:
        expr = LinExpr(0.0 if lhs else 1.0)
        sense = ZLV.LESS_EQUAL
    elif lhs is None:
        raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                          "Invalid None value for lhs when calling Model.addQConstr")
    else:
        expr = lhs - rhs
    return self._addConstr(expr, sense, -ZLV.INFINITY, 0.0, name)


def _M_addRange(self, expr, lower, upper, name=""):
    """
    ROUTINE:
      addRange(expr, lower, upper, name="")

    PURPOSE:
      Add a range constraint lower <= expr <= upper.

    ARGUMENTS:
      expr: A linear expression or a variable.
      lower: The lower bound.
      upper: The upper bound.
      name (optional): The constraint name.

    RETURN VALUE:
      The new Constr.

    EXAMPLE:
      r = model.addRange(x + y, 1.0, 2.0, "r0")
    """
    self._setup()
    lo = -1e25 if -1e25 > lower else lower
    up = 1e25 if 1e25 < upper else upper
    con = self._addConstr(expr, ZLV.LESS_EQUAL, lo, up, name)
    # The library brings one range variable into the model for a range row with both bounds
    # inside (-1e20, 1e20), in every update mode; the update appends its object.
    constant = expr.getConstant() if isinstance(expr, LinExpr) else 0.0
    if lo - constant > -1e20 and min(up - constant, ZLV.INFINITY) < 1e20:
        self._newranges += 1
    return con


def _M_addConstrs(self, constrs, name=""):
    """
    addConstrs(generator, name="")

    Add a family of constraints written as a generator expression, such as
    model.addConstrs((x[i] + y[i] <= 1 for i in range(3)), name="c"). Returns a tupledict of
    the new constraints keyed by the values of the generator's loop variables. The name is a
    stem (constraint i is named c[i]), the string "_" (each constraint is named by its key)
    or a dict from keys to names.

      c = model.addConstrs((x[i, j] <= 1 for i in I for j in J), name="c")
    """
    try:
        key = _genexpr_key(constrs)
    except AttributeError:
        raise KeyError("Missing constraint index")
    result = tupledict()
    for constr in constrs:
        k = key()
        if isinstance(name, dict):
            cname = name.get(k, "")
        elif name == "_":
            cname = k
        else:
            cname = _indexname(name, k)
        result[k] = self.addConstr(constr, name=cname)
    return result


def _M_addSOS(self, type, vars, wts=None):
    """
    ROUTINE:
      addSOS(type, vars, wts=None)

    PURPOSE:
      Add an SOS constraint of type 1 or 2.

    ARGUMENTS:
      type: ZLV.SOS_TYPE1 or ZLV.SOS_TYPE2.
      vars: The member variables.
      wts (optional): Their weights (default 1, 2, ...).

    RETURN VALUE:
      The new SOS.

    EXAMPLE:
      s = model.addSOS(ZLV.SOS_TYPE1, [x, y, z], [1, 2, 3])
    """
    cdef int n
    cdef int ctype
    cdef int beg = 0
    cdef int *ind = NULL
    cdef double *wt = NULL
    cdef int rc
    self._setup()
    n = len(vars)
    if wts is not None and len(wts) != n:
        raise ZelvonError(0, "Length of weight list differs from length of variable list")
    try:
        ind = <int *>malloc(max(n, 1) * sizeof(int))
        wt = <double *>malloc(max(n, 1) * sizeof(double))
        if ind == NULL or wt == NULL:
            raise MemoryError()
        ctype = type
        for i in range(n):
            ind[i] = _extract_varlike_cindex(vars[i], model=self)
            wt[i] = i + 1.0 if wts is None else float(wts[i])
        rc = ZLVaddsos(_mp(self), 1, n, &ctype, &beg, ind, wt)
    finally:
        free(ind)
        free(wt)
    if rc != 0:
        raise _library_failure(self, rc)
    sos = SOS(self._cmodel, -1, self)
    self._sos.append(sos)
    return sos
