// Placing the program's own windows.
#pragma once

class QWidget;

// Puts the window in the middle of its screen: left = (screen width - window width) / 2,
// top = (screen height - window height) / 2, whatever window it was opened from.
void Fenetre_Place(QWidget& fenetre);
