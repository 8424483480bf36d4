import warnings

from zelvonpy._core import Var, LinExpr, QuadExpr, NLExpr, _ExprTree, tupledict, tuplelist
from zelvonpy._matrixapi import MVar, MLinExpr, MQuadExpr, MNLExpr


def quicksum(list):
    """
  ROUTINE:
    quicksum(list)

  PURPOSE:
    A quicker version of the Python built-in 'sum' function for building
    Zelvon expressions.

  ARGUMENTS:
    list: A list of terms.

  RETURN VALUE:
    An expression that represents the sum of the input arguments.

  EXAMPLE:
    expr = quicksum([x, y, z])
    expr = quicksum([1.0, 2*y, 3*z*z])
  """
    if isinstance(list, tupledict):
        warnings.warn("Calling quicksum on a tupledict is deprecated, use .sum() instead.",
                      DeprecationWarning)
        return quicksum(list.values())
    if isinstance(list, MVar) or isinstance(list, MLinExpr) or isinstance(list, MQuadExpr):
        return list.sum(axis=0)
    expr = LinExpr()
    for item in list:
        expr += item
    return expr


def multidict(data):
    """
  ROUTINE:
    multidict(data)
  PURPOSE:
    Split a single dictionary into multiple dictionaries.
  ARGUMENTS:
    data: A dictionary that maps each key to a list of 'n' values.
  RETURN VALUE:
    A list of the shared keys, followed by individual tupledicts.
  EXAMPLE:
    (keys, dict1, dict2) = multidict( {
             'key1': [1, 2],
             'key2': [1, 3],
             'key3': [1, 4] } )
  """
    d = tupledict(data)
    keys = d.keys()
    result = [tuplelist(keys)]
    try:
        split = []
        for values in zip(*d.values()):
            split.append(tupledict(zip(keys, values)))
        result += split
    except TypeError:
        result.append(d)
    return result


def _apply_nlfunc(arg, nl_func):
    if (isinstance(arg, MVar) or isinstance(arg, MLinExpr) or isinstance(arg, MQuadExpr) or
            isinstance(arg, MNLExpr)):
        import numpy
        tree_array = MNLExpr._coerce_to_exprtree_array(arg)
        map_nl_func = numpy.vectorize(lambda x: NLExpr(nl_func(x)))
        return MNLExpr(map_nl_func(tree_array))
    root = NLExpr._coerce_to_exprtree(arg)
    return NLExpr(nl_func(root))


def _doc(name, purpose):
    return """
    ROUTINE:
      %s(expr)

    PURPOSE:
      %s

    ARGUMENTS:
      expr: A zelvonpy modeling object or numeric value.

    RETURN VALUE:
      If the argument is a term-based modeling object or numeric value,
      returns an NLExpr. If the argument is a matrix-friendly modeling
      object, returns an MNLExpr.

    EXAMPLE:
      x = model.addVar()
      nlexpr = nlfunc.%s(x)
    """ % (name, purpose, name)


def sqrt(expr):
    return _apply_nlfunc(expr, _ExprTree._from_sqrt)


def sin(expr):
    return _apply_nlfunc(expr, _ExprTree._from_sin)


def cos(expr):
    return _apply_nlfunc(expr, _ExprTree._from_cos)


def tan(expr):
    return _apply_nlfunc(expr, _ExprTree._from_tan)


def exp(expr):
    return _apply_nlfunc(expr, _ExprTree._from_exp)


def log(expr):
    return _apply_nlfunc(expr, _ExprTree._from_log)


def log2(expr):
    return _apply_nlfunc(expr, _ExprTree._from_log2)


def log10(expr):
    return _apply_nlfunc(expr, _ExprTree._from_log10)


def logistic(expr):
    return _apply_nlfunc(expr, _ExprTree._from_logistic)


def tanh(expr):
    return _apply_nlfunc(expr, _ExprTree._from_tanh)


def square(expr):
    return _apply_nlfunc(expr, _ExprTree._from_square)


def signpow(base, exponent):
    """
    ROUTINE:
      signpow(base, exponent)

    PURPOSE:
      Return an expression representing the signed power function of the
      arguments. The signed power function is defined as

        signpow(x, a) = sign(x) * abs(x) ** a

    ARGUMENTS:
      base: A zelvonpy modeling object or numeric value.
      exponent: A scalar numeric value >= 1

    RETURN VALUE:
      If the argument ``base`` is a term-based modeling object or numeric value, returns
      an NLExpr. If the argument ``base`` is a matrix-friendly modeling object, returns an
      MNLExpr.

    EXAMPLE:
      x = model.addVar()
      nlexpr = nlfunc.signpow(x, 2.0)
    """
    if (isinstance(base, MVar) or isinstance(base, MLinExpr) or isinstance(base, MQuadExpr) or
            isinstance(base, MNLExpr)):
        import numpy
        tree1_array = MNLExpr._coerce_to_exprtree_array(base)
        tree2 = NLExpr._coerce_to_exprtree(exponent)
        map_nl_func = numpy.vectorize(lambda tree1: NLExpr(_ExprTree._from_signpow(tree1,
                                                                                   tree2)))
        return MNLExpr(map_nl_func(tree1_array))
    tree1 = NLExpr._coerce_to_exprtree(base)
    tree2 = NLExpr._coerce_to_exprtree(exponent)
    root = _ExprTree._from_signpow(tree1, tree2)
    return NLExpr(root)


sqrt.__doc__ = _doc("sqrt", "Return an expression representing the square root of the argument.")
sin.__doc__ = _doc("sin", "Return an expression representing the sine of the argument.")
cos.__doc__ = _doc("cos", "Return an expression representing the cosine of the argument.")
tan.__doc__ = _doc("tan", "Return an expression representing the tangent function of the\n"
                   "      argument.")
exp.__doc__ = _doc("exp", "Return an expression representing e raised to the power of the\n"
                   "      argument.")
log.__doc__ = _doc("log", "Return an expression representing the natural logorithm of the\n"
                   "      argument.")
log2.__doc__ = _doc("log2", "Return an expression representing the base 2 logorithm of the\n"
                    "      argument.")
log10.__doc__ = _doc("log10", "Return an expression representing the base 10 logorithm of the\n"
                     "      argument.")
logistic.__doc__ = _doc("logistic", "Return an expression representing the logistic function "
                        "of the\n      argument.")
tanh.__doc__ = _doc("tanh", "Return an expression representing the hyperbolic tangent "
                    "function\n      of the argument.")
square.__doc__ = _doc("square", "Return an expression representing the square of the "
                      "argument.")
del _doc
