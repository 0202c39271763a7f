// Engine clock in milliseconds over a replaceable pair of time sources.
#pragma once

int VxTimerOpen();
int VxTimerClose();
