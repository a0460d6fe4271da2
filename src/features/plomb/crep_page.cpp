/*
 * Gives the lead screens their shared look and the base class that ties a screen to one mission
 * and type. One set of style rules, keyed on dynamic properties, holds the fonts, class colours
 * and button accents. The helpers mostly just set those properties, so a property value and its
 * selector must stay in step. When a property changes on a widget already styled, the widget has
 * to go through restyle before the new rule shows.
 */
#include "features/plomb/crep_page.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "shared/card_style.h"
#include "shared/floating_actions.h"
#include "shared/text_label.h"
#include "shared/provider_scope.h"
#include "shared/theme.h"
#include "features/plomb/crep_providers.h"

namespace {

// A pixel size missing here has no rule, so a crepLabel asking for it would keep its inherited
// font size.
const int kSizes[] = {11, 12, 13, 14, 18};
const char* const kTypes[] = {"CREP", "Plomb_Travaux"};

const AppStyleRules crepRules([](const AppTheme&) {
  QString css;
  for (int px : kSizes) css += QStringLiteral("QLabel[crepPx=\"%1\"] { font-size: %1px; }\n").arg(px);
  css += QStringLiteral(
      "QLabel[crepWeight=\"600\"] { font-weight: 600; }\n"
      "QLabel[crepWeight=\"700\"] { font-weight: 700; }\n"
      "QLabel[crepLook=\"avatar\"] { color: white; border-radius: 13px; font-weight: 700; font-size: 12px; }\n"
      "QLabel[crepLook=\"alert\"] { color: @danger; }\n"
      "QLabel[crepLook=\"chip\"] { border: 1px solid palette(mid); border-radius: 12px; padding: 2px 8px; }\n"
      "QLabel[crepLook=\"chip\"][crepPad=\"10\"] { padding: 2px 10px; }\n"
      "QLabel[crepLook=\"badge\"] { background: @danger; color: white; border-radius: 8px; font-size: 10px;"
      " font-weight: 700; padding: 0 4px; }\n");
  // Covers classes -1 to 3; an avatar given a class outside that range would match no background
  // rule and keep only its white text.
  for (int c = -1; c <= 3; ++c) {
    const QString colour = crep::classColor(c).name();
    css += QStringLiteral(
               "QLabel[crepLook=\"avatar\"][crepClass=\"%1\"] { background: %2; }\n"
               "QLabel[crepLook=\"count\"][crepClass=\"%1\"] { color: %2; }\n")
               .arg(c)
               .arg(colour);
  }
  for (const char* type : kTypes) {
    const QColor accent = crepAccent(QLatin1String(type));
    // The radius of 22 is half the fixed height of 44, which gives the button round ends.
    css += QStringLiteral(
               "QPushButton[crepPill=\"%1\"] { background: %2; color: white; border: none; border-radius: 22px;"
               " padding: 0 20px; min-height: 44px; max-height: 44px; font-weight: 600; }\n"
               "QPushButton[crepPill=\"%1\"]:hover { background: %3; }\n")
               .arg(QLatin1String(type), accent.name(), accent.darker(112).name());
  }
  return css;
});

// A property changed on a widget already styled: that widget alone is styled again.
void restyle(QWidget* widget) {
  // A widget not polished yet reads its properties at its first polish, so there is nothing to
  // redo.
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  // Qt does not match property selectors again when a property changes; unpolish then polish
  // forces it.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

QString crepTitle(const QString& typeMission) {
  return typeMission == QLatin1String("CREP") ? QStringLiteral("CREP — NF X 46-030")
                                              : QStringLiteral("Plomb Avant Travaux — NF X 46-035");
}

QColor crepAccent(const QString& typeMission) {
  return typeMission == QLatin1String("CREP") ? QColor("#8E44AD") : QColor("#E67E22");
}

QLabel* crepLabel(const QString& text, int px, int weight) {
  // Laid out once, however many heights the layouts ask of it.
  auto* l = new TextLabel(text);
  l->setTextFormat(Qt::PlainText);  // stored or dictated words, never markup
  l->setWordWrap(true);
  l->setProperty("crepPx", px);
  // Weight 400 has no rule and needs none: the label keeps its normal weight.
  if (weight != 400) l->setProperty("crepWeight", weight);
  return l;
}

QLabel* crepClassAvatar(int classement) {
  auto* avatar = new QLabel(crep::classText(classement));
  avatar->setObjectName("classAvatar");
  avatar->setAlignment(Qt::AlignCenter);
  // A side of 26 with the rule's radius of 13 makes the square a disc.
  avatar->setFixedSize(26, 26);
  avatar->setProperty("crepLook", "avatar");
  avatar->setProperty("crepClass", classement);
  return avatar;
}

void showAvatarClass(QLabel* avatar, int classement) {
  avatar->setText(crep::classText(classement));
  // The same class again skips the costly restyle.
  if (avatar->property("crepClass").toInt() == classement) return;
  avatar->setProperty("crepClass", classement);
  restyle(avatar);
}

void showClassColour(QLabel* label, int classement) {
  label->setProperty("crepLook", "count");
  label->setProperty("crepClass", classement);
  restyle(label);
}

void styleClassCard(QFrame* frame, const QString& objectName, int classement) {
  frame->setObjectName(objectName);
  frame->setProperty("accentColor", crep::classColor(classement));
  CardStyle::setAccent(frame, crep::classColor(classement), 5);
}

QPushButton* crepPill(const QString& text, const QString& icon, const QString& typeMission) {
  QPushButton* pill = floating_actions::pill(text, icon, QColor(Qt::white));
  // Any type other than "CREP" is folded into "Plomb_Travaux", so the property matches one of the
  // rules built from kTypes.
  pill->setProperty("crepPill", typeMission == QLatin1String("CREP") ? "CREP" : "Plomb_Travaux");
  return pill;
}

CrepPage::CrepPage(ProviderScope& scope, const QString& missionId, QString typeMission, QWidget* parent)
    : DossierPage(scope, missionId, parent), typeMission_(std::move(typeMission)) {}

// The reference does not own the repository: work that outlives the call, as in
// CrepPieceScreen::changeRoom, reads and holds the shared pointer itself.
CrepRepository& CrepPage::repo() { return *scope_.read(crepRepoProvider, {missionId_, typeMission_}); }

const CrepData& CrepPage::data() { return *scope_.read(crepDataProvider); }
