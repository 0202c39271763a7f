// Screen shots taken during a race.
#pragma once

int ZeScreenShotSystemOpen();
int ZeScreenShotSystemClose();
