"""Building models element by element: variables in bulk, constraint families, ranges,
removal and update, and the registry's step with the library after failures."""

import math

import pytest

import zelvonpy as zp
from zelvonpy import ZLV, quicksum, multidict


def test_addvars_keys_and_names(model):
    x = model.addVars(2, 3, name="x")
    assert list(x.keys()) == [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2)]
    y = model.addVars(["a", "b"], [1, 2], lb=1.0, name="y")
    assert list(y.keys()) == [("a", 1), ("a", 2), ("b", 1), ("b", 2)]
    z = model.addVars([(1, 2), (3, 4)], ["a"])
    assert list(z.keys()) == [(1, 2, "a"), (3, 4, "a")]
    w = model.addVars(3, name="w")
    assert list(w.keys()) == [0, 1, 2]
    model.update()
    assert x[1, 2].VarName == "x[1,2]"
    assert y["b", 1].VarName == "y[b,1]" and y["b", 1].LB == 1.0
    assert w[2].VarName == "w[2]"
    assert model.NumVars == 6 + 4 + 2 + 3
    assert model.getVars()[0] is x[0, 0]


def test_addvars_option_forms(model):
    x = model.addVars(3, lb={0: 1.0, 2: 3.0}, ub=[5, 6, 7], vtype=["C", "I", "B"],
                      name=["a", "b", "c"])
    model.update()
    assert [v.LB for v in x.values()] == [1.0, 0.0, 3.0]
    assert [v.UB for v in x.values()] == [5.0, 6.0, 1.0]
    assert [v.VType for v in x.values()] == ["C", "I", "B"]
    assert [v.VarName for v in x.values()] == ["a", "b", "c"]
    y = model.addVars(2, 2, lb=[[0, 1], [2, 3]], name=["s", "t", "s"][:1] * 4)
    model.update()
    assert [v.LB for v in y.values()] == [0.0, 1.0, 2.0, 3.0]
    assert y[1, 0].VarName == "s[1,0]"
    assert len(model.addVars(0)) == 0


def test_addvars_duplicate_and_unhashable_keys_add_nothing(model):
    with pytest.raises(KeyError) as info:
        model.addVars([1, 1])
    assert "Duplicate keys in Model.addVars()" in str(info.value)
    with pytest.raises(TypeError):
        model.addVars([[1], [2]])
    model.update()
    assert model.NumVars == 0 and len(model.getVars()) == 0


@pytest.mark.parametrize("kwargs, error", [
    ({"foo": 1}, TypeError),
    ({"vtype": "CB"}, ValueError),
    ({"name": ["\u0142", "a", "b"]}, OverflowError),
    ({"lb": [0.0, 1.0]}, ValueError),
])
def test_addvars_argument_errors(model, kwargs, error):
    with pytest.raises(error):
        model.addVars(3, **kwargs)
    model.update()
    assert model.NumVars == 0


def test_addvar_and_column(model):
    c = model.addConstr(zp.LinExpr() <= 4, "c")
    model.update()
    x = model.addVar(lb=-1, ub=3, obj=2, vtype="integer", name="x",
                     column=zp.Column([2.0], [c]))
    b = model.addVar(vtype="binary")
    model.update()
    assert (x.LB, x.UB, x.Obj, x.VType, b.VType) == (-1.0, 3.0, 2.0, "I", "B")
    assert model.getCoeff(c, x) == 2.0
    col = model.getCol(x)
    assert col.size() == 1 and col.getConstr(0) is c and col.getCoeff(0) == 2.0
    with pytest.raises(zp.ZelvonError) as info:
        model.addVar(vtype="X")
    assert info.value.errno == 10003


def test_constraint_forms(model):
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    c = model.addConstr(2 * x + y <= 3 + x, "c")
    r = model.addConstr(x + y == [1, 2], "r")
    t = model.addConstr(True)
    f = model.addLConstr(x, "=", y, "f")
    g = model.addLConstr(x + 2 * y >= 3)
    model.update()
    row = model.getRow(c)
    assert [row.getVar(i) for i in range(row.size())] == [x, y]
    assert [row.getCoeff(i) for i in range(row.size())] == [1.0, 1.0]
    assert c.RHS == 3.0 and c.Sense == "<"
    assert t.RHS == 0.0 and f.RHS == 0.0 and g.Sense == ">" and g.RHS == 3.0
    assert str(model.getRow(f)) == "x - y"
    assert model.NumVars == 3 and len(model.getVars()) == 3


@pytest.mark.parametrize("rhs, message", [
    ((1, 2), "Range constraint requires a list [lb,ub]"),
    ([1], "Range constraint requires two values"),
    ([1, "a"], "Range constraint requires numeric values"),
])
def test_range_argument_errors(model, rhs, message):
    x = model.addVar()
    with pytest.raises(zp.ZelvonError) as info:
        model.addConstr(x == rhs)
    assert info.value.message == message


@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("bounds", [(1, 2), (-1e30, 5), (1, 1e22), (-math.inf, math.inf),
                                    (3, 3)])
def test_ranges_keep_the_variable_registry_in_step(model, mode, bounds):
    model.setParam("UpdateMode", mode)
    x = model.addVar(name="x")
    model.update()
    model.addRange(x, bounds[0], bounds[1], "r")
    z = model.addVar(name="z")
    model.update()
    assert len(model.getVars()) == model.NumVars
    names = model.getAttr("VarName", model.getVars())
    assert names[:2] == ["x", "z"]
    assert z.VarName == "z" and model.getVars()[1] is z
    w = model.addVar(name="w")
    model.update()
    assert w.VarName == "w"


def test_addconstrs_keys_and_names(model):
    x = model.addVars(3, name="x")
    c = model.addConstrs((x[i] <= i for i in range(3)), name="c")
    assert list(c.keys()) == [0, 1, 2]
    d = model.addConstrs((x[i] + x[j] <= 1 for i in range(3) for j in range(3) if i < j),
                         name="d")
    assert list(d.keys()) == [(0, 1), (0, 2), (1, 2)]
    e = model.addConstrs((x[i] >= 0 for i in ["north"] if False), name="_")
    assert len(e) == 0
    n = model.addVars(["north"])
    f = model.addConstrs((n[i] >= -1 for i in ["north"]), name="_")
    model.update()
    assert c[2].ConstrName == "c[2]" and d[1, 2].ConstrName == "d[1,2]"
    assert f["north"].ConstrName == "north"
    with pytest.raises(KeyError) as info:
        model.addConstrs([x[0] <= 1])
    assert "Missing constraint index" in str(info.value)


def test_tupledict_sums_and_quicksum(model):
    x = model.addVars(2, 3, obj=1.0, name="x")
    row = x.sum(0, "*")
    assert row.size() == 3
    assert x.select("*", 1) == [x[0, 1], x[1, 1]]
    p = x.prod({(0, 0): 2.0, (1, 2): 3.0})
    assert p.size() == 2
    q = quicksum(x.select(1, "*"))
    assert isinstance(q, zp.LinExpr) and q.size() == 3
    assert isinstance(quicksum([]), zp.LinExpr) and quicksum([]).size() == 0
    mixed = quicksum([1.0, 2 * x[0, 0], 3 * x[0, 1] * x[0, 1]])
    assert isinstance(mixed, zp.QuadExpr)
    with pytest.warns(DeprecationWarning, match="Calling quicksum on a tupledict"):
        total = quicksum(x)
    assert total.size() == 6
    model.addConstr(row <= 5)
    model.update()
    assert model.NumConstrs == 1


def test_multidict():
    keys, a, b = multidict({"key1": [1, 2], "key2": [1, 3], "key3": [1, 4]})
    assert list(keys) == ["key1", "key2", "key3"]
    assert dict(a) == {"key1": 1, "key2": 1, "key3": 1}
    assert dict(b) == {"key1": 2, "key2": 3, "key3": 4}
    keys, d = multidict({"a": 1, "b": 2})
    assert dict(d) == {"a": 1, "b": 2}
    assert multidict({}) == [[]]


def test_remove_and_update_renumber(model):
    x = [model.addVar(name="x%d" % k) for k in range(3)]
    model.update()
    model.remove(x[1])
    model.remove(x[1])
    x3 = model.addVar(name="x3")
    assert model.getVars() == x
    model.update()
    assert model.getVars() == [x[0], x[2], x3]
    assert [v._colno for v in model.getVars()] == [0, 1, 2]
    assert x[1]._colno == -2 and x[1]._cmodel is None
    with pytest.raises(zp.ZelvonError) as info:
        model.remove(x[1])
    assert info.value.message == "Item to be removed is not in model"
    with pytest.raises(zp.ZelvonError) as info:
        model.remove(5)
    assert info.value.message.startswith("Item to be removed not a Var")


def test_remove_nested_containers(model):
    x = model.addVars(3)
    c = [model.addConstr(x[k] <= 1) for k in range(2)]
    model.update()
    model.remove([x[0], [c[0], c[1]], {"k": x[2]}])
    assert model._has_pending_deletions()
    model.update()
    assert model.NumVars == 1 and model.NumConstrs == 0
    assert not model._has_pending_deletions()


def test_failed_addition_detaches_everything_queued_since_update(model):
    # The library discards every queued change when an addition fails; the objects of the
    # earlier additions must not be numbered onto other elements at the next update.
    a = model.addVars(3, name="a")
    model.update()
    x = model.addVars(3, name="x")
    with pytest.raises(zp.ZelvonError) as info:
        model.addConstr(x[0] <= math.nan)
    assert "discarded" in info.value.message
    assert x[0]._cmodel is None and x[0].index == -2
    model.update()
    assert model.NumVars == len(model.getVars()) == 3
    y = model.addVar(name="y")
    model.update()
    assert y.VarName == "y"
    assert [v.VarName for v in model.getVars()] == ["a[0]", "a[1]", "a[2]", "y"]


def test_nan_coefficients_are_refused_not_dropped(model):
    x = model.addVar()
    y = model.addVar()
    with pytest.raises(zp.ZelvonError) as info:
        model.addConstr(x + math.nan * y <= 1)
    assert info.value.message == "Linear coefficients include NaN values"
    model.update()
    assert model.NumConstrs == 0


def test_quadratic_range_refused(model):
    x = model.addVar()
    with pytest.raises(zp.ZelvonError):
        model.addRange(x * x, 1, 2)
    model.update()
    assert model.NumQConstrs == 0 and model.NumConstrs == 0


def test_characters_beyond_ascii_are_refused(model):
    x = model.addVar()
    for sense in ("\u0142", "\u013c"):
        with pytest.raises(zp.ZelvonError):
            model.addLConstr(x, sense, 1)
        with pytest.raises(zp.ZelvonError):
            model._addConstr(zp.LinExpr(x), sense, -ZLV.INFINITY, 0.0, "")
    with pytest.raises(zp.ZelvonError):
        model.addVar(vtype="\u0142")
    model.update()
    assert model.NumConstrs == 0


def test_foreign_variables_are_refused(env, model):
    other = zp.Model(env=env)
    z = other.addVar()
    other.update()
    x = model.addVar()
    model.update()
    with pytest.raises(zp.ZelvonError):
        model.addLConstr(x + z, "<", 1)
    with pytest.raises(zp.ZelvonError) as info:
        model.addConstr(x + z <= 1)
    assert info.value.message == "Variable not in model"
    with pytest.raises(zp.ZelvonError):
        model.setObjective(z)
    oc = other.addConstr(z <= 1)
    other.update()
    with pytest.raises(zp.ZelvonError) as info:
        model.addVar(column=zp.Column([1.0], [oc]))
    assert info.value.message == "Constraint not in model"
    other.dispose()


def test_variable_and_constraint_lookup(model):
    with pytest.raises(zp.ZelvonError) as info:
        model.getVarByName("x")
    assert info.value.errno == 10005
    x = model.addVar(name="x")
    model.update()
    y = model.addVar(name="y")
    assert model.getVarByName("y") is None
    model.addVar(name="x")
    c = model.addConstr(x <= 1, "c")
    model.update()
    assert model.getVarByName("x") is x and model.getVarByName("y") is y
    assert model.getConstrByName("c") is c
    assert model.getVarByName("nope") is None


def test_chgcoeff_and_getcoeff(model):
    x = model.addVar()
    y = model.addVar()
    c = model.addConstr(x + y <= 1)
    model.update()
    model.chgCoeff(c, x, 3.0)
    model.update()
    assert model.getCoeff(c, x) == 3.0
    assert model.getCoeff(c, y) == 1.0
    with pytest.raises(zp.ZelvonError) as info:
        model.chgCoeff(c, x, math.inf)
    assert info.value.errno == 10003


def test_copy(env):
    m = zp.Model("m", env=env)
    x = m.addVar(name="x", obj=1)
    m.addConstr(x >= 2)
    m.update()
    m.addVar(name="pending")
    c = m.copy()
    assert c.ModelName == "m_copy"
    assert c.NumVars == 1 and c.NumConstrs == 1
    c.optimize()
    assert c.ObjVal == pytest.approx(2.0)
    c.dispose()
    m.dispose()


def test_reset_discards_solution(env, capsys):
    m = zp.Model(env=env)
    m.addVar(obj=1, lb=1)
    m.optimize()
    m.setParam("OutputFlag", 1)
    capsys.readouterr()
    m.reset()
    assert "Discarded solution information" in capsys.readouterr().out
    with pytest.raises(AttributeError):
        m.ObjVal
    m.reset(1)
    assert "including additional information" in capsys.readouterr().out
    m.dispose()


def test_expression_text():
    m = zp.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    assert str(3 * x + 5 * y) == "3.0 x + 5.0 y"
    assert str(x - 2 * y + 1) == "x - 2.0 y + 1.0"
    assert str(x * x + 2 * x * y) == "[ x ^ 2 + 2.0 x * y ]"
    assert str(x <= 1) == "x <= 1"
    assert repr(x) == "<zelvonpy.Var x>"
    assert str(zp.LinExpr(2.5)) == "2.5"
    m.dispose()
