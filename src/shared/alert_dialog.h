#pragma once

#include <QString>

class QDialog;
class QWidget;

// A message the user acknowledges: the title, the text in a scrollable area and a
// filled "OK" that closes it. Does not block; deletes itself when closed.
QDialog* showAlert(QWidget* parent, const QString& title, const QString& message);
