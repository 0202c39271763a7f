// Vectors, matrices, quaternions and the fast trigonometric and square-root tables.
#pragma once

int VxTrigTablesBuild();
int VxTrigTablesClose();
int VxAlgebraSystemOpen();
int VxAlgebraSystemClose();
int VxMatrixSystemOpen();
int VxMatrixSystemClose();
