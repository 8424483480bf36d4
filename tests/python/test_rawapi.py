"""Bulk model loading from typed arrays: the argument checks and a load that solves."""

import numpy as np
import pytest

import zelvonpy as zp
from zelvonpy import ZLV, _rawapi


def mix_arrays():
    """The product mix, column-wise: x in rows 0 and 2, y in rows 1 and 2."""
    return dict(numvars=2, numconstrs=3, sense=b"<<<", rhs=np.array([4.0, 12.0, 18.0]),
                vbeg=np.array([0, 2], dtype=np.uint64), vlen=np.array([2, 2], dtype=np.int32),
                vind=np.array([0, 2, 1, 2], dtype=np.int32),
                vval=np.array([1.0, 3.0, 2.0, 2.0]), obj=np.array([3.0, 5.0]),
                objsense=ZLV.MAXIMIZE)


def test_load_solves(env):
    m = _rawapi._load_model_memoryview(env=env, **mix_arrays())
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(36.0)
    assert [v.X for v in m.getVars()] == pytest.approx([2.0, 6.0])
    m.dispose()


@pytest.mark.parametrize("change, error, message", [
    (dict(numvars=ZLV.MAXINT + 1), ValueError, "'numvars' cannot be greater than"),
    (dict(vind=np.array([0, 2, 1], dtype=np.int32)), ValueError, "must be the same length"),
    (dict(vbeg=np.array([0, 2], dtype=np.int64)), ValueError, "must be uint64 data type"),
    (dict(vlen=np.array([2, 2, 2], dtype=np.int32)), ValueError, "must have length 2"),
    (dict(sense=b"<<"), ValueError, "'sense' must have length 3"),
    (dict(rhs=[4.0, 12.0, 18.0]), TypeError, "cannot be cast to a view"),
    (dict(vbeg=np.array([0, 3], dtype=np.uint64)), ValueError, "Out of bounds access"),
    # A start near 2**63 or 2**64 must not wrap around the bound check.
    (dict(vbeg=np.array([0, 2**63 - 1], dtype=np.uint64)), ValueError, "Out of bounds access"),
    (dict(vbeg=np.array([0, 2**63], dtype=np.uint64)), ValueError, "Out of bounds access"),
    (dict(vbeg=np.array([0, 2**64 - 1], dtype=np.uint64)), ValueError, "Out of bounds access"),
])
def test_load_argument_checks(env, change, error, message):
    args = mix_arrays()
    args.update(change)
    with pytest.raises(error, match=message):
        _rawapi._load_model_memoryview(env=env, **args)


def test_load_refused_by_the_library(env):
    args = mix_arrays()
    args["sense"] = b"<?<"
    with pytest.raises(zp.ZelvonError) as info:
        _rawapi._load_model_memoryview(env=env, **args)
    assert info.value.errno == ZLV.ERROR_INVALID_ARGUMENT


def test_qp_terms_from_arrays(model):
    x = model.addVar(name="x")
    model.update()
    _rawapi._add_qp_terms_memoryview(model=model, numqnz=1, qrow=np.array([0], dtype=np.int32),
                                     qcol=np.array([0], dtype=np.int32),
                                     qval=np.array([2.0]))
    model.update()
    assert model.NumQNZs == 1
    with pytest.raises(ValueError, match="'numqnz' cannot be greater than"):
        _rawapi._add_qp_terms_memoryview(model=model, numqnz=ZLV.MAXINT + 1,
                                         qrow=np.array([0], dtype=np.int32),
                                         qcol=np.array([0], dtype=np.int32),
                                         qval=np.array([2.0]))
