// Growable arrays of fixed-size elements and doubly linked lists with pooled nodes.
#pragma once

int VxLListSystemOpen();
int VxLListSystemClose();
int VxListSystemOpen();
int VxListSystemClose();
