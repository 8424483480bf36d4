"""zelvonpy: the Python interface of the Zelvon optimization library.

    import zelvonpy as zp
    m = zp.Model("mix")
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.setObjective(3 * x + 5 * y, zp.ZLV.MAXIMIZE)
    m.addConstr(3 * x + 2 * y <= 18)
    m.optimize()
"""

import os as _os

from zelvonpy._zlv import ZLV
from zelvonpy._exception import ZelvonError
from zelvonpy._core import (Env, Var, Constr, QConstr, SOS, GenConstr, NLConstr, LinExpr,
                            QuadExpr, NLExpr, GenExpr, TempConstr, Column, tupledict, tuplelist,
                            ParamClass, CallbackClass)
from zelvonpy._core import max_, min_, abs_, and_, or_, norm
from zelvonpy._core import zelvon as _zelvon
from zelvonpy._matrixapi import (MVar, MLinExpr, MQuadExpr, MNLExpr, MConstr, MQConstr,
                                 MGenConstr, MNLConstr)
from zelvonpy._model import Model
from zelvonpy._batch import Batch
from zelvonpy._helpers import quicksum, multidict
from zelvonpy import _helpers as nlfunc
from zelvonpy._core import _readmodel as _readmodel

__all__ = ["ZLV", "ZelvonError", "Env", "Model", "Var", "Constr", "QConstr", "SOS",
           "GenConstr", "NLConstr", "LinExpr", "QuadExpr", "NLExpr", "GenExpr", "TempConstr",
           "Column", "tupledict", "tuplelist", "MVar", "MLinExpr", "MQuadExpr", "MNLExpr",
           "MConstr", "MQConstr", "MGenConstr", "MNLConstr", "Batch", "quicksum", "multidict",
           "max_", "min_", "abs_", "and_", "or_", "norm", "nlfunc", "read", "disposeDefaultEnv",
           "resetParams", "setParam", "getParamInfo"]


def read(filename, env=None):
    """
    ROUTINE:
      read(filename, env=None)

    PURPOSE:
      Read a model from a file (.mps, .lp, .rew, .rlp, .qps, .opb, optionally compressed).

    ARGUMENTS:
      filename: The file name; its suffix decides the format.
      env (optional): The environment of the new model (default: the default environment).

    RETURN VALUE:
      A new Model.

    EXAMPLE:
      m = zelvonpy.read("afiro.mps")
    """
    if env is None:
        env = _zelvon._getdefaultenv()
    return Model(cmodel=_readmodel(env, _os.fsencode(filename)), env=env)


def disposeDefaultEnv():
    """Frees the default environment; the next model creates a new one."""
    _zelvon.disposeDefaultEnv()


def resetParams():
    """Resets the parameters of the default environment."""
    _zelvon.resetParams()


def setParam(paramname, newval):
    """Sets a parameter of the default environment (models created later copy it)."""
    _zelvon.setParam(paramname, newval)


def getParamInfo(paramname):
    """(name, type, value, minimum, maximum, default) of a default-environment parameter."""
    return _zelvon.getParamInfo(paramname)
