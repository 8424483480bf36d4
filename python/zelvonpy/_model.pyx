from libc.stdlib cimport malloc, free
from libc.string cimport memcpy

from zelvonpy._capi cimport *
from zelvonpy._core cimport LinExpr, QuadExpr
from zelvonpy._core cimport logcallbackstub, callbackstub, tunercallbackstub
from zelvonpy._exception cimport _get_model_errormsg_string
from zelvonpy._util cimport _wrapptr, _ptr
from zelvonpy cimport _core as cc

import fnmatch
import gc
import glob
import itertools
import math
import numbers
import os
import types
import warnings
import weakref
from collections.abc import Iterable

from zelvonpy._propkit import (_attrlist, _getattr, _getattrinfo, _gettypedattrlist,
                               _prefetchattr, _setattr, _settypedattrlist)
from zelvonpy._core import (SOS, CallbackClass, Column, Constr, Env, GenConstr, GenExpr,
                            ParamClass, QConstr, NLConstr, Var, NLExpr, TempConstr, zelvon,
                            tupledict)
from zelvonpy._exception import ZelvonError
from zelvonpy._zlv import ZLV
from zelvonpy._matrixapi import (MConstr, MGenConstr, MLinExpr, MQConstr, MQuadExpr, MVar,
                                 MNLExpr, MNLConstr)
from zelvonpy._exprkit import (_convert_mle_to_predvar_predval, _extract_constrlike_cindex,
                               _extract_qconstrlike_cindex, _extract_genconstrlike_cindex,
                               _extract_varlike_cindex, _extract_soslike_cindex, _genexpr_key,
                               _indexname, _listify, _map_coldata_to_vars, _nd_indexed_names,
                               _simpleexpr, _wheres_bitvector, _coerce_into_nlexpr,
                               _unpack_minus, _quadexpr_to_qarrays)
from zelvonpy._util import (_all_refs_match, _axis_to_axeslist, _broadcast_shapes,
                            _bytestostring, _isscalar, _isstr, _matmul_shape, _stringtobytes)

include "model_state.pxi"
include "model_life.pxi"
include "model_attr.pxi"
include "model_registry.pxi"
include "model_build.pxi"
include "model_objective.pxi"
include "model_matrix.pxi"
include "model_solve.pxi"
include "model_nonlinear.pxi"
include "model_genconstr.pxi"
include "model_derived.pxi"
include "model_files.pxi"


class Model:
    """
      Zelvon model object.  Commonly used methods on this object are:
        getConstrs(): Get a list of model constraints
        getJSONSolution(): Get the current solution as a JSON text
        getParamInfo(): Get information on a model parameter
        getVars(): Get a list of model variables
        optimize(): Optimize the model
        printAttr(): Print one or more attributes of the model or its elements
        printQuality(): Print solution quality statistics
        printStats(): Print model statistics
        read(): Read data (start values, a basis, parameters, ...) into the model
        reset(): Discard the solution information of the model
        resetParams(): Reset the parameters of the model to their default values
        setParam(): Set a model parameter
        write(): Write the model or its data to a file
    
      Models have attributes that can be read or changed, for example numConstrs,
      numVars, status and objVal (model.numVars, model.status); see help(ZLV.attr)
      for the complete list.
    
      Additional methods: addGenConstr*(), addConstr(), addConstrs(), addRange(),
      addSOS(), addVar(), addVars(), chgCoeff(), computeIIS(), copy(), fixed(),
      getCoeff(), getCol(), getRow(), message(), presolve(), relax(), terminate(),
      update().
    
      Type help(Model.optimize) (or any other method) for more information.
      """

    @staticmethod
    def __new__(cls, *args, **kwargs):
        self = super().__new__(cls)
        self._cmodel = None
        self._internal_state = _ModelState()
        return self
    __init__ = _M___init__
    __dir__ = _M___dir__
    _mark_async_running = _M__mark_async_running
    _mark_async_done = _M__mark_async_done
    _raise_if_async_running = _M__raise_if_async_running
    dispose = _M_dispose
    _typename = property(_M__typename)
    _typeenum = property(_M__typeenum)
    close = _M_close
    __enter__ = _M___enter__
    __exit__ = _M___exit__
    __repr__ = _M___repr__
    _splitlongmessage = _M__splitlongmessage
    display = _M_display
    __getattr__ = _M___getattr__
    def __setattr__(self, name, value):
        if name[0] == "_":
            super().__setattr__(name, value)
        else:
            self.setAttr(name, value)
    _setup = _M__setup
    _getVar = _M__getVar
    _getConstr = _M__getConstr
    _owns = _M__owns
    getVars = _M_getVars
    getConstrs = _M_getConstrs
    getJSONSolution = _M_getJSONSolution
    getSOSs = _M_getSOSs
    getQConstrs = _M_getQConstrs
    getGenConstrs = _M_getGenConstrs
    getNLConstrs = _M_getNLConstrs
    getVarByName = _M_getVarByName
    getConstrByName = _M_getConstrByName
    getConcurrentEnv = _M_getConcurrentEnv
    discardConcurrentEnvs = _M_discardConcurrentEnvs
    getMultiobjEnv = _M_getMultiobjEnv
    discardMultiobjEnvs = _M_discardMultiobjEnvs
    optimize = _M_optimize
    optimizeAsync = _M_optimizeAsync
    sync = _M_sync
    optimizeBatch = _M_optimizeBatch
    computeIIS = _M_computeIIS
    tune = _M_tune
    getTuneResult = _M_getTuneResult
    writeTuneResult = _M_writeTuneResult
    remove = _M_remove
    _removeone = _M__removeone
    reset = _M_reset
    update = _M_update
    copy = _M_copy
    write = _M_write
    getParamInfo = _M_getParamInfo
    setObjective = _M_setObjective
    setObjectiveN = _M_setObjectiveN
    getObjective = _M_getObjective
    setPWLObj = _M_setPWLObj
    getPWLObj = _M_getPWLObj
    setNLObj = _M_setNLObj
    setNLObjAdv = _M_setNLObjAdv
    getNLObj = _M_getNLObj
    getNLObjAdv = _M_getNLObjAdv
    delNLObj = _M_delNLObj
    setParam = _M_setParam
    resetParams = _M_resetParams
    read = _M_read
    _attribute_index_list = _M__attribute_index_list
    getAttr = _M_getAttr
    setAttr = _M_setAttr
    prefetchAttr = _M_prefetchAttr
    message = _M_message
    relax = _M_relax
    fixed = _M_fixed
    _has_pending_deletions = _M__has_pending_deletions
    convertToFixed = _M_convertToFixed
    presolve = _M_presolve
    dualize = _M_dualize
    feasibility = _M_feasibility
    linearize = _M_linearize
    singleScenarioModel = _M_singleScenarioModel
    _feasrelax = _M__feasrelax
    feasRelaxS = _M_feasRelaxS
    feasRelax = _M_feasRelax
    printAttr = _M_printAttr
    _getConstrName = _M__getConstrName
    printQuality = _M_printQuality
    printStats = _M_printStats
    addVar = _M_addVar
    addVars = _M_addVars
    addMVar = _M_addMVar
    addLConstr = _M_addLConstr
    _addConstr = _M__addConstr
    _addNDConstr = _M__addNDConstr
    _addNDQConstr = _M__addNDQConstr
    addConstr = _M_addConstr
    addQConstr = _M_addQConstr
    addRange = _M_addRange
    addConstrs = _M_addConstrs
    _createX = _M__createX
    addMConstr = _M_addMConstr
    addMQConstr = _M_addMQConstr
    getA = _M_getA
    getQ = _M_getQ
    getQCMatrices = _M_getQCMatrices
    setMObjective = _M_setMObjective
    addSOS = _M_addSOS
    addGenConstrMax = _M_addGenConstrMax
    addGenConstrMin = _M_addGenConstrMin
    addGenConstrAbs = _M_addGenConstrAbs
    addGenConstrAnd = _M_addGenConstrAnd
    addGenConstrOr = _M_addGenConstrOr
    addGenConstrNorm = _M_addGenConstrNorm
    addGenConstrNL = _M_addGenConstrNL
    addGenConstrNLAdv = _M_addGenConstrNLAdv
    _add_one_genconstrnl_adv = _M__add_one_genconstrnl_adv
    _add_one_nlconstr = _M__add_one_nlconstr
    _add_mnlconstr_zerorhs = _M__add_mnlconstr_zerorhs
    addNLConstr = _M_addNLConstr
    addNLConstrAdv = _M_addNLConstrAdv
    getNLConstrLHS = _M_getNLConstrLHS
    getNLConstrLHSAdv = _M_getNLConstrLHSAdv
    addGenConstrIndicator = _M_addGenConstrIndicator
    _addSingleGenConstrIndicator = _M__addSingleGenConstrIndicator
    _addNDGenConstrIndicator = _M__addNDGenConstrIndicator
    addGenConstrPWL = _M_addGenConstrPWL
    addGenConstrPoly = _M_addGenConstrPoly
    addGenConstrExp = _M_addGenConstrExp
    addGenConstrLogistic = _M_addGenConstrLogistic
    addGenConstrExpA = _M_addGenConstrExpA
    addGenConstrLog = _M_addGenConstrLog
    addGenConstrLogA = _M_addGenConstrLogA
    addGenConstrPow = _M_addGenConstrPow
    addGenConstrSin = _M_addGenConstrSin
    addGenConstrCos = _M_addGenConstrCos
    addGenConstrTan = _M_addGenConstrTan
    getCoeff = _M_getCoeff
    chgCoeff = _M_chgCoeff
    getCol = _M_getCol
    getRow = _M_getRow
    getSOS = _M_getSOS
    getQCRow = _M_getQCRow
    getGenConstrMax = _M_getGenConstrMax
    getGenConstrMin = _M_getGenConstrMin
    getGenConstrAbs = _M_getGenConstrAbs
    getGenConstrAnd = _M_getGenConstrAnd
    getGenConstrOr = _M_getGenConstrOr
    getGenConstrNorm = _M_getGenConstrNorm
    getGenConstrNL = _M_getGenConstrNL
    getGenConstrNLAdv = _M_getGenConstrNLAdv
    _get_one_genconstrnl_adv = _M__get_one_genconstrnl_adv
    getGenConstrIndicator = _M_getGenConstrIndicator
    getGenConstrPWL = _M_getGenConstrPWL
    getGenConstrPoly = _M_getGenConstrPoly
    getGenConstrExp = _M_getGenConstrExp
    getGenConstrExpA = _M_getGenConstrExpA
    getGenConstrLog = _M_getGenConstrLog
    getGenConstrLogA = _M_getGenConstrLogA
    getGenConstrPow = _M_getGenConstrPow
    getGenConstrLogistic = _M_getGenConstrLogistic
    getGenConstrSin = _M_getGenConstrSin
    getGenConstrCos = _M_getGenConstrCos
    getGenConstrTan = _M_getGenConstrTan
    terminate = _M_terminate
    singularVectors = _M_singularVectors
    basisHead = _M_basisHead
    cbProceed = _M_cbProceed
    cbStopOneMultiObj = _M_cbStopOneMultiObj
    cbGet = _M_cbGet
    cbSetParam = _M_cbSetParam
    cbGetNodeRel = _M_cbGetNodeRel
    cbGetSolution = _M_cbGetSolution
    cbSetSolution = _M_cbSetSolution
    cbUseSolution = _M_cbUseSolution
    cbCut = _M_cbCut
    cbLazy = _M_cbLazy
    _cbCutOrLazy = _M__cbCutOrLazy
    _getupdatemode = _M__getupdatemode
    addQPTerms = _M_addQPTerms
    getQPTerms = _M_getQPTerms
    delQPTerms = _M_delQPTerms


cdef _finish_class():
    """Names the methods assembled from module functions after their class entries, and
    removes the module functions again."""
    namespace = globals()
    for key, value in list(Model.__dict__.items()):
        func = value.fget if isinstance(value, property) else value
        if getattr(func, "__name__", "").startswith("_M_"):
            func.__name__ = key
            func.__qualname__ = "Model." + key
    for name in [n for n in namespace if n.startswith("_M_")]:
        del namespace[name]
    for name, routine, kind, purpose, args, options, example in _FUNCDOCS:
        Model.__dict__[name].__doc__ = _FUNCDOC % (routine, kind, purpose, args, options,
                                                   example)


_finish_class()
