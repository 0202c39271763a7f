// Read-only zip archives of stored entries, mounted over their folder.
#pragma once

int VxZipSystemOpen();
int VxZipSystemClose();
