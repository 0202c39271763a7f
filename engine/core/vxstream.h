// Streams over files and memory.
#pragma once

int VxStreamSystemOpen();
int VxStreamSystemClose();
