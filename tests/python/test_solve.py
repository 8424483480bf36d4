"""Solving LPs from Python: the product mix, the status table and Netlib models."""

import json
import math

import pytest

import zelvonpy as zp
from zelvonpy import ZLV

from conftest import known_optimum, product_mix, shared_model


def test_product_mix_solution_and_duals(env):
    m, x, y = product_mix(env)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(36.0)
    assert m.getAttr("X", [x, y]) == pytest.approx([2.0, 6.0])
    constrs = m.getConstrs()
    assert m.getAttr("Slack", constrs) == pytest.approx([2.0, 0.0, 0.0])
    pi = m.getAttr("Pi", constrs)
    rhs = m.getAttr("RHS", constrs)
    # Strong duality: b'Pi equals the optimal objective.
    assert sum(b * p for b, p in zip(rhs, pi)) == pytest.approx(m.ObjVal)
    # Reduced costs c - A'Pi, read back through the matrix of the model.
    A = m.getA().toarray()
    obj = m.getAttr("Obj", m.getVars())
    rc = m.getAttr("RC", m.getVars())
    for j in range(2):
        assert rc[j] == pytest.approx(obj[j] - sum(A[i][j] * pi[i] for i in range(3)), abs=1e-9)
    assert x.X == pytest.approx(2.0) and y.RC == pytest.approx(0.0, abs=1e-9)
    m.dispose()


@pytest.mark.parametrize("build, value", [
    (lambda x, y: 3 * x + 5 * y + 7, 43.0),
    (lambda x, y: x - 2 * y - 1, -11.0),
    (lambda x, y: zp.LinExpr(4.5), 4.5),
    (lambda x, y: x * y + 1, 13.0),
    (lambda x, y: x * x - y + 0.5, -1.5),
], ids=["linear", "negative", "constant", "product", "square"])
def test_expression_values_at_the_optimum(env, build, value):
    """At the product mix optimum x = 2, y = 6 an expression's value counts its constant."""
    m, x, y = product_mix(env)
    m.optimize()
    assert build(x, y).getValue() == pytest.approx(value)
    m.dispose()


def test_objective_value_with_a_constant(env):
    m, x, y = product_mix(env)
    m.setObjective(3 * x + 5 * y + 4, ZLV.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(40.0)
    assert m.getObjective().getValue() == pytest.approx(40.0)
    m.dispose()


def test_bundled_example_file_solves(env):
    from conftest import EXAMPLES
    m = zp.read(str(EXAMPLES / "example.lp"), env=env)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(36.0)
    assert [v.VarName for v in m.getVars()] == ["x", "y"]
    assert [v.X for v in m.getVars()] == pytest.approx([2.0, 6.0])
    m.dispose()


def build_infeasible(m):
    x = m.addVar(name="x")
    m.addConstr(x >= 2)
    m.addConstr(x <= 1)


def build_unbounded(m):
    x = m.addVar(name="x")
    m.setObjective(x, ZLV.MAXIMIZE)


def build_empty(m):
    pass


@pytest.mark.parametrize("build, statuses", [
    (build_infeasible, {ZLV.INFEASIBLE, ZLV.INF_OR_UNBD}),
    (build_unbounded, {ZLV.UNBOUNDED, ZLV.INF_OR_UNBD}),
    (build_empty, {ZLV.OPTIMAL}),
])
def test_status_table(model, build, statuses):
    build(model)
    model.optimize()
    assert model.Status in statuses


def test_empty_model_objective_constant(model):
    model.setObjective(5.0)
    model.optimize()
    assert model.Status == ZLV.OPTIMAL
    assert model.ObjVal == pytest.approx(5.0)


@pytest.mark.parametrize("name", ["afiro", "adlittle", "blend"])
def test_netlib_models_reach_known_optima(env, name):
    path = shared_model("netlib", name)
    m = zp.read(str(path), env=env)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    expected = known_optimum(name)
    assert m.ObjVal == pytest.approx(expected, rel=1e-8)
    # The solution read back is feasible for the rows, within the tolerance.
    x = m.getAttr("X", m.getVars())
    A = m.getA()
    act = A @ x
    rhs = m.getAttr("RHS", m.getConstrs())
    senses = m.getAttr("Sense", m.getConstrs())
    for a, b, s in zip(act, rhs, senses):
        if s == "<":
            assert a <= b + 1e-6 * (1 + abs(b))
        elif s == ">":
            assert a >= b - 1e-6 * (1 + abs(b))
        else:
            assert a == pytest.approx(b, rel=1e-6, abs=1e-6)
    m.dispose()


def test_model_file_round_trip(env, tmp_path):
    m, x, y = product_mix(env)
    for suffix in ("lp", "mps"):
        path = tmp_path / ("mix." + suffix)
        m.write(str(path))
        m2 = zp.read(str(path), env=env)
        assert (m2.NumVars, m2.NumConstrs) == (2, 3)
        m2.optimize()
        assert m2.ObjVal == pytest.approx(36.0)
        m2.dispose()
    m.dispose()


def test_read_refuses_model_files(model, tmp_path):
    path = tmp_path / "a.lp"
    model.addVar(name="x")
    model.write(str(path))
    with pytest.raises(zp.ZelvonError) as info:
        model.read(str(path))
    assert info.value.errno == 10012
    assert "Can't import file" in info.value.message


def test_write_unknown_suffix(model, tmp_path):
    with pytest.raises(zp.ZelvonError) as info:
        model.write(str(tmp_path / "a.xyz"))
    assert info.value.errno == 10013


def test_parameter_file_write_keeps_pending_removal(model, tmp_path):
    x = model.addVar(name="x")
    model.update()
    model.remove(x)
    model.write(str(tmp_path / "p.prm"))
    assert model._has_pending_deletions()
    model.write(str(tmp_path / "m.lp"))
    assert not model._has_pending_deletions()
    assert model.NumVars == 0


def test_log_goes_to_stdout_while_log_to_console(capsys):
    m = zp.Model("logged")
    m.addVar(name="x")
    m.optimize()
    assert "Optimal objective" in capsys.readouterr().out
    m.setParam("LogToConsole", 0)
    m.optimize()
    assert "Optimal objective" not in capsys.readouterr().out
    m.dispose()


def test_model_parameters_do_not_reach_the_environment(env):
    m = zp.Model(env=env)
    m.setParam("TimeLimit", 5.0)
    assert m.Params.TimeLimit == 5.0
    assert env.getParam("TimeLimit") != 5.0
    m.dispose()


def test_json_solution(env, tmp_path):
    m, x, y = product_mix(env)
    with pytest.raises(zp.ZelvonError):
        m.getJSONSolution()
    m.optimize()
    data = json.loads(m.getJSONSolution())
    assert data["SolutionInfo"]["Status"] == ZLV.OPTIMAL
    assert data["SolutionInfo"]["ObjVal"] == pytest.approx(36.0)
    assert {v["VarName"]: v["X"] for v in data["Vars"]} == pytest.approx({"x": 2.0, "y": 6.0})
    path = tmp_path / "mix.json"
    m.write(str(path))
    assert json.loads(path.read_text())["SolutionInfo"]["ObjVal"] == pytest.approx(36.0)
    m.dispose()


@pytest.mark.parametrize("quadratic", [False, True])
@pytest.mark.parametrize("method", [0, 1, 2])
@pytest.mark.parametrize("presolve", [0, -1])
def test_infinite_right_hand_sides_read_back_as_given(env, quadratic, method, presolve):
    # Rows whose right-hand side is at or beyond the infinite bound are not scaled: RHS and
    # Slack read back after the solve in the caller's units, not divided by the row's factor.
    m = zp.Model("infrhs", env=env)
    m.Params.Method = method
    m.Params.Presolve = presolve
    x = m.addVar(ub=10)
    y = m.addVar(ub=10)
    low = m.addConstr(4 * x + 8 * y >= -1e30)
    high = m.addConstr(4 * x + 8 * y <= 3e30)
    cap = m.addConstr(x + y <= 3.5)
    if quadratic:
        m.setObjective(x * x + y * y - 4 * x - 2 * y)
    else:
        m.setObjective(-x - 2 * y)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    act = 4 * x.X + 8 * y.X
    assert (low.RHS, high.RHS, cap.RHS) == (-1e30, 3e30, 3.5)
    assert low.Slack == pytest.approx(-1e30 - act, rel=1e-12)
    assert high.Slack == pytest.approx(3e30 - act, rel=1e-12)
    assert cap.Slack == pytest.approx(3.5 - x.X - y.X, abs=1e-6)
    m.dispose()
