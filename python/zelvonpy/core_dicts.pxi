# tupledict and tuplelist: containers keyed by tuples, with wildcard selection.


cdef bint _keymatch(object key, tuple pattern):
    if type(key) is tuple:
        if len(pattern) != len(<tuple>key):
            return False
        for k, p in zip(<tuple>key, pattern):
            if not (p == "*" or p == k):
                return False
        return True
    return len(pattern) == 1 and (pattern[0] == "*" or pattern[0] == key)


cdef tuple _pattern(tuple args):
    # select(("a", "*")) means the same as select("a", "*").
    if len(args) == 1 and type(args[0]) is tuple:
        return <tuple>args[0]
    return args


class tupledict(dict):
    """A dict whose keys are tuples (or single values), with selection by pattern:
    d.select(1, "*") lists the values whose key starts with 1; d.sum(...) sums them."""

    def select(self, *args):
        """The values whose keys match the pattern ("*" matches anything); all without one."""
        if not args:
            return list(self.values())
        pat = _pattern(args)
        return [v for k, v in self.items() if _keymatch(k, pat)]

    def sum(self, *args):
        """The sum of the values that select(*args) lists, as an expression."""
        total = LinExpr()
        for v in self.select(*args):
            total += v
        return total

    def prod(self, coeff, *args):
        """The sum of coeff[k] * self[k] over the keys k of coeff that match the pattern."""
        total = LinExpr()
        pat = _pattern(args) if args else None
        for k, c in coeff.items():
            if k in self and (pat is None or _keymatch(k, pat)):
                total += c * self[k]
        return total

    def setord(self, keys):
        """Keeps the items in the order of keys (the keys of this dict)."""
        items = [(k, dict.__getitem__(self, k)) for k in keys if k in self]
        if len(items) == len(self):
            dict.clear(self)
            dict.update(self, items)

    def copy(self):
        return tupledict(self)

    def __repr__(self):
        return "{%s}" % ", ".join("%r: %r" % item for item in self.items())


class tuplelist(list):
    """A list of tuples with selection by pattern: tl.select(1, "*")."""

    def select(self, *args):
        if not args:
            return tuplelist(self)
        pat = _pattern(args)
        return tuplelist(k for k in self if _keymatch(k, pat))

    def __repr__(self):
        return "<zelvonpy.tuplelist (%d tuples)>\n%s" % (len(self), list.__repr__(self))
