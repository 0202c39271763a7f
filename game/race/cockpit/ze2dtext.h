// The race's table of 2D screen texts.
#pragma once

int Ze2DTextSystemOpen();
int Ze2DTextSystemClose();
