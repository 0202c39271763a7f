// Tail lines behind the boats.
#pragma once

int ZeBTailSystemOpen();
int ZeBTailSystemClose();
