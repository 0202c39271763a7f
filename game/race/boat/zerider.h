// Rider models and their animation: opened once with the game, closed with it.
#pragma once

int ZeRiderAnimSystemOpen();
int ZeRiderAnimSystemClose();
