"""Attributes and parameters through the Model and its elements: values, infinity mapping,
state checks and the error table."""

import gc
import math
import weakref

import pytest

import zelvonpy as zp
from zelvonpy import ZLV

from conftest import product_mix


@pytest.fixture
def mix(env):
    m, x, y = product_mix(env)
    yield m, x, y
    m.dispose()


# The error table: unknown names, read-only attributes, values out of range, use after
# dispose, each with its exception and the library's (or the package's) message.

def test_unknown_model_attribute(mix):
    m, x, y = mix
    with pytest.raises(AttributeError) as info:
        m.Foo
    assert str(info.value) == "'zelvonpy.Model' object has no attribute 'Foo'"
    assert not hasattr(m, "Foo")


def test_unknown_parameter(mix):
    m, x, y = mix
    with pytest.raises(zp.ZelvonError) as info:
        m.setParam("NoSuchParam", 1)
    assert info.value.errno == 10007
    assert "NoSuchParam" in info.value.message


def test_parameter_out_of_range(mix):
    m, x, y = mix
    with pytest.raises(zp.ZelvonError) as info:
        m.setParam("Method", 99)
    assert info.value.errno == 10008
    assert info.value.message


def test_objval_before_solve_is_an_attribute_error(mix):
    m, x, y = mix
    m.update()
    with pytest.raises(AttributeError) as info:
        m.ObjVal
    assert "ObjVal" in str(info.value)


def test_read_only_attributes(mix):
    m, x, y = mix
    m.optimize()
    with pytest.raises(AttributeError) as info:
        m.setAttr("ObjVal", 1.0)
    assert str(info.value) == "Attribute 'ObjVal' cannot be set"
    with pytest.raises(AttributeError) as info:
        x.X = 1.0
    assert str(info.value) == "Attribute 'X' cannot be set"
    with pytest.raises(AttributeError) as info:
        m.ObjVal = 1.0
    assert "ObjVal" in str(info.value)


def test_element_of_another_kind(mix):
    m, x, y = mix
    m.update()
    with pytest.raises(AttributeError) as info:
        x.RHS
    assert str(info.value) == "'zelvonpy.Var' object has no attribute 'RHS'"


def test_use_after_dispose(env):
    m, x, y = product_mix(env)
    m.update()
    c = m.getConstrs()[0]
    m.dispose()
    for action in (lambda: m.NumVars, lambda: m.getAttr("NumVars"), lambda: m.update(),
                   lambda: m.addVars(2), lambda: setattr(m, "ModelName", "a"),
                   lambda: m.optimize(), lambda: m.printQuality(), lambda: m.copy(),
                   lambda: m.basisHead(), lambda: x.X):
        with pytest.raises(zp.ZelvonError) as info:
            action()
        assert info.value.errno == 0
        assert info.value.message == "Model has already been freed"
    assert x._cmodel is None and x._colno == -1 and x.index == -1
    m.dispose()
    assert repr(m) == "<zelvon.Model empty model>"


# An element keeps the model that made it: dropping the Model object leaves the element
# answering from its live model, with the library's own messages.

@pytest.mark.parametrize("update, message", [
    (False, "Index out of range for attribute 'X'"),
    (True, "Unable to retrieve attribute 'X'"),
])
def test_solution_value_of_an_element_whose_model_was_dropped(env, update, message):
    def dropped_model_var():
        m = zp.Model(env=env)
        x = m.addVar(lb=1.5, name="x")
        if update:
            m.update()
        return x

    x = dropped_model_var()
    gc.collect()
    with pytest.raises(AttributeError) as info:
        x.X
    assert str(info.value) == message
    if not update:
        with pytest.raises(AttributeError) as info:
            zp.Model(env=env).addVar().X
        assert str(info.value) == message
    else:
        assert x.LB == 1.5 and x.VarName == "x"


def test_elements_keep_their_dropped_model_alive(env):
    def build():
        m = zp.Model(env=env)
        x = m.addVar(lb=1, ub=2, name="x")
        y = m.addVar(vtype=ZLV.BINARY, name="y")
        elements = (x, m.addConstr(x + y <= 3, "c"), m.addQConstr(x * x <= 4, "q"),
                    m.addSOS(ZLV.SOS_TYPE1, [x, y], [1, 2]),
                    m.addGenConstrMax(y, [x], name="g"))
        m.update()
        return weakref.ref(m), elements

    model, elements = build()
    x, c, q, s, g = elements
    gc.collect()
    assert model() is not None
    assert (x.UB, c.RHS, c.ConstrName, q.QCRHS, q.QCName, g.GenConstrName) == (
        2.0, 3.0, "c", 4.0, "q", "g")
    sostype, sosvars, weights = model().getSOS(s)
    assert sostype == ZLV.SOS_TYPE1 and [v.VarName for v in sosvars] == ["x", "y"]
    # Without its elements the Model is collected and frees its library model.
    del x, c, q, s, g, elements, sosvars
    gc.collect()
    assert model() is None


def test_pending_element_in_update_mode_0(model):
    model.setParam("UpdateMode", 0)
    x = model.addVar(name="x")
    with pytest.raises(zp.ZelvonError) as info:
        x.X
    assert info.value.errno == 0
    assert info.value.message == "Var has not yet been added to the model"
    model.update()
    assert x.VarName == "x"


def test_removed_element(model):
    x = model.addVar(name="x")
    model.update()
    model.remove(x)
    model.update()
    with pytest.raises(zp.ZelvonError) as info:
        x.LB
    assert info.value.message == "Var was removed from the model"


@pytest.mark.parametrize("attr, value, stored", [
    ("UB", math.inf, math.inf), ("LB", -math.inf, -math.inf), ("UB", 2, 2.0),
    ("Obj", 5e99, 5e99), ("Obj", -2.5, -2.5),
])
def test_double_values_and_infinity(model, attr, value, stored):
    x = model.addVar(lb=-10)
    model.update()
    setattr(x, attr, value)
    model.update()
    assert getattr(x, attr) == stored


def test_default_bounds(model):
    x = model.addVar(lb=-math.inf)
    model.update()
    assert x.UB == math.inf and x.LB == -math.inf


@pytest.mark.parametrize("attr, value, message", [
    ("VarName", 5, "Attribute 'VarName' takes string value"),
    ("VType", 66, "Attribute 'VType' takes character value"),
    ("VType", "\u0142", "Attribute 'VType' takes character value"),
    ("LB", "x", "Attribute 'LB' takes double value"),
])
def test_wrongly_typed_element_values(model, attr, value, message):
    x = model.addVar()
    model.update()
    with pytest.raises(AttributeError) as info:
        setattr(x, attr, value)
    assert str(info.value) == message


def test_integer_values(model):
    model.update()
    with pytest.raises(AttributeError) as info:
        model.ModelSense = 2.0
    assert str(info.value) == "Attribute 'ModelSense' takes integer value"
    with pytest.raises(OverflowError):
        model.ModelSense = 2 ** 31
    model.ModelSense = True
    assert model.ModelSense == 1


def test_char_attribute_writes(model):
    x = model.addVar()
    model.update()
    x.VType = "BC"
    model.update()
    assert x.VType == "B"
    with pytest.raises(IndexError):
        x.VType = ""


def test_model_attributes_by_name(model):
    model.ModelName = "plant"
    model.update()
    assert model.ModelName == "plant"
    assert model.getAttr("modelname") == "plant"
    assert "ModelName" not in model.__dict__
    model._tag = 5
    assert model._tag == 5
    assert model.Params is model.params
    with pytest.raises(AttributeError):
        model._typename = "x"


def test_getattr_forms(mix):
    m, x, y = mix
    m.optimize()
    assert m.getAttr("X") == pytest.approx([2.0, 6.0])
    assert m.getAttr("X", []) == []
    d = m.getAttr("X", {"a": x, "b": y})
    assert isinstance(d, zp.tupledict) and list(d.keys()) == ["a", "b"]
    assert d["b"] == pytest.approx(6.0)
    with pytest.raises(zp.ZelvonError) as info:
        m.getAttr("X", x)
    assert info.value.errno == -1 and info.value.message == "Unrecognized argument to getAttr"
    with pytest.raises(AttributeError) as info:
        m.getAttr("RHS", [x])
    assert str(info.value) == "'zelvonpy.Var' object has no attribute 'RHS'"


def test_setattr_forms(mix):
    m, x, y = mix
    m.update()
    m.setAttr("LB", 1.0)
    m.update()
    assert m.getAttr("LB") == [1.0, 1.0]
    with pytest.raises(ValueError) as info:
        m.setAttr("LB", [0.0])
    assert str(info.value) == "Input argument has incorrect length"
    m.setAttr("VarName", "same")
    m.update()
    assert m.getAttr("VarName") == ["same", "same"]
    m.setAttr("LB", [x, y], 5)
    m.setAttr("UB", x, 7)
    m.update()
    assert (x.LB, y.LB, x.UB) == (5.0, 5.0, 7.0)
    with pytest.raises(AttributeError) as info:
        m.setAttr("LB", [x, y], [1.0])
    assert str(info.value) == "Attribute 'LB' inconsistent lengths of both arguments"
    m.setAttr("LB", {1: x, 2: y}, {1: 3, 2: 4})
    m.update()
    assert (x.LB, y.LB) == (3.0, 4.0)


def test_setattr_refuses_elements_of_another_kind(mix):
    m, x, y = mix
    m.update()
    c = m.getConstrs()[0]
    with pytest.raises(AttributeError):
        m.setAttr("LB", [c], [3.0])
    m.update()
    assert x.LB == 0.0


def test_elements_of_another_model(env, mix):
    m, x, y = mix
    other = zp.Model(env=env)
    z = other.addVar()
    other.update()
    with pytest.raises(zp.ZelvonError) as info:
        m.getAttr("X", [z])
    assert info.value.errno == ZLV.ERROR_NOT_IN_MODEL
    assert info.value.message == "Var not in model"
    other.dispose()


def test_dir_lists_model_attributes(model):
    names = dir(model)
    assert "NumVars" in names and "optimize" in names and "_cmodel" in names
    assert names == sorted(set(names))


def test_param_info_and_patterns(model, capsys):
    model.setParam("OutputFlag", 1)
    info = model.getParamInfo("timelimit")
    assert info[0] == "TimeLimit" and info[1] is float and len(info) == 6
    assert model.getParamInfo("*Limit") is None
    assert "Matching parameters:" in capsys.readouterr().out
    assert model.getParamInfo("nosuch*") is None
    assert "No parameters matching 'nosuch*' found" in capsys.readouterr().out
    model.setParam("Method", "default")
    model.resetParams()


def test_printattr_table(env, capsys):
    m = zp.Model(env=env)
    m.setParam("OutputFlag", 1)
    x = m.addVar(name="x", lb=1.5, ub=1.5)
    y = m.addVar(name="y")
    m.optimize()
    capsys.readouterr()
    m.printAttr("X")
    lines = capsys.readouterr().out.split("\n")
    assert lines[0] == ""
    assert lines[1] == "    Variable            X "
    assert lines[2] == "-" * 25
    assert lines[3] == "           x          1.5 "
    assert lines[4] == ""
    with pytest.raises(zp.ZelvonError) as info:
        m.printAttr(["LB", "RHS"])
    assert info.value.message == "Attribute types are not compatible"
    m.dispose()


def test_printstats_report(env, capsys):
    m = zp.Model("plant", env=env)
    m.setParam("OutputFlag", 1)
    x = m.addVars(4, lb=1, ub=10, obj=[2, 3, 5, 9], vtype=["C", "C", "I", "B"])
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + x[3] <= 10)
    m.addConstr(x[0] + x[1] + 5 * x[2] + x[3] <= 70)
    m.addConstr(x[0] + x[1] + x[2] + x[3] <= 20)
    x[3].UB = 1
    capsys.readouterr()
    m.printStats()
    out = capsys.readouterr().out.split("\n")
    assert out[0] == "Statistics for model 'plant':"
    assert out[1] == "  Problem type                : MIP"
    assert out[2] == "  Linear constraint matrix    : 3 rows, 4 columns, 12 nonzeros"
    assert out[3] == "  Variable types              : 2 continuous, 2 integer (1 binary)"
    assert out[4] == "  Matrix range                : [1e+00, 5e+00]"
    assert out[5] == "  Objective range             : [2e+00, 9e+00]"
    assert out[6] == "  Bounds range                : [1e+00, 1e+01]"
    assert out[7] == "  RHS range                   : [1e+01, 7e+01]"
    m.dispose()


def test_repr_of_live_model(env):
    m = zp.Model(env=env)
    m.addVars(3)
    for k in range(5):
        m.addConstr(zp.LinExpr() <= k)
    m.update()
    assert repr(m).startswith("<zelvon.Model Continuous instance Unnamed: 5 constrs, 3 vars, ")
    m.dispose()


def test_splitlongmessage(env, capsys):
    m = zp.Model(env=env)
    m.setParam("OutputFlag", 1)
    capsys.readouterr()
    text = "a" * 84 + " " + "b" * 65
    m._splitlongmessage(text)
    lines = capsys.readouterr().out.split("\n")
    assert lines[0] == "a" * 84
    assert lines[1] == " " + "b" * 65
    m._splitlongmessage("x" * 200)
    lines = capsys.readouterr().out.split("\n")
    assert "".join(lines) == "x" * 200
    m.dispose()
