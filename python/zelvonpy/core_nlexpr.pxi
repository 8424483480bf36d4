# Nonlinear expressions: trees of operator nodes over variables and constants.
#
# A tree node has an opcode and a tuple of children; a CONSTANT node keeps its number and a
# VARIABLE node its Var as the only child. The array form of a tree lists the nodes in
# pre-order as three parallel lists: opcodes, data (the number of a constant, the Var of a
# variable, -1.0 for operators) and parents (the position of the parent, -1 for the root).

_OPNAMES = {2: "+", 3: "-", 4: "*", 5: "/", 12: "**"}
_FUNCNAMES = {6: "-", 7: "square", 8: "sqrt", 9: "sin", 10: "cos", 11: "tan", 13: "exp",
              14: "log", 15: "log2", 16: "log10", 17: "logistic", 18: "tanh", 19: "signpow"}


class _ExprTree:
    """One node of a nonlinear expression tree."""

    __slots__ = ("opcode", "children")

    def __init__(self, opcode, children):
        self.opcode = opcode
        self.children = tuple(children)

    @classmethod
    def _unary(cls, opcode, tree):
        if not isinstance(tree, _ExprTree):
            raise TypeError("expected an expression tree, not %s" % type(tree).__name__)
        return cls(opcode, (tree,))

    @classmethod
    def _from_sqrt(cls, tree):
        return cls._unary(ZLV.OPCODE_SQRT, tree)

    @classmethod
    def _from_sin(cls, tree):
        return cls._unary(ZLV.OPCODE_SIN, tree)

    @classmethod
    def _from_cos(cls, tree):
        return cls._unary(ZLV.OPCODE_COS, tree)

    @classmethod
    def _from_tan(cls, tree):
        return cls._unary(ZLV.OPCODE_TAN, tree)

    @classmethod
    def _from_exp(cls, tree):
        return cls._unary(ZLV.OPCODE_EXP, tree)

    @classmethod
    def _from_log(cls, tree):
        return cls._unary(ZLV.OPCODE_LOG, tree)

    @classmethod
    def _from_log2(cls, tree):
        return cls._unary(ZLV.OPCODE_LOG2, tree)

    @classmethod
    def _from_log10(cls, tree):
        return cls._unary(ZLV.OPCODE_LOG10, tree)

    @classmethod
    def _from_logistic(cls, tree):
        return cls._unary(ZLV.OPCODE_LOGISTIC, tree)

    @classmethod
    def _from_tanh(cls, tree):
        return cls._unary(ZLV.OPCODE_TANH, tree)

    @classmethod
    def _from_square(cls, tree):
        return cls._unary(ZLV.OPCODE_SQUARE, tree)

    @classmethod
    def _from_signpow(cls, tree1, tree2):
        if not isinstance(tree1, _ExprTree) or not isinstance(tree2, _ExprTree):
            raise TypeError("expected expression trees")
        return cls(ZLV.OPCODE_SIGNPOW, (tree1, tree2))

    def _to_array_repr(self):
        opcode = []
        data = []
        parent = []
        stack = [(self, -1)]
        while stack:
            node, par = stack.pop()
            pos = len(opcode)
            opcode.append(node.opcode)
            parent.append(par)
            if node.opcode == ZLV.OPCODE_CONSTANT or node.opcode == ZLV.OPCODE_VARIABLE:
                data.append(node.children[0])
            else:
                data.append(-1.0)
                for child in reversed(node.children):
                    stack.append((child, pos))
        return opcode, data, parent

    def __str__(self):
        op = self.opcode
        if op == ZLV.OPCODE_CONSTANT:
            return repr(float(self.children[0]))
        if op == ZLV.OPCODE_VARIABLE:
            return str(self.children[0])
        if op in _OPNAMES and len(self.children) >= 2:
            return "(" + (" %s " % _OPNAMES[op]).join(str(c) for c in self.children) + ")"
        if op == ZLV.OPCODE_UMINUS:
            return "-" + str(self.children[0])
        return "%s(%s)" % (_FUNCNAMES.get(op, "op%d" % op),
                           ", ".join(str(c) for c in self.children))


class NLExpr:
    """A nonlinear expression, the tree rooted in _root."""

    __array_ufunc__ = None

    def __init__(self, root):
        if not isinstance(root, _ExprTree):
            raise TypeError("NLExpr takes an expression tree, not %s" % type(root).__name__)
        self._root = root

    @classmethod
    def _from_var(cls, var):
        return cls(_ExprTree(ZLV.OPCODE_VARIABLE, (var,)))

    @classmethod
    def _from_constant(cls, value):
        return cls(_ExprTree(ZLV.OPCODE_CONSTANT, (float(value),)))

    @classmethod
    def _lintree(cls, LinExpr le):
        terms = []
        for c, v in zip(le._coeffs, le._vars):
            vnode = _ExprTree(ZLV.OPCODE_VARIABLE, (v,))
            if c == 1.0:
                terms.append(vnode)
            else:
                terms.append(_ExprTree(ZLV.OPCODE_MULTIPLY,
                                       (_ExprTree(ZLV.OPCODE_CONSTANT, (c,)), vnode)))
        if le._constant != 0.0 or not terms:
            terms.append(_ExprTree(ZLV.OPCODE_CONSTANT, (le._constant,)))
        return terms

    @classmethod
    def _from_linexpr(cls, le):
        terms = cls._lintree(le)
        return cls(terms[0] if len(terms) == 1 else _ExprTree(ZLV.OPCODE_PLUS, terms))

    @classmethod
    def _from_quadexpr(cls, QuadExpr qe):
        terms = []
        for c, v1, v2 in zip(qe._coeffs, qe._vars1, qe._vars2):
            factors = []
            if c != 1.0:
                factors.append(_ExprTree(ZLV.OPCODE_CONSTANT, (c,)))
            factors.append(_ExprTree(ZLV.OPCODE_VARIABLE, (v1,)))
            factors.append(_ExprTree(ZLV.OPCODE_VARIABLE, (v2,)))
            terms.append(_ExprTree(ZLV.OPCODE_MULTIPLY, factors))
        lin = qe._linexpr
        if len(lin._vars) or lin._constant != 0.0 or not terms:
            terms.extend(cls._lintree(lin))
        return cls(terms[0] if len(terms) == 1 else _ExprTree(ZLV.OPCODE_PLUS, terms))

    @classmethod
    def _from_expr(cls, x):
        k = _kind(x)
        if k == K_NL:
            return x
        if k == K_VAR:
            return cls._from_var(x)
        if k == K_LIN:
            return cls._from_linexpr(x)
        if k == K_QUAD:
            return cls._from_quadexpr(x)
        if k == K_SCALAR:
            return cls._from_constant(x)
        raise TypeError("Could not convert %s to NLExpr" % (x,))

    @classmethod
    def _coerce_to_exprtree(cls, x):
        return cls._from_expr(x)._root

    @classmethod
    def _from_array_repr(cls, opcode, data, parent):
        n = len(opcode)
        if len(data) != n or len(parent) != n:
            raise ValueError("Expression arrays have inconsistent length")
        if n == 0:
            raise ValueError("Expression arrays are empty")
        children = [[] for _ in range(n)]
        for k in range(1, n):
            p = parent[k]
            if p < 0 or p >= k:
                raise ValueError("unexpected entry in parent[%d]" % k)
            children[p].append(k)
        if parent[0] != -1:
            raise ValueError("unexpected entry in parent[0]")

        def build(k):
            op = opcode[k]
            if op == ZLV.OPCODE_CONSTANT or op == ZLV.OPCODE_VARIABLE:
                if op == ZLV.OPCODE_VARIABLE and not isinstance(data[k], Var):
                    raise ValueError("unexpected entry in data[%d]" % k)
                return _ExprTree(op, (data[k],))
            return _ExprTree(op, [build(c) for c in children[k]])
        return cls(build(0))

    def _to_array_repr(self):
        return self._root._to_array_repr()

    def _binary(self, opcode, other, reflected=False):
        try:
            o = NLExpr._from_expr(other)
        except TypeError:
            return NotImplemented
        a, b = (o._root, self._root) if reflected else (self._root, o._root)
        return NLExpr(_ExprTree(opcode, (a, b)))

    def __add__(self, other):
        return self._binary(ZLV.OPCODE_PLUS, other)

    def __radd__(self, other):
        return self._binary(ZLV.OPCODE_PLUS, other, True)

    def __sub__(self, other):
        return self._binary(ZLV.OPCODE_MINUS, other)

    def __rsub__(self, other):
        return self._binary(ZLV.OPCODE_MINUS, other, True)

    def __mul__(self, other):
        return self._binary(ZLV.OPCODE_MULTIPLY, other)

    def __rmul__(self, other):
        return self._binary(ZLV.OPCODE_MULTIPLY, other, True)

    def __truediv__(self, other):
        return self._binary(ZLV.OPCODE_DIVIDE, other)

    def __rtruediv__(self, other):
        return self._binary(ZLV.OPCODE_DIVIDE, other, True)

    def __pow__(self, other):
        return self._binary(ZLV.OPCODE_POW, other)

    def __rpow__(self, other):
        return self._binary(ZLV.OPCODE_POW, other, True)

    def __neg__(self):
        return NLExpr(_ExprTree(ZLV.OPCODE_UMINUS, (self._root,)))

    def __pos__(self):
        return self

    def __le__(self, other):
        return TempConstr(self, ZLV.LESS_EQUAL, other)

    def __ge__(self, other):
        return TempConstr(self, ZLV.GREATER_EQUAL, other)

    def __eq__(self, other):
        return TempConstr(self, ZLV.EQUAL, other)

    __hash__ = object.__hash__

    def __str__(self):
        return str(self._root)

    def __repr__(self):
        return "<zelvonpy.NLExpr: %s>" % self._root
