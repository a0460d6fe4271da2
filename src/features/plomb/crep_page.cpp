#include "features/plomb/crep_page.h"

#include <QLabel>

#include "shared/provider_scope.h"
#include "features/plomb/crep_providers.h"

QString crepTitle(const QString& typeMission) {
  return typeMission == QLatin1String("CREP") ? QStringLiteral("CREP — NF X 46-030")
                                              : QStringLiteral("Plomb Avant Travaux — NF X 46-035");
}

QColor crepAccent(const QString& typeMission) {
  return typeMission == QLatin1String("CREP") ? QColor("#8E44AD") : QColor("#E67E22");
}

QLabel* crepLabel(const QString& text, int px, const QString& extra) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);  // stored or dictated words, never markup
  l->setWordWrap(true);
  l->setStyleSheet(QString("font-size: %1px; %2").arg(px).arg(extra));
  return l;
}

QLabel* crepClassAvatar(int classement, int radius) {
  auto* avatar = new QLabel(crep::classText(classement));
  avatar->setObjectName("classAvatar");
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setFixedSize(2 * radius, 2 * radius);
  avatar->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px; font-weight: 700;"
                                       " font-size: %3px;")
                            .arg(crep::classColor(classement).name())
                            .arg(radius)
                            .arg(radius >= 13 ? 12 : 10));
  return avatar;
}

CrepPage::CrepPage(ProviderScope& scope, const QString& missionId, QString typeMission, QWidget* parent)
    : DossierPage(scope, missionId, parent), typeMission_(std::move(typeMission)) {}

CrepRepository& CrepPage::repo() { return *scope_.read(crepRepoProvider, {missionId_, typeMission_}); }

const CrepData& CrepPage::data() { return *scope_.read(crepDataProvider); }

void CrepPage::changeUnits(const std::function<std::optional<QString>(CrepRepository&)>& fn) {
  if (save([&] { return fn(repo()); })) bump();
  else rebuild();
}
