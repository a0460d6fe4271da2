#pragma once

class QLineEdit;

// Makes a length field accept readings typed by the laser metre: while the switch is
// on, each edit is passed through parseLeicaDistoInput and, when that changes the
// text, the field shows the result with the cursor at its end.
void attachLeicaDistoInput(QLineEdit* field);
