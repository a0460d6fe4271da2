#pragma once

#include <string>

class QWidget;

// Checks the bottom sheet open over a window as it opened, then at 1280×800 and at
// 600×800: the panel lies inside the window, and every row of the sheet (buttons,
// cards, fields, lists) fits whole in the panel's visible part once scrolled to, and a
// list with a scroll of its own shows at least its first row. Returns
// what does not, one line per fault (empty when everything fits; a line says when no
// sheet is open); the window gets its size back.
std::string sheetRowsOutsidePanel(QWidget* window);
