#pragma once

class QLabel;

// Selecting a label's text needs a text control, a whole text document, for each label,
// laid out again with the page and painted through it: the label gets it when the
// pointer first comes over it, and is laid out and painted as a plain text until then.
void selectableWhenPointedAt(QLabel* label);
