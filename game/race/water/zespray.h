// Spray particles of the boats.
#pragma once

int ZeSpraySystemOpen();
int ZeSpraySystemClose();
