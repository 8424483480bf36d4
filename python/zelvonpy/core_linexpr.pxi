# Linear expressions and the arithmetic shared by variables and expressions.
#
# Expressions hold plain parallel lists (coefficients, variables) and a constant. Arithmetic
# returns new objects; the in-place forms (+=, -=, *=) extend the left expression itself, which
# is what makes quicksum fast. Operand kinds that are not ours (matrix expressions, numpy
# arrays) give NotImplemented, so that their own reflected operators can answer.

cdef enum:
    K_OTHER = -1
    K_SCALAR = 0
    K_VAR = 1
    K_LIN = 2
    K_QUAD = 3
    K_NL = 4


cdef int _kind(object x):
    cdef type t = type(x)
    if t is float or t is int:
        return K_SCALAR
    if isinstance(x, Var):
        return K_VAR
    if isinstance(x, LinExpr):
        return K_LIN
    if isinstance(x, QuadExpr):
        return K_QUAD
    if isinstance(x, NLExpr):
        return K_NL
    if _isscalar(x):
        return K_SCALAR
    return K_OTHER


cdef LinExpr _newlin():
    cdef LinExpr e = LinExpr.__new__(LinExpr)
    e._coeffs = []
    e._vars = []
    e._constant = 0.0
    return e


cdef LinExpr _tolin(object x, int kind):
    """A new LinExpr equal to a scalar, a Var or a LinExpr."""
    cdef LinExpr e = _newlin()
    cdef LinExpr other
    if kind == K_SCALAR:
        e._constant = float(x)
    elif kind == K_VAR:
        e._coeffs.append(1.0)
        e._vars.append(x)
    else:
        other = <LinExpr>x
        e._coeffs.extend(other._coeffs)
        e._vars.extend(other._vars)
        e._constant = other._constant
    return e


cdef void _linaddin(LinExpr e, object x, int kind, double mult):
    """e += mult * x, for a scalar, a Var or a LinExpr."""
    cdef LinExpr other
    if kind == K_SCALAR:
        e._constant += mult * float(x)
    elif kind == K_VAR:
        e._coeffs.append(mult)
        e._vars.append(x)
    else:
        other = <LinExpr>x
        if mult == 1.0:
            e._coeffs.extend(other._coeffs)
        else:
            e._coeffs.extend([mult * c for c in other._coeffs])
        e._vars.extend(other._vars)
        e._constant += mult * other._constant


cdef object _expr_add(object a, object b):
    cdef int ka = _kind(a)
    cdef int kb = _kind(b)
    cdef LinExpr e
    if ka == K_OTHER or kb == K_OTHER:
        return NotImplemented
    if ka == K_NL or kb == K_NL:
        return NLExpr._from_expr(a) + NLExpr._from_expr(b)
    if ka == K_QUAD or kb == K_QUAD:
        q = QuadExpr(a)
        q.add(b)
        return q
    if ka == K_SCALAR and kb == K_SCALAR:
        return a + b
    e = _tolin(a, ka)
    _linaddin(e, b, kb, 1.0)
    return e


cdef object _expr_sub(object a, object b):
    cdef int ka = _kind(a)
    cdef int kb = _kind(b)
    cdef LinExpr e
    if ka == K_OTHER or kb == K_OTHER:
        return NotImplemented
    if ka == K_NL or kb == K_NL:
        return NLExpr._from_expr(a) - NLExpr._from_expr(b)
    if ka == K_QUAD or kb == K_QUAD:
        q = QuadExpr(a)
        q.add(b, -1.0)
        return q
    if ka == K_SCALAR and kb == K_SCALAR:
        return a - b
    e = _tolin(a, ka)
    _linaddin(e, b, kb, -1.0)
    return e


cdef object _expr_mul(object a, object b):
    cdef int ka = _kind(a)
    cdef int kb = _kind(b)
    cdef LinExpr e, la, lb
    cdef double c
    if ka == K_OTHER or kb == K_OTHER:
        return NotImplemented
    if ka == K_SCALAR and kb == K_SCALAR:
        return a * b
    if ka == K_NL or kb == K_NL:
        return NLExpr._from_expr(a) * NLExpr._from_expr(b)
    if ka == K_SCALAR or kb == K_SCALAR:
        c = float(a) if ka == K_SCALAR else float(b)
        x = b if ka == K_SCALAR else a
        if (ka if kb == K_SCALAR else kb) == K_QUAD:
            q = QuadExpr()
            q.add(x, c)
            return q
        e = _newlin()
        _linaddin(e, x, ka if kb == K_SCALAR else kb, c)
        return e
    if ka == K_QUAD or kb == K_QUAD:
        # Above degree two: a nonlinear expression.
        return NLExpr._from_expr(a) * NLExpr._from_expr(b)
    la = _tolin(a, ka)
    lb = _tolin(b, kb)
    return _linprod(la, lb)


cdef object _linprod(LinExpr la, LinExpr lb):
    """The quadratic expression of the product of two linear expressions."""
    cdef QuadExpr q = QuadExpr()
    cdef LinExpr lin = q._linexpr
    cdef Py_ssize_t i, j
    cdef double ca, cb
    cdef Py_ssize_t na = len(la._vars)
    cdef Py_ssize_t nb = len(lb._vars)
    for i in range(na):
        ca = la._coeffs[i]
        for j in range(nb):
            cb = lb._coeffs[j]
            q._coeffs.append(ca * cb)
            q._vars1.append(la._vars[i])
            q._vars2.append(lb._vars[j])
    if lb._constant != 0.0:
        _linaddin(lin, la, K_LIN, lb._constant)
        lin._constant = 0.0
    if la._constant != 0.0:
        for j in range(nb):
            lin._coeffs.append(la._constant * lb._coeffs[j])
            lin._vars.append(lb._vars[j])
    lin._constant = la._constant * lb._constant
    return q


cdef object _expr_div(object a, object b):
    cdef int ka = _kind(a)
    cdef int kb = _kind(b)
    if ka == K_OTHER or kb == K_OTHER:
        return NotImplemented
    if kb == K_SCALAR:
        return _expr_mul(a, 1.0 / float(b))
    return NLExpr._from_expr(a) / NLExpr._from_expr(b)


cdef object _expr_pow(object a, object b):
    cdef int ka = _kind(a)
    if ka == K_OTHER or _kind(b) == K_OTHER:
        return NotImplemented
    if _isscalar(b) and b == 2 and (ka == K_VAR or ka == K_LIN):
        return _expr_mul(a, a)
    if _isscalar(b) and b == 1:
        return _expr_add(a, 0.0)
    if _isscalar(b) and b == 0:
        return LinExpr(1.0)
    return NLExpr._from_expr(a) ** NLExpr._from_expr(b)


cdef object _compare(object lhs, str sense, object rhs):
    cdef int kr = _kind(rhs)
    if isinstance(rhs, GenExpr):
        # z == max_(x, y): the left side becomes an expression, which Model.addConstr takes
        # as the resultant variable when it is that one variable alone.
        if isinstance(lhs, Var):
            lhs = _tolin(lhs, K_VAR)
        return TempConstr(lhs, sense, rhs)
    if kr == K_OTHER and not (sense == ZLV.EQUAL and isinstance(rhs, (list, tuple))):
        return NotImplemented
    return TempConstr(lhs, sense, rhs)


cdef str _fmtcoef(double c):
    return repr(c)


cdef str _terms_text(list coeffs, list names, bint first):
    """The text of terms "c name", joined with + and - signs."""
    parts = []
    cdef double c
    for k in range(len(coeffs)):
        c = coeffs[k]
        name = names[k]
        if first:
            if c == 1.0:
                parts.append(name)
            elif c == -1.0:
                parts.append("-" + name)
            else:
                parts.append(_fmtcoef(c) + " " + name)
            first = False
        else:
            sign = " - " if c < 0 else " + "
            a = -c if c < 0 else c
            parts.append(sign + (name if a == 1.0 else _fmtcoef(a) + " " + name))
    return "".join(parts)


cdef str _constant_text(double constant, bint first):
    if first:
        return _fmtcoef(constant)
    if constant == 0.0:
        return ""
    return (" - " if constant < 0 else " + ") + _fmtcoef(abs(constant))


cdef class LinExpr:
    """A linear expression: a constant plus coefficient-times-variable terms.

    LinExpr() is empty; LinExpr(c) holds the constant c; LinExpr(x) the variable x;
    LinExpr(coeffs, vars) the terms of two lists of equal length; LinExpr([(c, x), ...]) the
    terms of a list of pairs; LinExpr(e) copies the linear expression e.
    """

    __array_ufunc__ = None

    def __init__(self, arg1=0.0, arg2=None):
        self._coeffs = []
        self._vars = []
        self._constant = 0.0
        if arg2 is not None:
            if isinstance(arg1, (list, tuple)) or hasattr(arg1, "__len__"):
                self.addTerms(arg1, arg2)
            else:
                self.addTerms([arg1], [arg2])
            return
        k = _kind(arg1)
        if k == K_SCALAR or k == K_VAR or k == K_LIN:
            _linaddin(self, arg1, k, 1.0)
        elif isinstance(arg1, (list, tuple)):
            for pair in arg1:
                coeff, var = pair
                self.addTerms([coeff], [var])
        else:
            raise TypeError("Unable to build a linear expression from %s" %
                            type(arg1).__name__)

    # Queries

    def size(self):
        """The number of terms."""
        return len(self._vars)

    def getConstant(self):
        return self._constant

    def getCoeff(self, i):
        return self._coeffs[i]

    def getVar(self, i):
        return self._vars[i]

    def getValue(self):
        """The value of the expression at the current solution (the X of its variables)."""
        total = self._constant
        for c, v in zip(self._coeffs, self._vars):
            total += c * v.X
        return total

    # Changes in place

    def addTerms(self, coeffs, vars):
        """Appends terms: a coefficient and a variable, or two sequences of equal length."""
        if isinstance(vars, Var):
            self._coeffs.append(float(coeffs))
            self._vars.append(vars)
            return
        if len(coeffs) != len(vars):
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Coefficient and variable lists have different lengths")
        for c, v in zip(coeffs, vars):
            if not isinstance(v, Var):
                raise TypeError("%s is not a variable" % (v,))
            self._coeffs.append(float(c))
            self._vars.append(v)

    def addConstant(self, c):
        self._constant += float(c)

    def add(self, expr, mult=1.0):
        """Adds mult times a number, a variable or a linear expression."""
        k = _kind(expr)
        if k not in (K_SCALAR, K_VAR, K_LIN):
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Only numbers, variables and linear expressions can be added "
                              "to a LinExpr")
        _linaddin(self, expr, k, float(mult))

    def remove(self, item):
        """Removes term number item, or every term of the variable item."""
        if isinstance(item, Var):
            keep = [k for k in range(len(self._vars)) if self._vars[k] is not item]
            self._coeffs = [self._coeffs[k] for k in keep]
            self._vars = [self._vars[k] for k in keep]
        else:
            del self._coeffs[item]
            del self._vars[item]

    def clear(self):
        self._coeffs = []
        self._vars = []
        self._constant = 0.0

    def copy(self):
        return _tolin(self, K_LIN)

    def _flatten(self):
        """The terms are kept flat, so nothing is left to do."""
        return None

    def _normalize(self):
        """Merges the terms of equal variables and drops terms whose coefficient is zero,
        keeping the order of first appearance."""
        cdef dict pos = {}
        cdef list coeffs = []
        cdef list vars = []
        for c, v in zip(self._coeffs, self._vars):
            k = id(v)
            p = pos.get(k)
            if p is None:
                pos[k] = len(vars)
                coeffs.append(c)
                vars.append(v)
            else:
                coeffs[p] += c
        keep = [k for k in range(len(vars)) if coeffs[k] != 0.0]
        self._coeffs = [coeffs[k] for k in keep]
        self._vars = [vars[k] for k in keep]
        return None

    # Arithmetic

    def __add__(self, other):
        return _expr_add(self, other)

    def __sub__(self, other):
        return _expr_sub(self, other)

    def __mul__(self, other):
        return _expr_mul(self, other)

    def __truediv__(self, other):
        return _expr_div(self, other)

    def __pow__(self, other, modulo):
        return _expr_pow(self, other)

    def __neg__(self):
        return _expr_mul(-1.0, self)

    def __pos__(self):
        return self

    def __iadd__(self, other):
        k = _kind(other)
        if k == K_SCALAR or k == K_VAR or k == K_LIN:
            _linaddin(self, other, k, 1.0)
            return self
        return _expr_add(self, other)

    def __isub__(self, other):
        k = _kind(other)
        if k == K_SCALAR or k == K_VAR or k == K_LIN:
            _linaddin(self, other, k, -1.0)
            return self
        return _expr_sub(self, other)

    def __imul__(self, other):
        if _kind(other) == K_SCALAR:
            c = float(other)
            self._coeffs = [c * a for a in self._coeffs]
            self._constant *= c
            return self
        return _expr_mul(self, other)

    def __itruediv__(self, other):
        if _kind(other) == K_SCALAR:
            c = 1.0 / float(other)
            self._coeffs = [c * a for a in self._coeffs]
            self._constant *= c
            return self
        return _expr_div(self, other)

    def __le__(self, other):
        return _compare(self, ZLV.LESS_EQUAL, other)

    def __ge__(self, other):
        return _compare(self, ZLV.GREATER_EQUAL, other)

    def __eq__(self, other):
        return _compare(self, ZLV.EQUAL, other)

    def __hash__(self):
        return id(self)

    def __reduce__(self):
        raise TypeError("Expressions cannot be pickled")

    def __str__(self):
        names = [str(v) for v in self._vars]
        text = _terms_text(self._coeffs, names, True)
        return text + _constant_text(self._constant, len(names) == 0)

    def __repr__(self):
        return "<zelvonpy.LinExpr: %s>" % self.__str__()
