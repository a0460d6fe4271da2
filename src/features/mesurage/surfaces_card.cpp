/*
 * Builds a card of four captioned totals and later updates its figures in place. columnsOf() sets
 * the captions and their order for both functions, and showSurfaces() finds the figures by object
 * name and pairs them by position, so it must be given the valueName the card was built with.
 */
#include "features/mesurage/surfaces_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "features/shared/survey_widgets.h"
#include "shared/form_fields.h"
#include "shared/text_format.h"
#include "shared/text_label.h"

namespace {

QList<std::pair<QString, double>> columnsOf(const SurfaceTotaux& totaux) {
  return {{QStringLiteral("Hab."), totaux.habitable},
          {"Carrez", totaux.carrez},
          {QStringLiteral("Réf."), totaux.reference},
          {"Sol", totaux.sol}};
}

}  // namespace

QFrame* surfacesCard(const SurfaceTotaux& totaux, const QString& unit, const QString& valueName) {
  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 12, 12, 12);
  for (const auto& [label, value] : columnsOf(totaux)) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(2);
    QLabel* caption = form_fields::caption(label);
    caption->setAlignment(Qt::AlignCenter);
    cell->addWidget(caption);
    // It changes with every part: measured and painted from one layout of its text.
    auto* figure = new TextLabel(text_format::french(value, 2) + unit);
    figure->setObjectName(valueName);
    figure->setAlignment(Qt::AlignCenter);
    figure->setProperty("bold", true);
    survey_widgets::textLook(figure, 16);
    cell->addWidget(figure);
    row->addLayout(cell, 1);
  }
  return card;
}

void showSurfaces(QFrame* card, const SurfaceTotaux& totaux, const QString& unit, const QString& valueName) {
  // Children come in the order they were added, which is the column order: the second figure found
  // takes totaux.carrez. The loop below stops at the shorter of the two lists.
  const QList<QLabel*> figures = card->findChildren<QLabel*>(valueName);
  const auto columns = columnsOf(totaux);
  for (qsizetype i = 0; i < figures.size() && i < columns.size(); ++i) {
    const QString text = text_format::french(columns[i].second, 2) + unit;
    // A change too small to show at 2 decimals leaves the label untouched.
    if (figures[i]->text() != text) figures[i]->setText(text);
  }
}
