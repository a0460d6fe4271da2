/*
 * Draws a mission's quote as a column of rows: a heading, one row per priced line, the discount
 * when there is one, and three totals above a discount button. setDevis() stores a quote and
 * rebuild() throws the rows away and makes them anew from devis_, so the rows hold no state of
 * their own. A theme change goes through the same rebuild(). Cells get their look from a
 * "devisLine" property that the registered style rules select on. The button outlives the
 * rebuilds; only its text and icon are refreshed.
 */
#include "features/missions/devis_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "features/missions/selectable_when_pointed_at.h"
#include "shared/material_icons.h"
#include "shared/text_format.h"
#include "shared/text_label.h"

namespace {

// Each row has a layout of its own, so only this shared fixed width makes the HT and TTC columns
// line up from one row to the next.
constexpr int kAmountWidth = 80;

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// The quote's cells by the kind of line they stand in.
const AppStyleRules devisRules([](const AppTheme& theme) {
  return QStringLiteral("QLabel[devisLine=\"heading\"] { color: %1; font-size: 12px; }\n"
                        "QLabel[devisLine=\"empty\"] { color: %1; }\n"
                        "QLabel[devisLine=\"adjustment\"] { color: %1; font-style: italic; }\n"
                        "QLabel[devisLine=\"discount\"] { color: %2; }\n"
                        "QLabel[devisLine=\"discountName\"] { color: %2; font-weight: 600; }\n"
                        "QLabel[devisLine=\"total\"] { font-size: 14px; font-weight: 600; }\n"
                        "QLabel[devisLine=\"grandTotal\"] { font-size: 16px; font-weight: 800; color: %3; }\n")
      .arg(css(theme.scheme.onSurfaceVariant), css(theme.semantic.success), css(theme.scheme.primary));
});

QLabel* label(const QString& text, QWidget* parent) {
  auto* l = new TextLabel(text, parent);
  selectableWhenPointedAt(l);
  return l;
}

QLabel* amount(const QString& text, QWidget* parent) {
  auto* l = label(text, parent);
  l->setFixedWidth(kAmountWidth);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setProperty("divider", true);
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  return line;
}

// A line of the table: the label taking the width, then HT and TTC; kind names the
// look of its cells (none: the text's own).
QWidget* lineRow(const QString& name, const QString& ht, const QString& ttc, const char* kind, QWidget* parent,
                 int vpad) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, vpad, 0, vpad);
  h->setSpacing(0);
  // The name must be created first: rebuild() finds it again as the row's first QLabel child to
  // restyle the discount's name.
  QLabel* cells[] = {label(name, row), amount(ht, row), amount(ttc, row)};
  h->addWidget(cells[0], 1);
  h->addWidget(cells[1]);
  h->addWidget(cells[2]);
  if (kind)
    for (QLabel* c : cells) c->setProperty("devisLine", kind);
  return row;
}

}  // namespace

DevisCard::DevisCard(QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  body_ = new QWidget(this);
  rows_ = new QVBoxLayout(body_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  v->addWidget(body_);
  v->addSpacing(8);
  auto* buttonRow = new QHBoxLayout();
  buttonRow->addStretch(1);
  remiseButton_ = new QPushButton(this);
  remiseButton_->setObjectName("remiseButton");
  remiseButton_->setIconSize(QSize(18, 18));
  buttonRow->addWidget(remiseButton_);
  v->addLayout(buttonRow);
  connect(remiseButton_, &QPushButton::clicked, this, &DevisCard::remiseRequested);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] { rebuild(); });
  // Shows the empty quote at once and sets built_, so a first setDevis() with a default quote
  // finds nothing to change.
  rebuild();
}

void DevisCard::setDevis(const Devis& devis) {
  // The host hands the quote again after each save: rows are made only for a change.
  if (built_ && devis == devis_) return;
  devis_ = devis;
  rebuild();
}

void DevisCard::rebuild() {
  built_ = true;
  // takeAt() hands over the layout item but not its widget, so both are deleted here. Spacings
  // have no widget, and deleting the null pointer does nothing.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const AppTheme& theme = appTheme();
  // At 20 % the factor is 1.2, so a line at 100 HT shows 120 TTC. The TTC of a line is derived
  // here, not stored in the quote.
  const double factor = 1 + devis_.tauxTva / 100.0;

  rows_->addWidget(lineRow("Diagnostic", "HT", "TTC", "heading", body_, 0));
  rows_->addSpacing(4);
  rows_->addWidget(divider(body_));
  if (devis_.lignes.isEmpty()) {
    auto* empty = label("Ajoutez des diagnostics pour construire le devis.", body_);
    empty->setObjectName("devisEmpty");
    empty->setProperty("devisLine", "empty");
    empty->setWordWrap(true);
    rows_->addSpacing(8);
    rows_->addWidget(empty);
    rows_->addSpacing(8);
  }
  for (const DevisLigne& l : devis_.lignes) {
    rows_->addWidget(lineRow(l.label, text_format::frenchMoney(l.prixHt), text_format::frenchMoney(l.prixHt * factor),
                             l.isAjustement ? "adjustment" : nullptr, body_, 3));
  }
  // remiseHt() is a positive amount to take off, hence the minus sign written in front of both
  // figures; a discount of zero gets no row.
  if (devis_.remiseHt() > 0) {
    QWidget* row = lineRow(devis_.remiseLabel(), "-" + text_format::frenchMoney(devis_.remiseHt()),
                           "-" + text_format::frenchMoney(devis_.remiseHt() * factor),
                           "discount", body_, 3);
    row->setObjectName("remiseRow");
    row->findChildren<QLabel*>().first()->setProperty("devisLine", "discountName");
    rows_->addWidget(row);
  }
  rows_->addWidget(divider(body_));

  auto total = [&](const QString& name, double value, bool emphasised) {
    auto* row = new QWidget(body_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    QLabel* l = label(name, row);
    QLabel* v = label(text_format::frenchMoney(value), row);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* cell : {l, v}) cell->setProperty("devisLine", emphasised ? "grandTotal" : "total");
    h->addWidget(l, 1);
    h->addWidget(v);
    rows_->addWidget(row);
  };
  // The rounded totals are used rather than totalHt(), tva() and totalTtc(), because those three,
  // each formatted alone, could appear not to add up by a cent.
  const DevisTotaux totaux = devis_.totauxArrondis();
  total("Total HT", totaux.totalHt, false);
  total("TVA (" + percentText(devis_.tauxTva) + " %)", totaux.tva, false);
  total("Total TTC", totaux.totalTtc, true);

  remiseButton_->setText(devis_.remiseValeur > 0 ? "Modifier la remise" : "Remise");
  remiseButton_->setIcon(MaterialIcons::icon("percent", 18, theme.scheme.primary));
}
