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


# The kinds of general expression, by the Model method that adds each one.
_GENEXPR_ADDERS = {"MAX": "addGenConstrMax", "MIN": "addGenConstrMin",
                   "ABS": "addGenConstrAbs", "AND": "addGenConstrAnd",
                   "OR": "addGenConstrOr", "NORM": "addGenConstrNorm"}


def _genexpr_operands(args):
    """The operand list of max_, min_, and_ and or_: variables and numbers given one by one or
    in lists, tuples, tupledicts and variable arrays, flattened one level in order. Anything
    else stays an element of its own; the adding method refuses it."""
    from zelvonpy._matrixapi import MVar
    out = []
    for arg in args:
        if isinstance(arg, Var) or _isscalar(arg) or _isstr(arg):
            out.append(arg)
        elif isinstance(arg, MVar):
            out.extend(arg._vararr.flat)
        elif isinstance(arg, tupledict):
            out.extend(arg.values())
        elif isinstance(arg, (list, tuple, tuplelist)):
            out.extend(arg)
        else:
            out.append(arg)
    return out


class GenExpr:
    """A general expression: the maximum, minimum, absolute value, logical and, logical or or
    norm of variables, made by max_, min_, abs_, and_, or_ and norm. It stands only on the
    right side of an equality with one variable, and Model.addConstr adds that equality as a
    general constraint: model.addConstr(z == max_(x, y, 3)) is
    model.addGenConstrMax(z, [x, y, 3])."""

    __array_ufunc__ = None

    def __init__(self, kind, operands, constant=None, which=None):
        if kind not in _GENEXPR_ADDERS:
            raise ValueError("Unknown general expression kind %r" % (kind,))
        self._kind = kind
        self._operands = operands
        self._constant = constant
        self._which = which

    def _addAsConstr(self, model, resvar, name=""):
        """Adds the general constraint resvar = this expression to model; returns the new
        GenConstr."""
        add = getattr(model, _GENEXPR_ADDERS[self._kind])
        if self._kind == "MAX" or self._kind == "MIN":
            return add(resvar, self._operands, self._constant, name=name)
        if self._kind == "ABS":
            return add(resvar, self._operands, name=name)
        if self._kind == "NORM":
            return add(resvar, self._operands, self._which, name=name)
        return add(resvar, self._operands, name=name)

    # Comparisons keep the expression as it stands; Model.addConstr accepts only
    # var == expression and refuses an expression on the left side.
    def __eq__(self, other):
        return TempConstr(self, ZLV.EQUAL, other)

    def __le__(self, other):
        return TempConstr(self, ZLV.LESS_EQUAL, other)

    def __ge__(self, other):
        return TempConstr(self, ZLV.GREATER_EQUAL, other)

    __hash__ = object.__hash__

    def __str__(self):
        if self._kind == "ABS":
            return "abs_(%s)" % (self._operands,)
        if self._kind == "NORM":
            ops = self._operands
            text = ", ".join(str(v) for v in ops) if isinstance(ops, (list, tuple)) else str(ops)
            return "norm([%s], %s)" % (text, self._which)
        text = ", ".join(str(v) for v in self._operands)
        if self._constant is not None:
            text += ", constant=%s" % (self._constant,)
        return "%s_(%s)" % (self._kind.lower(), text)

    def __repr__(self):
        return "<zelvonpy.GenExpr: %s>" % self.__str__()


def max_(*args, constant=None):
    """
    ROUTINE:
      max_(*args, constant=None)

    PURPOSE:
      The maximum of variables and constants, as a general expression for
      Model.addConstr(z == max_(...)), which adds a general constraint of type MAX.

    ARGUMENTS:
      args: Variables and numbers, one by one or in lists, tuples, tupledicts or MVars.
      constant (optional): A further constant operand.

    RETURN VALUE:
      A GenExpr.

    EXAMPLE:
      model.addConstr(z == max_(x, y, 3))
    """
    return GenExpr("MAX", _genexpr_operands(args), constant=constant)


def min_(*args, constant=None):
    """
    ROUTINE:
      min_(*args, constant=None)

    PURPOSE:
      The minimum of variables and constants, as a general expression for
      Model.addConstr(z == min_(...)), which adds a general constraint of type MIN.

    ARGUMENTS:
      args: Variables and numbers, one by one or in lists, tuples, tupledicts or MVars.
      constant (optional): A further constant operand.

    RETURN VALUE:
      A GenExpr.

    EXAMPLE:
      model.addConstr(z == min_([x, y], constant=2))
    """
    return GenExpr("MIN", _genexpr_operands(args), constant=constant)


def abs_(argvar):
    """
    ROUTINE:
      abs_(argvar)

    PURPOSE:
      The absolute value of a variable, as a general expression for
      Model.addConstr(z == abs_(x)), which adds a general constraint of type ABS.

    ARGUMENTS:
      argvar: The variable.

    RETURN VALUE:
      A GenExpr.

    EXAMPLE:
      model.addConstr(z == abs_(x))
    """
    return GenExpr("ABS", argvar)


def and_(*args):
    """
    ROUTINE:
      and_(*args)

    PURPOSE:
      The logical and of binary variables, as a general expression for
      Model.addConstr(z == and_(...)), which adds a general constraint of type AND.

    ARGUMENTS:
      args: Binary variables, one by one or in lists, tuples, tupledicts or MVars.

    RETURN VALUE:
      A GenExpr.

    EXAMPLE:
      model.addConstr(z == and_(b1, b2, b3))
    """
    return GenExpr("AND", _genexpr_operands(args))


def or_(*args):
    """
    ROUTINE:
      or_(*args)

    PURPOSE:
      The logical or of binary variables, as a general expression for
      Model.addConstr(z == or_(...)), which adds a general constraint of type OR.

    ARGUMENTS:
      args: Binary variables, one by one or in lists, tuples, tupledicts or MVars.

    RETURN VALUE:
      A GenExpr.

    EXAMPLE:
      model.addConstr(z == or_(b1, b2))
    """
    return GenExpr("OR", _genexpr_operands(args))


def norm(vars, which):
    """
    ROUTINE:
      norm(vars, which)

    PURPOSE:
      The norm of a vector of variables, as a general expression for
      Model.addConstr(z == norm(...)), which adds a general constraint of type NORM.

    ARGUMENTS:
      vars: The variables: a list, tuple, tupledict or one-dimensional MVar.
      which: The norm: 0, 1, 2, or ZLV.INFINITY or more for the infinity norm.

    RETURN VALUE:
      A GenExpr.

    EXAMPLE:
      model.addConstr(z == norm([x, y], 2))
    """
    if isinstance(vars, tupledict):
        vars = list(vars.values())
    return GenExpr("NORM", vars, which=which)
