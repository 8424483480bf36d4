"""Nonlinear constraints, the nonlinear objective and nonlinear general constraints: building,
the array form and its conversion rules, update, queries, files and the deprecated forms."""

import warnings

import numpy as np
import pytest

import zelvonpy as zp
from zelvonpy import ZLV, nlfunc


@pytest.fixture
def m3(model):
    x = model.addVar(lb=1, ub=4, obj=1, name="x")
    y = model.addVar(lb=1, ub=4, obj=1, name="y")
    z = model.addVar(lb=1, ub=4, obj=1, name="z")
    model.update()
    return model, x, y, z


def test_array_form_of_an_expression(m3):
    m, x, y, z = m3
    expr = nlfunc.sin(x) + 2.5 * y
    opcode, data, parent = expr._to_array_repr()
    assert opcode == [ZLV.OPCODE_PLUS, ZLV.OPCODE_SIN, ZLV.OPCODE_VARIABLE,
                      ZLV.OPCODE_MULTIPLY, ZLV.OPCODE_CONSTANT, ZLV.OPCODE_VARIABLE]
    assert parent == [-1, 0, 1, 0, 3, 3]
    assert data[2] is x and data[4] == 2.5 and data[5] is y


@pytest.mark.parametrize("lhs_kind", ["nlexpr", "var", "linexpr", "quadexpr", "number"])
@pytest.mark.parametrize("sense,stored", [("<", "<"), ("<=", "<"), (">=", ">"), ("==", "="),
                                          ("g", ">")])
def test_add_update_and_query(m3, lhs_kind, sense, stored):
    m, x, y, z = m3
    lhs = {"nlexpr": nlfunc.exp(x) * y, "var": x, "linexpr": 2 * x + y - 1,
           "quadexpr": x * y + z, "number": 3.0}[lhs_kind]
    expected = zp.NLExpr._from_expr(lhs) if lhs_kind != "nlexpr" else lhs
    c = m.addNLConstr(lhs, sense, 1.5, "c")
    assert c.__cindex__() == -1
    assert m.NumNLConstrs == 0
    with pytest.raises(zp.ZelvonError) as info:
        m.getNLConstrLHSAdv(c)
    assert info.value.errno == 10003
    m.update()
    assert m.NumNLConstrs == 1
    assert c.__cindex__() == 0
    opcode, data, parent = m.getNLConstrLHSAdv(c)
    want_op, want_data, want_par = expected._to_array_repr()
    assert opcode == want_op and parent == want_par and parent[0] == -1
    for got, want in zip(data, want_data):
        if isinstance(want, zp.Var):
            assert got is want
        else:
            assert type(got) is float
    assert m.getAttr("NLCSense", [c]) == [stored]
    assert m.getAttr("NLCRHS", [c]) == [1.5]
    assert m.getAttr("NLCName", [c]) == ["c"]
    again = m.getNLConstrLHS(c)
    assert again._to_array_repr() == (opcode, data, parent)


def test_array_conversion_rules(m3):
    m, x, y, z = m3
    sq = [ZLV.OPCODE_SQRT, ZLV.OPCODE_VARIABLE]
    cases = [
        ((sq, [-1.0, 0], [-1, 0]), ValueError, "unexpected entry in data[1]"),
        (([ZLV.OPCODE_CONSTANT], [x], [-1]), ValueError, "unexpected entry in data[0]"),
        (([ZLV.OPCODE_CONSTANT], ["2"], [-1]), ValueError, "unexpected entry in data[0]"),
        ((sq, [-1.0, x, 0], [-1, 0]), ValueError, "Expression arrays have inconsistent length"),
        ((sq, [-1.0, x], [-1, 0, 0]), ValueError, "Expression arrays have inconsistent length"),
    ]
    for args, error, text in cases:
        with pytest.raises(error) as info:
            m.addNLConstrAdv(*args, "<", 1.0)
        assert str(info.value) == text
    with pytest.raises(TypeError, match="Sense must be a string"):
        m.addNLConstrAdv(sq, [-1.0, x], [-1, 0], 1, 1.0)
    with pytest.raises(TypeError, match="RHS must be numeric"):
        m.addNLConstrAdv(sq, [-1.0, x], [-1, 0], "<", "1")
    with pytest.raises(TypeError, match="RHS must be numeric"):
        m.addNLConstr(x, "<", y)
    m.update()
    assert m.NumNLConstrs == 0
    # A one-element MVar serves at a variable node; operator data pass through as numbers.
    mv = m.addMVar((1,), name="v")
    c = m.addNLConstrAdv(sq, [-1, mv], [-1, 0], "<", 2)
    m.update()
    opcode, data, parent = m.getNLConstrLHSAdv(c)
    assert data[0] == -1.0 and type(data[0]) is float
    assert data[1] is mv.item()


def test_library_refusals(m3):
    m, x, y, z = m3
    with pytest.raises(zp.ZelvonError) as info:
        m.addNLConstrAdv([ZLV.OPCODE_MINUS, ZLV.OPCODE_VARIABLE], [-1.0, x], [-1, 0], "<", 1)
    assert info.value.errno == 10003
    with pytest.raises(zp.ZelvonError) as info:
        m.addNLConstr(x, "x", 1.0)
    assert info.value.errno == 10003
    with pytest.raises(zp.ZelvonError):
        m.addNLConstr(x, "<", 1.0, "n" * 256)
    m.update()
    assert m.NumNLConstrs == 0


def test_default_names_and_constraint_objects(m3):
    m, x, y, z = m3
    m.addNLConstr(nlfunc.sin(x), "<", 1)
    c1 = m.addNLConstr(nlfunc.cos(y), "<", 1, "")
    c2 = m.addNLConstr(nlfunc.tan(z), "<", 1, None)
    m.update()
    assert m.getAttr("NLCName", [c1, c2]) == ["NLC1", "NLC2"]
    named = m.addNLConstr(nlfunc.exp(x), "<", 3, "named")
    m.update()
    assert repr(named) == "<zelvonpy.NLConstr named>"
    assert m.getNLConstrs()[1] is c1


def test_addconstr_routes(m3):
    m, x, y, z = m3
    c = m.addConstr(nlfunc.exp(x) <= y, name="a")
    d = m.addConstr(nlfunc.exp(x) >= 2, name="b")
    m.update()
    opcode, data, parent = m.getNLConstrLHSAdv(c)
    assert opcode == [ZLV.OPCODE_MINUS, ZLV.OPCODE_EXP, ZLV.OPCODE_VARIABLE,
                      ZLV.OPCODE_VARIABLE]
    assert data[2] is x and data[3] is y
    assert m.getAttr("NLCRHS", [c, d]) == [0.0, 2.0]
    assert m.getAttr("NLCSense", [c, d]) == ["<", ">"]


def test_matrix_constraints(m3):
    m, x, y, z = m3
    v = m.addMVar((2, 2), lb=1, ub=2, name="v")
    out = m._add_mnlconstr_zerorhs(zp.MNLExpr(np.empty((0,), dtype=object)), "<", "none")
    assert out.shape == (0,)
    cons = m._add_mnlconstr_zerorhs(nlfunc.exp(v) - 3, "<", "c")
    plain = m._add_mnlconstr_zerorhs(nlfunc.log(v), "=", "")
    m.update()
    assert cons.shape == (2, 2)
    names = [[m.getAttr("NLCName", [cons[i, j].item()])[0] for j in range(2)] for i in range(2)]
    assert names == [["c[0,0]", "c[0,1]"], ["c[1,0]", "c[1,1]"]]
    first = cons[1, 0].item()
    opcode, data, parent = m.getNLConstrLHSAdv(first)
    assert opcode == [ZLV.OPCODE_EXP, ZLV.OPCODE_VARIABLE]
    assert data[1] is v[1, 0].item()
    assert m.getAttr("NLCRHS", [first]) == [3.0]
    assert m.getAttr("NLCRHS", list(plain._constrarr.flat)) == [0.0] * 4
    assert m.getAttr("NLCName", list(plain._constrarr.flat)) == ["NLC%d" % k
                                                                 for k in range(4, 8)]


def test_objective_set_get_delete(m3):
    m, x, y, z = m3
    assert m.getNLObjAdv() == ([], [], [])
    assert m.getNLObj() is None
    m.setNLObj(nlfunc.sqrt(x) + y)
    assert m.getNLObj() is None  # queued until the update
    m.update()
    opcode, data, parent = m.getNLObjAdv()
    assert opcode == [ZLV.OPCODE_PLUS, ZLV.OPCODE_SQRT, ZLV.OPCODE_VARIABLE,
                      ZLV.OPCODE_VARIABLE]
    assert parent == [-1, 0, 1, 0] and data[2] is x and data[3] is y
    assert type(data[0]) is float
    for value in (x, 2 * x + 1, x * y, 4.0, m.addMVar((1,), name="w")):
        m.setNLObj(value)
        m.update()
        assert m.getNLObj() is not None
    m.setNLObj(None)
    assert m.getNLObj() is not None  # the deletion waits for the update too
    m.update()
    assert m.getNLObj() is None
    m.setNLObjAdv([ZLV.OPCODE_LOG, ZLV.OPCODE_VARIABLE], [-1, z], [-1, 0])
    m.update()
    assert m.getNLObjAdv()[1] == [-1.0, z]
    m.setNLObjAdv([], [], [])
    m.update()
    assert m.getNLObj() is None
    m.setNLObj(nlfunc.exp(x))
    m.update()
    m.delNLObj()
    m.update()
    assert m.getNLObjAdv() == ([], [], [])
    with pytest.raises(ValueError, match="unexpected entry in data"):
        m.setNLObjAdv([ZLV.OPCODE_VARIABLE], [0], [-1])
    with pytest.raises(ValueError, match="Could not convert"):
        m.setNLObj("text")


def test_nonlinear_general_constraints(m3):
    m, x, y, z = m3
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        gc = m.addGenConstrNL(z, nlfunc.sin(x + y), "g")
        gc2 = m.addGenConstrNLAdv(y, [ZLV.OPCODE_EXP, ZLV.OPCODE_VARIABLE], [-1, x], [-1, 0])
        with pytest.raises(ValueError):
            m.addGenConstrNL(z, "text")
    messages = [str(w.message) for w in caught]
    assert messages == [
        "Model.addGenConstrNL() is deprecated. Please use Model.addNLConstr() instead.",
        "Model.addGenConstrNLAdv() is deprecated. Please use Model.addNLConstrAdv() instead."]
    assert all(w.category is DeprecationWarning for w in caught)
    with pytest.warns(DeprecationWarning):
        with pytest.raises(zp.ZelvonError) as info:
            m.getGenConstrNLAdv(gc)
    assert info.value.message == "General constraint not in model"
    mx = m.addGenConstrMax(z, [x, y])
    m.update()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res, opcode, data, parent = m.getGenConstrNLAdv(gc)
        res2, expr = m.getGenConstrNL(gc2)
        with pytest.raises(zp.ZelvonError) as info:
            m.getGenConstrNLAdv(mx)
    assert info.value.errno == 10003
    assert [str(w.message) for w in caught] == [
        "Model.getGenConstrNLAdv() is deprecated. Please use Model.getNLConstrLHSAdv() instead.",
        "Model.getGenConstrNL() is deprecated. Please use Model.getNLConstrLHS() instead.",
        "Model.getGenConstrNLAdv() is deprecated. Please use Model.getNLConstrLHSAdv() instead."]
    assert res is z
    assert opcode == [ZLV.OPCODE_SIN, ZLV.OPCODE_PLUS, ZLV.OPCODE_VARIABLE,
                      ZLV.OPCODE_VARIABLE]
    assert data[2] is x and data[3] is y and parent == [-1, 0, 1, 1]
    assert res2 is y and expr._to_array_repr()[1][1] is x
    assert m.getAttr("GenConstrName", [gc]) == ["g"]


def test_elementwise_general_constraints(m3):
    m, x, y, z = m3
    r = m.addMVar((2, 3), name="r")
    v = m.addMVar((2, 3), lb=1, name="v")
    with pytest.warns(DeprecationWarning):
        out = m.addGenConstrNL(r, nlfunc.log(v), "c")
    assert isinstance(out, zp.MGenConstr) and out.shape == (2, 3)
    with pytest.warns(DeprecationWarning):
        with pytest.raises(ValueError):
            m.addGenConstrNL(m.addMVar((3,)), nlfunc.exp(x))
    with pytest.warns(DeprecationWarning):
        empty = m.addGenConstrNL(x, zp.MNLExpr(np.empty((0,), dtype=object)))
    assert empty.shape == (0,)
    m.update()
    names = m.getAttr("GenConstrName", list(out._constrarr.flat))
    assert names == ["c[%d,%d]" % (i, j) for i in range(2) for j in range(3)]


@pytest.mark.parametrize("suffix", [".lp", ".mps"])
def test_write_and_read_back(m3, tmp_path, suffix):
    m, x, y, z = m3
    m.setNLObj(nlfunc.log(x) * y)
    m.addNLConstr(nlfunc.sin(x) + 2.5 * y, "<", 3, "s")
    m.addNLConstr(nlfunc.signpow(x, 3) - y / z, ">", -1)
    m.update()
    path = str(tmp_path / ("nl" + suffix))
    m.write(path)
    back = zp.read(path, env=m._env) if hasattr(m, "_env") else zp.read(path)
    try:
        assert back.NumNLConstrs == 2
        for a, b in zip(m.getNLConstrs(), back.getNLConstrs()):
            oa, da, pa = m.getNLConstrLHSAdv(a)
            ob, db, pb = back.getNLConstrLHSAdv(b)
            assert oa == ob and pa == pb
            assert [d.VarName if isinstance(d, zp.Var) else d for d in da] == \
                [d.VarName if isinstance(d, zp.Var) else d for d in db]
        assert back.getAttr("NLCName", back.getNLConstrs()) == ["s", "NLC1"]
        assert back.getAttr("NLCSense", back.getNLConstrs()) == ["<", ">"]
        assert back.getAttr("NLCRHS", back.getNLConstrs()) == [3.0, -1.0]
        assert back.getNLObjAdv()[0] == m.getNLObjAdv()[0]
    finally:
        back.dispose()
    if suffix == ".lp":
        text = open(path).read()
        assert "\\ s: sin(x) + (2.5 * y) <= 3\n" in text
        assert "\\ NLC1: signpow(x,3) - (y / z) >= -1\n" in text
