\ Model gc
\ LP format - for model browsing. Use MPS format to capture full model detail.
Minimize
  x0 + 2 x1 + 3 x2 + 4 x3 + 5 x4 + 6 x5 + 7 x6 + 8 x7 + 9 x8 + 10 x9
Subject To
 g_ind: x6 = 0 -> 2 x1 - 1.5 x3 >= 1.25
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 1 <= x0 <= 10
 1 <= x1 <= 10
 1 <= x2 <= 10
 1 <= x3 <= 10
 1 <= x4 <= 10
 1 <= x5 <= 10
Binaries
 x6 x7 x8 x9
General Constraints
 g_max: x0 = MAX ( x1 , x2 )
 g_min: x0 = MIN ( x1 , x2 , 2.5 )
 g_abs: x3 = ABS ( x4 )
 g_and: x6 = AND ( x7 , x8 )
 g_or: x9 = OR ( x7 , x8 )
 g_norm: x5 = NORM ( 1 ) ( x1 , x2 )
 g_nl: x4 = NL : ( PLUS , -1 , -1 ) ( SIN , -1 , 0 ) ( VARIABLE , x2 , 1 ) 
  ( VARIABLE , x1 , 0 )
 g_pwl: x2 = PWL ( x1 ) : (1, 0) (2, 1) (2, 3) (4, 2)
 g_poly: ( FuncPieces=5 ) x2 = POLY ( 2 x1 ^ 2 - 1 x1 ^ 0 )
 g_exp: ( FuncNonlinear=0 ) x2 = EXP ( x1 )
 g_expa: x2 = EXPA ( 3 ^ x1 )
 g_log: ( FuncPieces=-1 FuncPieceError=0.01 ) x2 = LOG ( x1 )
 g_loga: x2 = LOG_10 ( x1 )
 g_pow: ( FuncPieceRatio=0.5 ) x2 = POW ( x1 ^ 2.5 )
 g_sin: x2 = SIN ( x1 )
 g_cos: ( FuncPieces=1 FuncPieceLength=0.5 ) x2 = COS ( x1 )
 g_tan: x2 = TAN ( x1 )
 g_logistic: x2 = LOGISTIC ( x1 )
End
