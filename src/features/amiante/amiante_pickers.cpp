/*
 * Builds two bottom sheets where the user picks one entry, from the norm or from the saved
 * materials, and receives it through a callback. Each sheet is opened before its rows are made,
 * because a row's click handler needs the sheet to close it. The norm's rows are made again
 * whenever the search text changes, while the materials are laid out once.
 */
#include "features/amiante/amiante_pickers.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/elided_label.h"
#include "shared/form_fields.h"
#include "shared/theme.h"

namespace {

// These selectors rely on the property set in sheetTitle and on the object name given to the group
// labels; changing either side alone loses the style without an error.
const AppStyleRules pickerRules([](const AppTheme&) {
  return QStringLiteral("QLabel[amiantePicker=\"title\"] { font-size: 18px; font-weight: 700; }\n"
                        "QLabel#normeGroupe { font-weight: 700; padding-top: 8px; }");
});

QLabel* sheetTitle(const QString& text) {
  auto* l = new QLabel(text);
  l->setObjectName("sheetTitle");
  l->setWordWrap(true);
  l->setProperty("amiantePicker", "title");
  return l;
}

// A list row: the title over a one-line subtitle.
ClickableCard* tile(const QString& title, const QString& subtitle) {
  auto* row = new ClickableCard;
  row->setObjectName("sheetTile");
  row->setCursor(Qt::PointingHandCursor);
  auto* col = new QVBoxLayout(row);
  col->setContentsMargins(8, 6, 8, 6);
  col->setSpacing(0);
  auto* t = new QLabel(title);
  t->setObjectName("tileTitle");
  t->setWordWrap(true);
  col->addWidget(t);
  auto* s = new ElidedLabel(subtitle, 1);
  s->setObjectName("tileSubtitle");
  s->setProperty("muted", true);
  col->addWidget(s);
  return row;
}

}  // namespace

BottomSheet* showNormeSelector(QWidget* context, const NormeAmiante& norme,
                               std::function<void(const OuvrageNorme&)> onPick) {
  auto* content = new QWidget;
  content->setObjectName("normeSelector");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(8);
  col->addWidget(sheetTitle("NF X 46-020 — Tableau A.1"));
  QLineEdit* search = form_fields::searchField("Rechercher un ouvrage, une partie…");
  search->setObjectName("normeSearch");
  form_fields::addClearButton(search);
  col->addWidget(search);
  auto* list = new QWidget;
  list->setObjectName("normeList");
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  col->addWidget(list);
  col->addStretch(1);

  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.85, 0.25, 1.0);
  // The connection below keeps this lambda after the function returns, so the norm and onPick are
  // captured by copy. The rows layout is a plain pointer, usable as long as the sheet's content
  // lives.
  auto fill = [sheet, rows, norme, onPick](const QString& query) {
    // The old rows go first, otherwise each keystroke would add its results under the previous
    // ones.
    form_fields::clear(rows);
    for (const GroupeNorme& g : filterNorme(norme, query)) {
      auto* groupe = new QLabel(g.groupe);
      groupe->setObjectName("normeGroupe");
      groupe->setWordWrap(true);
      rows->addWidget(groupe);
      for (const OuvrageNorme& item : g.items) {
        ClickableCard* row = tile(item.partie, item.ouvrage);
        // The item is copied into the handler, since the filtered list it comes from is gone once
        // the loop ends.
        QObject::connect(row, &ClickableCard::clicked, sheet, [sheet, item, onPick] {
          sheet->done(0);
          onPick(item);
        });
        rows->addWidget(row);
      }
    }
  };
  // textChanged is not emitted for the initial text, so the first fill is made by hand; the empty
  // query lists the whole norm.
  fill({});
  QObject::connect(search, &QLineEdit::textChanged, sheet, fill);
  return sheet;
}

BottomSheet* showPresetSelector(QWidget* context, const PresetsAmiante& presets,
                                std::function<void(const PresetAmiante&)> onPick) {
  auto* content = new QWidget;
  content->setObjectName("presetSelector");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(4);
  // With no presets the sheet still opens, titled with (0) and without rows.
  col->addWidget(sheetTitle(QString("Matériaux enregistrés (%1)").arg(presets.size())));
  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.70, 0.25, 1.0);
  for (const PresetAmiante& preset : presets) {
    ClickableCard* row = tile(preset.nomZpso, preset.materiauSuspect);
    QObject::connect(row, &ClickableCard::clicked, sheet, [sheet, preset, onPick] {
      // The sheet is told to close before onPick runs, in the same order as in the norm's
      // selector.
      sheet->done(0);
      onPick(preset);
    });
    col->addWidget(row);
  }
  // The stretch comes after the last row, so a short list stays packed at the top.
  col->addStretch(1);
  return sheet;
}
