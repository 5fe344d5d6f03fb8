NAME          TINY
ROWS
 N  COST
 L  LIM1
 G  LIM2
 E  EQ
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    X1        COST      -1.0         LIM1      1.0
    MARKER                 'MARKER'                 'INTEND'
    X1        LIM2      1.0          EQ        2.5e0
    X2        COST      -2.0         LIM1      1.0
RHS
    RHS       LIM1      4.0          LIM2      1.0
    RHS       COST      -3
RANGES
    RNG       LIM1      2.0          EQ        -1
BOUNDS
 UP BND       X1        3.0
 MI BND       X2
 FR BND       X1
 BV BND       X2
ENDATA
