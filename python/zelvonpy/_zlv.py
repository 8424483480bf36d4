"""The constants of zelvonpy, as the class ZLV."""


class ZLV:
    """Zelvon constants: bounds, senses, types, statuses, error, callback and opcode codes.

    Examples: ZLV.INFINITY, ZLV.MAXIMIZE, ZLV.BINARY, ZLV.OPTIMAL, ZLV.Callback.SIMPLEX.
    """

    # Bounds and markers
    INFINITY = 1e100
    UNDEFINED = 1e101
    MAXINT = 2000000000

    # Objective sense
    MINIMIZE = 1
    MAXIMIZE = -1

    # Constraint senses
    LESS_EQUAL = "<"
    GREATER_EQUAL = ">"
    EQUAL = "="

    # Variable types
    CONTINUOUS = "C"
    BINARY = "B"
    INTEGER = "I"
    SEMICONT = "S"
    SEMIINT = "N"

    # SOS types
    SOS_TYPE1 = 1
    SOS_TYPE2 = 2

    # Basis statuses
    BASIC = 0
    NONBASIC_LOWER = -1
    NONBASIC_UPPER = -2
    SUPERBASIC = -3

    # Batch statuses
    BATCH_CREATED = 1
    BATCH_SUBMITTED = 2
    BATCH_ABORTED = 3
    BATCH_FAILED = 4
    BATCH_COMPLETED = 5

    # Library error codes
    ERROR_OUT_OF_MEMORY = 10001
    ERROR_NULL_ARGUMENT = 10002
    ERROR_INVALID_ARGUMENT = 10003
    ERROR_UNKNOWN_ATTRIBUTE = 10004
    ERROR_DATA_NOT_AVAILABLE = 10005
    ERROR_INDEX_OUT_OF_RANGE = 10006
    ERROR_UNKNOWN_PARAMETER = 10007
    ERROR_VALUE_OUT_OF_RANGE = 10008
    ERROR_NO_LICENSE = 10009
    ERROR_SIZE_LIMIT_EXCEEDED = 10010
    ERROR_CALLBACK = 10011
    ERROR_FILE_READ = 10012
    ERROR_FILE_WRITE = 10013
    ERROR_NUMERIC = 10014
    ERROR_IIS_NOT_INFEASIBLE = 10015
    ERROR_NOT_FOR_MIP = 10016
    ERROR_OPTIMIZATION_IN_PROGRESS = 10017
    ERROR_DUPLICATES = 10018
    ERROR_NODEFILE = 10019
    ERROR_Q_NOT_PSD = 10020
    ERROR_QCP_EQUALITY_CONSTRAINT = 10021
    ERROR_NETWORK = 10022
    ERROR_JOB_REJECTED = 10023
    ERROR_NOT_SUPPORTED = 10024
    ERROR_EXCEED_2B_NONZEROS = 10025
    ERROR_INVALID_PIECEWISE_OBJ = 10026
    ERROR_UPDATEMODE_CHANGE = 10027
    ERROR_CLOUD = 10028
    ERROR_MODEL_MODIFICATION = 10029
    ERROR_CSWORKER = 10030
    ERROR_TUNE_MODEL_TYPES = 10031
    # Codes of the package itself
    ERROR_NOT_IN_MODEL = 20001
    ERROR_FAILED_TO_CREATE_MODEL = 20002
    INTERNAL = 20003

    # Nonlinear expression opcodes
    OPCODE_CONSTANT = 0
    OPCODE_VARIABLE = 1
    OPCODE_PLUS = 2
    OPCODE_MINUS = 3
    OPCODE_MULTIPLY = 4
    OPCODE_DIVIDE = 5
    OPCODE_UMINUS = 6
    OPCODE_SQUARE = 7
    OPCODE_SQRT = 8
    OPCODE_SIN = 9
    OPCODE_COS = 10
    OPCODE_TAN = 11
    OPCODE_POW = 12
    OPCODE_EXP = 13
    OPCODE_LOG = 14
    OPCODE_LOG2 = 15
    OPCODE_LOG10 = 16
    OPCODE_LOGISTIC = 17
    OPCODE_TANH = 18
    OPCODE_SIGNPOW = 19

    class Status:
        """Optimization status codes (also members of ZLV itself)."""
        LOADED = 1
        OPTIMAL = 2
        INFEASIBLE = 3
        INF_OR_UNBD = 4
        UNBOUNDED = 5
        CUTOFF = 6
        ITERATION_LIMIT = 7
        NODE_LIMIT = 8
        TIME_LIMIT = 9
        SOLUTION_LIMIT = 10
        INTERRUPTED = 11
        NUMERIC = 12
        SUBOPTIMAL = 13
        INPROGRESS = 14
        USER_OBJ_LIMIT = 15
        WORK_LIMIT = 16
        MEM_LIMIT = 17
        LOCALLY_OPTIMAL = 18
        LOCALLY_INFEASIBLE = 19

    class Callback:
        # Where codes
        POLLING = 0
        PRESOLVE = 1
        SIMPLEX = 2
        MIP = 3
        MIPSOL = 4
        MIPNODE = 5
        MESSAGE = 6
        BARRIER = 7
        MULTIOBJ = 8
        IIS = 9
        PDHG = 10
        NLBAR = 11
        # What codes
        PRE_COLDEL = 1000
        PRE_ROWDEL = 1001
        PRE_SENCHG = 1002
        PRE_BNDCHG = 1003
        PRE_COECHG = 1004
        SPX_ITRCNT = 2000
        SPX_OBJVAL = 2001
        SPX_PRIMINF = 2002
        SPX_DUALINF = 2003
        SPX_ISPERT = 2004
        MIP_OBJBST = 3000
        MIP_OBJBND = 3001
        MIP_NODCNT = 3002
        MIP_SOLCNT = 3003
        MIP_CUTCNT = 3004
        MIP_NODLFT = 3005
        MIP_ITRCNT = 3006
        MIP_OPENSCENARIOS = 3007
        MIP_PHASE = 3008
        MIPSOL_SOL = 4001
        MIPSOL_OBJ = 4002
        MIPSOL_OBJBST = 4003
        MIPSOL_OBJBND = 4004
        MIPSOL_NODCNT = 4005
        MIPSOL_SOLCNT = 4006
        MIPSOL_OPENSCENARIOS = 4007
        MIPSOL_PHASE = 4008
        MIPNODE_STATUS = 5001
        MIPNODE_REL = 5002
        MIPNODE_OBJBST = 5003
        MIPNODE_OBJBND = 5004
        MIPNODE_NODCNT = 5005
        MIPNODE_SOLCNT = 5006
        MIPNODE_BRVAR = 5007
        MIPNODE_OPENSCENARIOS = 5008
        MIPNODE_PHASE = 5009
        MSG_STRING = 6001
        RUNTIME = 6002
        WORK = 6003
        MEMUSED = 6004
        MAXMEMUSED = 6005
        BARRIER_ITRCNT = 7001
        BARRIER_PRIMOBJ = 7002
        BARRIER_DUALOBJ = 7003
        BARRIER_PRIMINF = 7004
        BARRIER_DUALINF = 7005
        BARRIER_COMPL = 7006
        MULTIOBJ_OBJCNT = 8001
        MULTIOBJ_PASSCNT = 8002
        MULTIOBJ_SOL = 8003
        MULTIOBJ_ITRCNT = 8004
        MULTIOBJ_OBJBST = 8005
        MULTIOBJ_OBJBND = 8006
        MULTIOBJ_STATUS = 8007
        MULTIOBJ_MIPGAP = 8008
        MULTIOBJ_NODCNT = 8009
        MULTIOBJ_NODLFT = 8010
        MULTIOBJ_RUNTIME = 8011
        MULTIOBJ_WORK = 8012
        IIS_CONSTRMIN = 9001
        IIS_CONSTRMAX = 9002
        IIS_CONSTRGUESS = 9003
        IIS_BOUNDMIN = 9004
        IIS_BOUNDMAX = 9005
        IIS_BOUNDGUESS = 9006
        PDHG_ITRCNT = 10001
        PDHG_PRIMOBJ = 10002
        PDHG_DUALOBJ = 10003
        PDHG_PRIMINF = 10004
        PDHG_DUALINF = 10005
        PDHG_COMPL = 10006
        NLBAR_ITRCNT = 11001
        NLBAR_OBJ = 11002
        NLBAR_PRIMINF = 11003
        NLBAR_DUALINF = 11004
        NLBAR_COMPL = 11005

    def __init__(self):
        raise TypeError("ZLV is a namespace of constants and cannot be instantiated")


class _ErrorCodes:
    """The library's error codes without the ERROR_ prefix: ZLV.Error.NOT_SUPPORTED."""


for _name, _value in list(vars(ZLV).items()):
    if _name.startswith("ERROR_"):
        setattr(_ErrorCodes, _name[len("ERROR_"):], _value)
for _name, _value in list(vars(ZLV.Status).items()):
    if _name.isupper():
        setattr(ZLV, _name, _value)
ZLV.Error = _ErrorCodes
del _name, _value
