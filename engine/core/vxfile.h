// Search paths, files served from disk or a mounted archive, low-level files and read buffers.
#pragma once

int VxFileSystemOpen();
int VxFileSystemClose();
int VxLfBufSystemOpen();
int VxLfBufSystemClose();
