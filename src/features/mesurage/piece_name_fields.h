#pragma once

#include <QString>

class QLineEdit;
class QVBoxLayout;

// The name of a new room ("Nom de la pièce *" with a chip per usual name) and its global
// description, added to a form's column.
struct PieceNameFields {
  QLineEdit* nom = nullptr;
  QLineEdit* description = nullptr;
};
PieceNameFields addPieceNameFields(QVBoxLayout* column, const QString& nomHint, const QString& descriptionHint);
