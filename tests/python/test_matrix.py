"""The matrix API: MVar shapes, addMConstr over numpy and scipy.sparse input, matrix objectives,
and the same model as the element API gives."""

import math

import numpy as np
import pytest
import scipy.sparse as sp

import zelvonpy as zp
from zelvonpy import ZLV

from conftest import product_mix

MIX_A = np.array([[1.0, 0.0], [0.0, 2.0], [3.0, 2.0]])
MIX_B = np.array([4.0, 12.0, 18.0])


def lp_text(m, tmp_path, name):
    """The model written as an LP file, without its name line, for comparing two builds."""
    path = tmp_path / (name + ".lp")
    m.write(str(path))
    return [line for line in path.read_text().splitlines() if not line.startswith("\\")]


@pytest.mark.parametrize("shape, expected", [
    (5, (5,)), ((5,), (5,)), ((), ()), ((3, 0), (3, 0)), ((2, 3), (2, 3)),
])
def test_addmvar_shapes(model, shape, expected):
    x = model.addMVar(shape)
    model.update()
    assert x.shape == expected
    assert model.NumVars == math.prod(expected)
    assert len(model.getVars()) == model.NumVars


def test_addmvar_bounds_broadcast_and_names(model):
    x = model.addMVar((2, 3), lb=np.array([1.0, 2.0, 3.0]), ub=10.0, name="x")
    model.update()
    assert x.LB.tolist() == [[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]]
    assert (x.UB == 10.0).all()
    assert x[1, 2].item().VarName == "x[1,2]"
    with pytest.raises(ValueError, match="name argument has incompatible shape"):
        model.addMVar(3, name=["a", "b"])


@pytest.mark.parametrize("form", ["dense", "csr", "csc", "coo"])
def test_product_mix_in_matrix_form(env, tmp_path, form):
    A = {"dense": MIX_A, "csr": sp.csr_matrix(MIX_A), "csc": sp.csc_matrix(MIX_A),
         "coo": sp.coo_matrix(MIX_A)}[form]
    m = zp.Model("mix", env=env)
    x = m.addMVar(2, name=["x", "y"])
    m.addMConstr(A, x, "<", MIX_B, name=["c1", "c2", "c3"])
    m.setMObjective(None, np.array([3.0, 5.0]), 0.0, sense=ZLV.MAXIMIZE)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(36.0)
    assert x.X.tolist() == pytest.approx([2.0, 6.0])
    assert (m.getA().toarray() == MIX_A).all()

    element, _, _ = product_mix(env)
    element.update()
    assert lp_text(m, tmp_path, "matrix") == lp_text(element, tmp_path, "element")
    m.dispose()
    element.dispose()


def test_matrix_expression_constraint_matches_addmconstr(env, tmp_path):
    a = zp.Model("mix", env=env)
    x = a.addMVar(2, name=["x", "y"])
    a.addConstr(sp.csr_matrix(MIX_A) @ x <= MIX_B, name="c")
    a.setObjective(np.array([3.0, 5.0]) @ x, ZLV.MAXIMIZE)
    b = zp.Model("mix", env=env)
    y = b.addMVar(2, name=["x", "y"])
    b.addMConstr(MIX_A, y, "<", MIX_B, name=["c[0]", "c[1]", "c[2]"])
    b.setMObjective(None, np.array([3.0, 5.0]), 0.0, sense=ZLV.MAXIMIZE)
    assert lp_text(a, tmp_path, "a") == lp_text(b, tmp_path, "b")
    a.optimize()
    assert a.ObjVal == pytest.approx(36.0)
    a.dispose()
    b.dispose()


def test_addmconstr_variable_order_and_duplicates(model):
    x = model.addMVar(3)
    model.update()
    # Columns given in decreasing order, and the same variable twice: its coefficients add up.
    xs = zp.MVar.fromlist([x[2].item(), x[0].item(), x[2].item()])
    model.addMConstr(np.array([[1.0, 2.0, 3.0]]), xs, "=", np.array([1.0]))
    model.update()
    assert model.getA().toarray().tolist() == [[2.0, 0.0, 4.0]]


@pytest.mark.parametrize("A, sense, b, message", [
    (np.array([[1.0, np.nan]]), "<", [1.0], "(?i)nan"),
    (np.ones((1, 3)), "<", [1.0], "Incompatible no. columns in argument 'A'"),
    (np.ones((2, 2)), ["<"], [1.0, 2.0], "Incompatible 'sense' argument length"),
    (np.ones((2, 2)), "<", [1.0], "Incompatible 'rhs' argument length"),
])
def test_addmconstr_argument_errors(model, A, sense, b, message):
    x = model.addMVar(2)
    with pytest.raises(zp.ZelvonError, match=message):
        model.addMConstr(A, x, sense, np.array(b))
    model.update()
    assert model.NumConstrs == 0


def test_matrix_quadratic_objective(model):
    x = model.addMVar(2, name=["x", "y"])
    Q = sp.coo_matrix(([2.0, 1.0, 0.0], ([1, 0, 0], [1, 0, 1])), shape=(2, 2))
    model.setMObjective(Q, np.array([0.0, 3.0]), 4.0)
    model.update()
    assert model.ObjCon == 4.0
    assert x.Obj.tolist() == [0.0, 3.0]
    assert model.getQ().toarray().tolist() == [[1.0, 0.0], [0.0, 2.0]]
    with pytest.raises(zp.ZelvonError, match="(?i)nan"):
        model.setMObjective(np.array([[np.nan, 0.0], [0.0, 1.0]]), None, 0.0)
