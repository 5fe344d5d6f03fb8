NAME QM
ROWS
 N obj
COLUMNS
    x obj 1
QMATRIX
    x x 2
END
