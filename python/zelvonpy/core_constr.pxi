# Temporary constraints, columns and general expressions.

_SENSE_TEXT = {"<": "<=", ">": ">=", "=": "=="}


class TempConstr:
    """A constraint not yet added to a model: the result of comparing expressions, such as
    x + y <= 1, handed to Model.addConstr. (b == 1) >> (x + y <= 2) makes an indicator."""

    __array_ufunc__ = None

    def __init__(self, lhs, sense, rhs):
        self._lhs = lhs
        self._sense = sense
        self._rhs = rhs

    def __rshift__(self, other):
        if not isinstance(other, TempConstr):
            return NotImplemented
        return TempConstr(self, "I", other)

    def __str__(self):
        if self._sense == "I":
            return "%s >> %s" % (self._lhs, self._rhs)
        return "%s %s %s" % (self._lhs, _SENSE_TEXT.get(self._sense, self._sense), self._rhs)

    def __repr__(self):
        return "<zelvonpy.TempConstr: %s>" % self.__str__()


class Column:
    """The coefficients of one variable in existing linear constraints, for Model.addVar.

    Column() is empty; Column(coeff, constr) holds one term; Column(coeffs, constrs) the terms
    of two lists of equal length."""

    def __init__(self, coeffs=None, constrs=None):
        self._coeffs = []
        self._constrs = []
        if coeffs is not None or constrs is not None:
            self.addTerms(coeffs, constrs)

    def addTerms(self, coeffs, constrs):
        if isinstance(constrs, Constr):
            self._coeffs.append(float(coeffs))
            self._constrs.append(constrs)
            return
        if len(coeffs) != len(constrs):
            raise ZelvonError(ZLV.ERROR_INVALID_ARGUMENT,
                              "Coefficient and constraint lists have different lengths")
        for c, con in zip(coeffs, constrs):
            if not isinstance(con, Constr):
                raise TypeError("%s is not a constraint" % (con,))
            self._coeffs.append(float(c))
            self._constrs.append(con)

    def size(self):
        return len(self._constrs)

    def getCoeff(self, i):
        return self._coeffs[i]

    def getConstr(self, i):
        return self._constrs[i]

    def remove(self, item):
        if isinstance(item, Constr):
            keep = [k for k in range(len(self._constrs)) if self._constrs[k] is not item]
            self._coeffs = [self._coeffs[k] for k in keep]
            self._constrs = [self._constrs[k] for k in keep]
        else:
            del self._coeffs[item]
            del self._constrs[item]

    def clear(self):
        self._coeffs = []
        self._constrs = []

    def copy(self):
        return Column(list(self._coeffs), list(self._constrs))

    def _normalize(self):
        """Merges the entries of equal constraints and drops zero coefficients."""
        pos = {}
        coeffs = []
        constrs = []
        for c, con in zip(self._coeffs, self._constrs):
            p = pos.get(id(con))
            if p is None:
                pos[id(con)] = len(constrs)
                coeffs.append(c)
                constrs.append(con)
            else:
                coeffs[p] += c
        keep = [k for k in range(len(constrs)) if coeffs[k] != 0.0]
        self._coeffs = [coeffs[k] for k in keep]
        self._constrs = [constrs[k] for k in keep]

    def __str__(self):
        return "<zelvonpy.Column: %s>" % ", ".join(
            "%s %s" % (repr(c), con) for c, con in zip(self._coeffs, self._constrs))

    __repr__ = __str__


class GenExpr:
    """A general expression (max, min, abs, and, or, norm) for the right-hand side of an
    equality with a single variable; general constraints are not supported yet."""

    def _addAsConstr(self, model, resvar, name=""):
        raise ZelvonError(ZLV.ERROR_NOT_SUPPORTED, "Unsupported operation")
