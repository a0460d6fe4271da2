/*
 * Listens to textEdited, which setText does not emit, so writing the parsed text back cannot set
 * off the handler again.
 */
#include "shared/leica_length_input.h"

#include <QLineEdit>

#include "shared/leica_disto.h"

void attachLeicaDistoInput(QLineEdit* field) {
  QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
    if (!LeicaDisto::enabled()) return;
    const QString parsed = parseLeicaDistoInput(text);
    if (parsed == text) return;
    field->setText(parsed);
    field->setCursorPosition(int(parsed.size()));
  });
}
