# The C-level message functions of _exception.

cdef object _get_model_errormsg_string(void *model)
cdef object _get_env_errormsg_string(void *env)
