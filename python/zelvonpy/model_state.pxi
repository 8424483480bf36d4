# The model state shared with the model finalizer, the model finalizer's function, and the
# detaching of a disposed model's elements.


class _ModelState:
    def __init__(self):
        self._async_in_progress = False


def _clear_env_list(envs):
    while envs:
        env = envs.pop()
        env.close()


def _finalize_model(cmodel, model_state, user_env, model_env, concurrent_envs, multiobj_envs):
    cdef ZLVmodel *model = <ZLVmodel *>_ptr(cmodel)
    cdef int rc
    if model_state._async_in_progress:
        # The library refuses to free a model whose optimization runs: stop it and wait.
        ZLVterminate(model)
        with nogil:
            ZLVsync(model)
        model_state._async_in_progress = False
        if user_env is not None:
            user_env._async_in_progress = False
        model_state.__dict__.pop("_async_model", None)
    model_env.close()
    _clear_env_list(concurrent_envs)
    _clear_env_list(multiobj_envs)
    rc = ZLVfreemodel(model)
    if rc != 0:
        raise ZelvonError(rc, "Unable to free the model")
    return None


cdef void _detach(list objs, str attr):
    for obj in objs:
        obj._cmodel = None
        obj._model = None
        setattr(obj, attr, -1)


def _finalize_objects(internal_vars, constrs, sos, qconstrs, nlconstrs, genconstrs):
    """Detaches the elements of the registries from a disposed model (no model, index -1)."""
    for objs, attr in ((internal_vars, "_colno"), (constrs, "_rowno"), (sos, "_sosno"),
                       (qconstrs, "_qconstrno"), (nlconstrs, "_nlconstrno"),
                       (genconstrs, "_genconstrno")):
        if objs is None:
            continue
        _detach(list(objs), attr)
    return None
