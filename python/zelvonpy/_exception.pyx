"""The exception class of zelvonpy and the readers of the library's last error messages."""

from zelvonpy._capi cimport ZLVenv, ZLVmodel, ZLVgeterrormsg, ZLVgetmerrormsg
from zelvonpy._util cimport _Handle


cdef object _get_model_errormsg_string(void *model):
    """The last error message of a library model's environment, as a new str."""
    cdef const char *text = ZLVgetmerrormsg(<ZLVmodel *>model)
    if text == NULL:
        return ""
    return (<bytes>text).decode("utf-8", "replace")


cdef object _get_env_errormsg_string(void *env):
    """The last error message of a library environment, as a new str."""
    cdef const char *text = ZLVgeterrormsg(<ZLVenv *>env)
    if text == NULL:
        return ""
    return (<bytes>text).decode("utf-8", "replace")


def _message_of(obj):
    """The last library error message of the model or environment that obj holds."""
    try:
        handle = obj._cmodel
    except AttributeError:
        pass
    else:
        if type(handle) is _Handle:
            return _get_model_errormsg_string((<_Handle>handle).ptr)
        return ""
    try:
        handle = obj._cenv
    except AttributeError:
        return ""
    if type(handle) is _Handle:
        return _get_env_errormsg_string((<_Handle>handle).ptr)
    return ""


class ZelvonError(Exception):
    """An error reported by Zelvon: the error code and its message.

    ZelvonError(code, message) carries the text given; ZelvonError(code, obj), with a model,
    an element, an environment or a batch, takes the last error message that the library
    recorded for that object.
    """

    def __init__(self, errno, message):
        if not isinstance(message, str):
            message = _message_of(message)
        super().__init__(errno, message)
        self.errno = errno
        self.message = message

    @property
    def code(self):
        return self.errno

    def __str__(self):
        return self.message

    def __reduce__(self):
        return (type(self), (self.errno, self.message))
