// The player boat's wake.
#pragma once

int ZeBToldSystemOpen();
int ZeBToldSystemClose();
