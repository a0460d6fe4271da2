/*
 * Appends the name input, its quick-name chips and the description input to the caller's column,
 * and hands back both line edits so that the form can read them.
 */
#include "features/mesurage/piece_name_fields.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "shared/chips.h"
#include "shared/form_fields.h"

PieceNameFields addPieceNameFields(QVBoxLayout* column, const QString& nomHint, const QString& descriptionHint) {
  PieceNameFields fields;
  QLineEdit* nom = fields.nom = new QLineEdit;
  nom->setObjectName("nom");
  nom->setPlaceholderText(nomHint);
  column->addWidget(form_fields::labelled(QStringLiteral("Nom de la pièce *"), nom));
  auto* quick = new ChipWrap;
  quick->setObjectName("nomsRapides");
  for (const char* name : {"Entrée", "Salon", "Cuisine", "Chambre", "SdB", "WC", "Couloir", "Dégagement", "Balcon"}) {
    Chip* chip = quick->addAction(QString::fromUtf8(name));
    // With the field as context object the connection ends when the field is destroyed, so the
    // captured pointer is not used after that. A tap replaces the whole text, typed or not.
    QObject::connect(chip, &Chip::clicked, nom, [nom, chip] { nom->setText(chip->text()); });
  }
  column->addWidget(quick);
  fields.description = new QLineEdit;
  fields.description->setObjectName("description");
  fields.description->setPlaceholderText(descriptionHint);
  column->addWidget(form_fields::labelled(QStringLiteral("Description globale (Optionnel)"), fields.description));
  return fields;
}
