NAME gc
ROWS
 N  OBJ
 G  g_ind   
COLUMNS
    x0        OBJ       1
    x1        OBJ       2
    x1        g_ind     2
    x2        OBJ       3
    x3        OBJ       4
    x3        g_ind     -1.5
    x4        OBJ       5
    x5        OBJ       6
    MARKER    'MARKER'                 'INTORG'
    x6        OBJ       7
    x7        OBJ       8
    x8        OBJ       9
    x9        OBJ       10
    MARKER    'MARKER'                 'INTEND'
RHS
    RHS1      g_ind     1.25
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 LO BND1      x0        1
 UP BND1      x0        10
 LO BND1      x1        1
 UP BND1      x1        10
 LO BND1      x2        1
 UP BND1      x2        10
 LO BND1      x3        1
 UP BND1      x3        10
 LO BND1      x4        1
 UP BND1      x4        10
 LO BND1      x5        1
 UP BND1      x5        10
 BV BND1      x6      
 BV BND1      x7      
 BV BND1      x8      
 BV BND1      x9      
INDICATORS
 IF g_ind     x6        0
GENCONS
 MAX g_max
    x0
    x1
    x2
 MIN g_min
    x0
    x1
    x2
    2.5
 ABS g_abs
    x3
    x4
 AND g_and
    x6
    x7
    x8
 OR g_or
    x9
    x7
    x8
 NORM 1 g_norm
    x5
    x1
    x2
 NL g_nl
    x4
    PLUS          -1          -1
    SIN           -1          0
    VARIABLE      x2          1
    VARIABLE      x1          0
 PWL g_pwl
    x1  x2
    1  0
    2  1
    2  3
    4  2
 POLY g_poly
    Options  5  0.01  0.001  -1  -1
    x1  x2
    2  2
    0  -1
 EXP g_exp
    Options  0  0.01  0.001  -1  0
    x1  x2
 EXPA g_expa
    Options  0  0.01  0.001  -1  -1
    x1  x2
    3
 LOG g_log
    Options  -1  0.01  0.01  -1  -1
    x1  x2
 LOGA g_loga
    Options  0  0.01  0.001  -1  -1
    x1  x2
    10
 POW g_pow
    Options  0  0.01  0.001  0.5  -1
    x1  x2
    2.5
 SIN g_sin
    Options  0  0.01  0.001  -1  -1
    x1  x2
 COS g_cos
    Options  1  0.5  0.001  -1  -1
    x1  x2
 TAN g_tan
    Options  0  0.01  0.001  -1  -1
    x1  x2
 LOGISTIC g_logistic
    Options  0  0.01  0.001  -1  -1
    x1  x2
ENDATA
