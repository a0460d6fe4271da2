/*
 * Lets the user choose one mission from a bottom sheet and hands its id to a callback. The scope
 * overload first brings the live list up to date, then passes its rows to the other one, which
 * orders them and shows one row each. The position of a row links the tapped button to its
 * mission.
 */
#include "features/dashboard/tools/pick_mission.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "services/providers.h"
#include "features/missions/mission_labels.h"
#include "shared/bottom_sheet.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

const AppStyleRules pickerRules([](const AppTheme&) {
  return QStringLiteral(
      "QLabel#sheetTitle[missionPicker=\"true\"] { font-size: 16px; font-weight: 700; padding: 8px 24px 12px 24px; }\n");
});

}  // namespace

std::vector<Mission> missionsForPicker(const RowList<Mission>& missions) {
  std::vector<Mission> ordered = missions.toVector();
  // Works on a copy and keeps the order within each group: closed A, open B, closed C, open D
  // becomes B, D, A, C.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const Mission& m) { return mission_labels::isOpenStatut(m.statut); });
  return ordered;
}

void pickMission(QWidget* context, const RowList<Mission>& missions,
                 std::function<void(std::optional<QString>)> done) {
  // Here done runs before this function returns; with missions to show it runs later, when the
  // sheet finishes.
  if (missions.empty()) {
    SnackBar::showMessage(context, QStringLiteral("Aucune mission — créez-en une d'abord."));
    done(std::nullopt);
    return;
  }
  const std::vector<Mission> ordered = missionsForPicker(missions);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("HAP — choisir une mission"));
  title->setObjectName("sheetTitle");
  title->setProperty("missionPicker", true);
  column->addWidget(title);
  QList<QPushButton*> rows;
  for (const Mission& m : ordered) {
    const QString reference = m.reference.isEmpty() ? QStringLiteral("Mission sans référence") : m.reference;
    QPushButton* row = BottomSheet::listRow(QStringLiteral("assignment"), reference + QStringLiteral(" · ") + m.statut);
    row->setProperty("missionId", m.id);
    column->addWidget(row);
    rows << row;
  }
  column->addStretch(1);

  BottomSheet* sheet = BottomSheet::open(context, content);
  for (qsizetype i = 0; i < rows.size(); ++i)
    QObject::connect(rows[i], &QPushButton::clicked, sheet, [sheet, i] { sheet->done(int(i)); });
  // The handler holds its own copy of the ordered list, so a tap gives the mission shown on that
  // row even if the live list has changed meanwhile.
  QObject::connect(sheet, &BottomSheet::finished, context, [ordered, done](int result) {
    if (result < 0 || result >= int(ordered.size())) return done(std::nullopt);
    done(ordered[size_t(result)].id);
  });
}

void pickMission(QWidget* context, ProviderScope& scope, std::function<void(std::optional<QString>)> done) {
  const auto list = scope.read(missionsListProvider);
  list->setPaused(false);  // waiting under a hidden missions page: brought up to date
  if (list->isReadingAside()) list->refresh();  // the picker shows them now, not once read aside
  pickMission(context, list->value(), std::move(done));
}
