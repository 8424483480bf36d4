from zelvonpy._capi cimport *
from zelvonpy._exception cimport _get_env_errormsg_string
from zelvonpy._util cimport _wrapptr, _ptr

import os

from zelvonpy._core import zelvon
from zelvonpy._exception import ZelvonError
from zelvonpy._zlv import ZLV
from zelvonpy._util import _bytestostring, _stringtobytes


class Batch:
    """
  Zelvon batch object. Commonly used methods on this object are:
    abort(): Abort the processing of the batch request
    discard(): Discard the batch request and its data from the cluster manager
    dispose(): Free the resources of this object
    getJSONSolution(): The solution of a completed batch request as a JSON text
    update(): Refresh the batch attributes from the cluster manager

  Batch objects have four attributes that can be queried:
    BatchErrorCode: The last error code of the batch request
    BatchErrorMessage: The last error message of the batch request
    BatchID: The ID of the batch request
    BatchStatus: The status of the batch request

  Use help(Batch.method) for more information on a method.
    """

    @staticmethod
    def __new__(cls, *args, **kwargs):
        self = super().__new__(cls)
        self._cbatch = None
        return self

    def __init__(self, batchID, env=None):
        cdef ZLVbatch *batch = NULL
        cdef int rc
        bid = _stringtobytes(str(batchID))
        if env is None:
            env = zelvon._getdefaultenv()
        rc = ZLVgetbatch(<ZLVenv *>_ptr(env._cenv), bid, &batch)
        if rc != 0:
            raise ZelvonError(rc, env)
        self._cbatch = _wrapptr(batch)
        self._cenv = _wrapptr(ZLVgetbatchenv(batch))
        self._uenv = env

    def __getattr__(self, name):
        cdef int flags = 0
        cdef int ival = 0
        cdef const char *sval = NULL
        cdef ZLVbatch *batch
        if self._cbatch is None:
            raise ZelvonError(0, "Batch has already been freed")
        batch = <ZLVbatch *>_ptr(self._cbatch)
        bname = _stringtobytes(name.lower())
        if ZLVgetbatchattrflags(batch, bname, &flags) != 0:
            raise AttributeError(_get_env_errormsg_string(_ptr(self._cenv)))
        if flags & 0xF == 1:
            ZLVgetbatchintattr(batch, bname, &ival)
            return ival
        if flags & 0xF == 3:
            ZLVgetbatchstrattr(batch, bname, &sval)
            return _bytestostring(<bytes>sval) if sval != NULL else ""
        raise ZelvonError(ZLV.INTERNAL, "Unexpected internal error")

    def __setattr__(self, name, value):
        cdef int flags = 0
        if name[0] == "_":
            self.__dict__[name] = value
            return
        if self._cbatch is None:
            raise ZelvonError(0, "Batch has already been freed")
        if ZLVgetbatchattrflags(<ZLVbatch *>_ptr(self._cbatch), _stringtobytes(name.lower()),
                                &flags) != 0:
            raise AttributeError(_get_env_errormsg_string(_ptr(self._cenv)))
        if flags & 0x10:
            raise AttributeError("Attribute '" + name + "' cannot be set")
        raise ZelvonError(ZLV.INTERNAL, "Unexpected internal error")

    def __del__(self):
        self.dispose()

    def dispose(self):
        """
    ROUTINE:
      dispose()

    PURPOSE:
      Free all resources associated with this Batch object.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.dispose()

    NOTES:
      The object must not be used after this call.
        """
        cdef int rc
        self._cenv = None
        self._uenv = None
        if hasattr(self, "_cbatch") and self._cbatch is not None:
            rc = ZLVfreebatch(<ZLVbatch *>_ptr(self._cbatch))
            self._cbatch = None
            if rc != 0:
                raise ZelvonError(rc, self)
        return None

    def close(self):
        """
    ROUTINE:
      close()

      Synonymous to Batch.dispose()
        """
        return self.dispose()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, traceback):
        self.close()
        return False

    def __eq__(self, other):
        if not isinstance(other, Batch):
            return False
        return self.batchID == other.batchID

    def __repr__(self):
        if self._cbatch is None:
            return "<zelvonpy.Batch, invalid or closed state>"
        return "<zelvonpy.Batch, ID {}>".format(self.BatchID)

    def __dir__(self):
        cdef int n
        cdef const char *sval = NULL
        cenv = self.__dict__.get("_cenv")
        n = ZLVgetnumbatchattributes(<ZLVenv *>_ptr(cenv)) if cenv is not None else -1
        names = []
        for i in range(n):
            ZLVgetbatchattrname(<ZLVenv *>_ptr(self._cenv), i, &sval)
            if sval != NULL:
                names.append(_bytestostring(<bytes>sval))
        return sorted(set(dir(type(self)) + list(self.__dict__.keys()) + names))

    def abort(self):
        """
    ROUTINE:
      abort()

    PURPOSE:
      The cluster manager aborts the processing of the batch request; its status becomes
      ZLV.BATCH_ABORTED.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.abort()
        """
        cdef int rc = ZLVabortbatch(_batchptr(self))
        if rc != 0:
            raise ZelvonError(rc, self)

    def retry(self):
        """
    ROUTINE:
      retry()

    PURPOSE:
      The cluster manager retries a failed or aborted batch request; its status becomes
      ZLV.BATCH_SUBMITTED.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.retry()
        """
        cdef int rc = ZLVretrybatch(_batchptr(self))
        if rc != 0:
            raise ZelvonError(rc, self)

    def discard(self):
        """
    ROUTINE:
      discard()

    PURPOSE:
      The cluster manager discards the input and output data of the batch request, the
      stored solution included; later queries fail with ZLV_ERROR_DATA_NOT_AVAILABLE.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.discard()
        """
        cdef int rc = ZLVdiscardbatch(_batchptr(self))
        if rc != 0:
            raise ZelvonError(rc, self)

    def update(self):
        """
    ROUTINE:
      update()

    PURPOSE:
      Refresh all batch attributes from the cluster manager; they are cached locally.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.update()
        """
        cdef int rc = ZLVupdatebatch(_batchptr(self))
        if rc != 0:
            raise ZelvonError(rc, self)

    def getJSONSolution(self):
        """
    ROUTINE:
      getJSONSolution()

    PURPOSE:
      The stored solution of a completed batch request (status ZLV.BATCH_COMPLETED) as a
      JSON string.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The JSON string of the current solution.

    EXAMPLE:
      print(batch.getJSONSolution())
        """
        cdef char *text = NULL
        cdef int rc = ZLVgetbatchjsonsolution(_batchptr(self), &text)
        if rc != 0:
            raise ZelvonError(rc, self)
        try:
            return (<bytes>text).decode("utf-8", "strict") if text != NULL else ""
        finally:
            ZLVfree(text)

    def writeJSONSolution(self, filename):
        """
    ROUTINE:
      writeJSONSolution(filename)

    PURPOSE:
      Write the stored solution of a completed batch request to a file.

    ARGUMENTS:
      filename (path-like): The file to write; its name must end in ".json.gz".

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.writeJSONSolution("solution.json.gz")
        """
        cdef int rc = ZLVwritebatchjsonsolution(_batchptr(self), os.fsencode(filename))
        if rc != 0:
            raise ZelvonError(rc, self)


cdef ZLVbatch *_batchptr(batch) except? NULL:
    # A detached batch hands a null handle to the library, which refuses it with 10003.
    handle = batch.__dict__.get("_cbatch")
    if handle is None:
        return NULL
    return <ZLVbatch *>_ptr(handle)
