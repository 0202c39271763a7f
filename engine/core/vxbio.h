// Chunked binary files and the registry of chunk callbacks.
#pragma once

int VxBioSystemOpen();
int VxBioSystemClose();
