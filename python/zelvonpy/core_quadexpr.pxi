# Quadratic expressions: a linear part plus coefficient-times-variable-times-variable terms.


cdef class QuadExpr:
    """A quadratic expression.

    QuadExpr() is empty; QuadExpr(e) copies a quadratic expression or starts from a number,
    a variable or a linear expression as its linear part.
    """

    __array_ufunc__ = None

    def __init__(self, expr=None):
        self._linexpr = _newlin()
        self._coeffs = []
        self._vars1 = []
        self._vars2 = []
        if expr is not None:
            self.add(expr)

    # Queries

    def size(self):
        """The number of quadratic terms."""
        return len(self._coeffs)

    def getLinExpr(self):
        """The linear part with the constant, as a new LinExpr."""
        return _tolin(self._linexpr, K_LIN)

    def getConstant(self):
        return self._linexpr._constant

    def getCoeff(self, i):
        return self._coeffs[i]

    def getVar1(self, i):
        return self._vars1[i]

    def getVar2(self, i):
        return self._vars2[i]

    def quadTerms(self):
        """The quadratic terms as (coefficient, first variable, second variable) triples."""
        return list(zip(self._coeffs, self._vars1, self._vars2))

    def getValue(self):
        total = self._linexpr.getValue()
        for c, v1, v2 in zip(self._coeffs, self._vars1, self._vars2):
            total += c * v1.X * v2.X
        return total

    # Changes in place

    def addTerms(self, coeffs, vars, vars2=None):
        """Appends quadratic terms: coefficient(s) with two variables (or lists of them); with
        vars2 None, linear terms."""
        if vars2 is None:
            self._linexpr.addTerms(coeffs, vars)
            return
        if isinstance(vars, Var):
            if not isinstance(vars2, Var):
                raise TypeError("%s is not a variable" % (vars2,))
            self._coeffs.append(float(coeffs))
            self._vars1.append(vars)
            self._vars2.append(vars2)
            return
        if len(coeffs) != len(vars) or len(vars) != len(vars2):
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Coefficient and variable lists have different lengths")
        for c, v1, v2 in zip(coeffs, vars, vars2):
            if not isinstance(v1, Var) or not isinstance(v2, Var):
                raise TypeError("%s is not a variable" % (v1 if not isinstance(v1, Var) else v2,))
            self._coeffs.append(float(c))
            self._vars1.append(v1)
            self._vars2.append(v2)

    def addConstant(self, c):
        self._linexpr._constant += float(c)

    def add(self, expr, mult=1.0):
        """Adds mult times a number, a variable, a linear or a quadratic expression."""
        cdef QuadExpr q
        cdef double m = float(mult)
        k = _kind(expr)
        if k == K_QUAD:
            q = <QuadExpr>expr
            _linaddin(self._linexpr, q._linexpr, K_LIN, m)
            if m == 1.0:
                self._coeffs.extend(q._coeffs)
            else:
                self._coeffs.extend([m * c for c in q._coeffs])
            self._vars1.extend(q._vars1)
            self._vars2.extend(q._vars2)
        elif k == K_SCALAR or k == K_VAR or k == K_LIN:
            _linaddin(self._linexpr, expr, k, m)
        else:
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Only numbers, variables, linear and quadratic expressions can be "
                              "added to a QuadExpr")

    def remove(self, item):
        """Removes quadratic term number item, or every term (linear or quadratic) of the
        variable item."""
        if isinstance(item, Var):
            keep = [k for k in range(len(self._coeffs))
                    if self._vars1[k] is not item and self._vars2[k] is not item]
            self._coeffs = [self._coeffs[k] for k in keep]
            self._vars1 = [self._vars1[k] for k in keep]
            self._vars2 = [self._vars2[k] for k in keep]
            self._linexpr.remove(item)
        else:
            del self._coeffs[item]
            del self._vars1[item]
            del self._vars2[item]

    def clear(self):
        self._linexpr.clear()
        self._coeffs = []
        self._vars1 = []
        self._vars2 = []

    def copy(self):
        return QuadExpr(self)

    def _flatten(self):
        return None

    def _normalize(self):
        """Merges equal variable pairs (x*y and y*x are one pair) and drops zero terms, in the
        order of first appearance; the linear part is normalised too."""
        cdef dict pos = {}
        cdef list coeffs = []
        cdef list v1s = []
        cdef list v2s = []
        self._linexpr._normalize()
        for c, v1, v2 in zip(self._coeffs, self._vars1, self._vars2):
            a, b = id(v1), id(v2)
            k = (a, b) if a <= b else (b, a)
            p = pos.get(k)
            if p is None:
                pos[k] = len(coeffs)
                coeffs.append(c)
                v1s.append(v1)
                v2s.append(v2)
            else:
                coeffs[p] += c
        keep = [k for k in range(len(coeffs)) if coeffs[k] != 0.0]
        self._coeffs = [coeffs[k] for k in keep]
        self._vars1 = [v1s[k] for k in keep]
        self._vars2 = [v2s[k] for k in keep]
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
        if k == K_SCALAR or k == K_VAR or k == K_LIN or k == K_QUAD:
            self.add(other)
            return self
        return _expr_add(self, other)

    def __isub__(self, other):
        k = _kind(other)
        if k == K_SCALAR or k == K_VAR or k == K_LIN or k == K_QUAD:
            self.add(other, -1.0)
            return self
        return _expr_sub(self, other)

    def __imul__(self, other):
        if _kind(other) == K_SCALAR:
            c = float(other)
            self._coeffs = [c * a for a in self._coeffs]
            self._linexpr *= c
            return self
        return _expr_mul(self, other)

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
        lin = self._linexpr
        names = [str(v) for v in lin._vars]
        text = _terms_text(lin._coeffs, names, True)
        qnames = []
        for v1, v2 in zip(self._vars1, self._vars2):
            qnames.append(str(v1) + " ^ 2" if v1 is v2 else str(v1) + " * " + str(v2))
        if qnames:
            qtext = _terms_text(self._coeffs, qnames, True)
            text = (text + " + " if text else "") + "[ " + qtext + " ]"
        empty = len(names) == 0 and len(qnames) == 0
        return text + _constant_text(lin._constant, empty)

    def __repr__(self):
        return "<zelvonpy.QuadExpr: %s>" % self.__str__()
