/*
 * Shows recorded field changes as a scrolling column of cards, for one mission or for the whole
 * journal. The constructor does all the work: it reads the rows once, then picks one of three
 * bodies, an error text, an empty state or one card per row. Nothing here listens for later
 * writes, so a new change shows only when the screen is opened again.
 */
#include "features/missions/audit_log_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "data/db/audit_log.h"
#include "shared/clock.h"
#include "shared/empty_state.h"
#include "shared/material_icons.h"
#include "platform/error_text.h"

AuditLogScreen::AuditLogScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav,
                               std::optional<QString> missionId, QWidget* parent)
    : PageScaffold(missionId ? "Historique des modifications" : "Journal d'audit", parent) {
  // Without a navigation object no back handler is set here; the registered route below opens the
  // screen that way.
  if (nav) setBackHandler([this, nav] { nav->pop(this); });
  try {
    AuditLog log(*scope.read(driftDbProvider));
    rows_ = missionId ? log.forMission(*missionId) : log.recentAll();
  } catch (const std::exception& e) {
    // A failed read says why instead of loading for ever.
    auto* error = new QLabel("Erreur : " + userErrorText(e));
    error->setObjectName("auditError");
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    setBody(error);
    return;
  }
  if (rows_.isEmpty()) {
    setBody(new EmptyState("history", "Aucune modification enregistrée",
                           missionId ? "Les changements de la mission apparaîtront ici."
                                     : "Les changements des missions apparaîtront ici."));
    return;
  }
  auto* content = new QWidget(scrolledBodyParent());
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(8);
  // Cards keep the order in which the log returned its rows; nothing is sorted here.
  for (const QVariantMap& row : rows_) column->addWidget(tile(row));
  column->addStretch(1);
  setBody(content, true);
}

// The conversion to local time can move the day as well: 23:30 UTC on the 5th reads as the 6th,
// 00:30, at UTC+1. An unreadable text gives an empty label, and the rest of the card still shows.
QString AuditLogScreen::shownTimestamp(const QString& stored) {
  const QDateTime dt = timestamps::parseIso(stored);
  if (!dt.isValid()) return {};
  const QDateTime local = dt.toLocalTime();
  return local.toString("dd/MM/yy") + "\n" + local.toString("HH:mm");
}

QWidget* AuditLogScreen::tile(const QVariantMap& row) {
  const AppTheme& t = appTheme();
  auto* frame = new QFrame();
  frame->setProperty("card", true);
  frame->setObjectName("auditRow");
  auto* h = new QHBoxLayout(frame);
  h->setContentsMargins(14, 10, 14, 10);
  h->setSpacing(12);
  auto* icon = new QLabel();
  icon->setPixmap(MaterialIcons::pixmap("edit_note", 22, t.scheme.primary));
  h->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(row.value("entity").toString() + " · " + row.value("field").toString());
  title->setProperty("semibold", true);
  texts->addWidget(title);
  // A null or absent old value drops the "Avant" line altogether, whereas a null new value keeps
  // its line and shows a dash, so a cleared field still reads as a change.
  const QVariant oldValue = row.value("old_value");
  if (!oldValue.isNull()) {
    auto* before = new QLabel("Avant : " + oldValue.toString());
    before->setProperty("fontPx", 12);
    before->setProperty("tone", "danger");
    before->setWordWrap(true);
    texts->addWidget(before);
  }
  const QVariant newValue = row.value("new_value");
  auto* after = new QLabel("Après : " + (newValue.isNull() ? QStringLiteral("—") : newValue.toString()));
  after->setProperty("fontPx", 12);
  after->setProperty("tone", "success");
  after->setWordWrap(true);
  texts->addWidget(after);
  h->addLayout(texts, 1);
  auto* when = new QLabel(shownTimestamp(row.value("timestamp").toString()));
  when->setAlignment(Qt::AlignRight | Qt::AlignTop);
  when->setProperty("muted", true);
  h->addWidget(when);
  return frame;
}

// The route passes no mission id, so it opens the journal of all missions.
static const ScreenRegistration kAuditLogScreen("AuditLogScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new AuditLogScreen(c.scope, nullptr, std::nullopt, c.parent);
});
