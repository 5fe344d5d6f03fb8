NAME QP
OBJSENSE
    MAX
ROWS
 N obj
 G c1
COLUMNS
    x obj 1 c1 1
    y obj 1 c1 1
RHS
    rhs c1 1
BOUNDS
 LO bnd x -1e30
 UP bnd y 1e30
QUADOBJ
    x x 2
    x y -1
    y y 2
QCMATRIX c1
    x x 1
    y y 1
ENDATA
