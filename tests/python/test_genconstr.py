"""Simple general constraints (MAX, MIN, ABS, AND, OR, NORM): added, numbered at the update,
read back, written to a file, and refused with the library's codes."""

import math

import pytest

import zelvonpy as zp
from zelvonpy import ZLV


@pytest.fixture
def gm(model):
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    z = model.addVar(name="z")
    b = model.addVars(2, vtype=ZLV.BINARY, name="b")
    model.update()
    return model, x, y, z, b


def test_add_update_and_read_back(gm, tmp_path):
    m, x, y, z, b = gm
    added = [
        (m.addGenConstrMax(z, [x, 3, y, 5.5], name="mx"), m.getGenConstrMax, (z, [x, y], 5.5)),
        (m.addGenConstrMax(z, [x], constant=7), m.getGenConstrMax, (z, [x], 7.0)),
        (m.addGenConstrMin(z, [x, 2, float("nan")]), m.getGenConstrMin, (z, [x], 2.0)),
        (m.addGenConstrAbs(z, x), m.getGenConstrAbs, (z, x)),
        (m.addGenConstrAnd(b[0], []), m.getGenConstrAnd, (b[0], [])),
        (m.addGenConstrOr(b[0], [b[0], b[1]]), m.getGenConstrOr, (b[0], [b[0], b[1]])),
        (m.addGenConstrNorm(z, [x, y], 1e200), m.getGenConstrNorm, (z, [x, y], math.inf)),
        (m.addGenConstrNorm(z, [y], 2), m.getGenConstrNorm, (z, [y], 2.0)),
    ]
    assert all(g.__cindex__() == -1 for g, _, _ in added)
    m.update()
    assert m.NumGenConstrs == len(added)
    assert m.getGenConstrs() == [g for g, _, _ in added]
    for k, (g, get, expected) in enumerate(added):
        assert g.__cindex__() == k
        assert get(g) == expected
    assert added[0][0].GenConstrName == "mx"
    path = tmp_path / "gc.lp"
    m.write(str(path))
    text = path.read_text()
    assert "mx: z = MAX ( x , y , 5.5 )" in text
    assert "= NORM ( Inf ) ( x , y )" in text


def test_tupledict_and_matrix_operands(gm):
    m, x, y, z, b = gm
    with pytest.warns(DeprecationWarning, match="Passing a tupledict to addGenConstrOr is "
                                                "deprecated"):
        g = m.addGenConstrOr(b[0], b)
    v = m.addMVar(3, name="v")
    n = m.addGenConstrNorm(z, v, 1)
    m.update()
    assert m.getGenConstrOr(g) == (b[0], [b[0], b[1]])
    assert m.getGenConstrNorm(n)[1] == v.tolist()
    with pytest.raises(TypeError, match="Applicable only to 1-dim MVar"):
        m.addGenConstrNorm(z, m.addMVar((2, 2)), 1)


def test_refusals(env, gm):
    m, x, y, z, b = gm
    other = zp.Model("other", env=env)
    foreign = other.addVar()
    other.update()
    cases = [
        (lambda: m.addGenConstrAnd(b[0], [b[1], 1]), ZLV.ERROR_INVALID_ARGUMENT,
         "Invalid data in vars array"),
        (lambda: m.addGenConstrMax(z, [x, "a"]), ZLV.ERROR_INVALID_ARGUMENT,
         "Invalid data in vars array"),
        (lambda: m.addGenConstrMax(foreign, [x]), ZLV.ERROR_NOT_IN_MODEL, "Variable not in model"),
        (lambda: m.addGenConstrAbs(z, foreign), ZLV.ERROR_NOT_IN_MODEL, "Variable not in model"),
        (lambda: m.addGenConstrNorm(z, [x], 3), ZLV.ERROR_VALUE_OUT_OF_RANGE,
         "Only 0, 1, 2, and INF norms supported"),
    ]
    for call, code, message in cases:
        with pytest.raises(zp.ZelvonError, match=message) as info:
            call()
        assert info.value.errno == code
    with pytest.raises(TypeError, match="is not a variable"):
        m.addGenConstrAbs(z, 1.0)
    m.update()
    assert m.NumGenConstrs == 0
    other.dispose()


def test_refused_norm_type_keeps_earlier_changes(gm):
    m, x, y, z, b = gm
    w = m.addVar(name="w")
    g = m.addGenConstrAbs(z, w)
    with pytest.raises(zp.ZelvonError):
        m.addGenConstrNorm(z, [w], 3)
    m.update()
    assert (m.NumVars, m.NumGenConstrs) == (len(m.getVars()), len(m.getGenConstrs())) == (6, 1)
    assert m.getGenConstrAbs(g) == (z, w)


def test_read_back_errors(env, gm):
    m, x, y, z, b = gm
    g = m.addGenConstrMin(z, [x])
    m.update()
    with pytest.raises(zp.ZelvonError, match="General constraint has type 1, but called get "
                                             "method for type 0") as info:
        m.getGenConstrMax(g)
    assert info.value.errno == ZLV.ERROR_INVALID_ARGUMENT
    with pytest.raises(TypeError, match="abc is not a general constraint"):
        m.getGenConstrMin("abc")
    other = zp.Model("other", env=env)
    ox = other.addVar()
    og = other.addGenConstrAbs(ox, ox)
    other.update()
    with pytest.raises(zp.ZelvonError, match="General constraint not in model"):
        m.getGenConstrMin(og)
    other.dispose()


def test_remove_renumbers(gm):
    m, x, y, z, b = gm
    gs = [m.addGenConstrAbs(z, v) for v in (x, y, z)]
    m.update()
    m.remove(gs[1])
    m.update()
    assert [g.__cindex__() for g in m.getGenConstrs()] == [0, 1]
    assert gs[1].__cindex__() < 0
    assert m.getGenConstrAbs(gs[2]) == (z, z)
