#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "features/shared/dossier_page.h"
#include "features/termites/dossier_tick.h"
#include "features/termites/termites_providers.h"
#include "shared/provider_scope.h"
#include "shared/theme.h"

namespace {

// A dossier page whose body is one field showing the counter.
class CountingPage : public DossierPage {
 public:
  CountingPage(ProviderScope& scope, QWidget* parent) : DossierPage(scope, "m1", parent) { rebuild(); }
  QLineEdit* field() const { return body() ? body()->findChild<QLineEdit*>("champ") : nullptr; }

 private:
  void build() override {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    auto* field = new QLineEdit(QString::number(scope().read(dossierTickProvider)->value()));
    field->setObjectName("champ");
    col->addWidget(field);
    setBody(page);
  }
};

// Pages follow the dossier counter only while shown: a page not shown builds once,
// when shown again, however many writes came meanwhile; the page that shows its own
// write in place is not built again, the others are.
TEST(DossierPageTest, OnlyShownPagesBuildAndTheWriterIsLeftAsItIs) {
  ProviderScope scope;
  QWidget window;
  new QVBoxLayout(&window);
  auto* shown = new CountingPage(scope, &window);
  auto* hidden = new CountingPage(scope, &window);
  window.layout()->addWidget(shown);
  window.layout()->addWidget(hidden);
  window.show();
  hidden->hide();
  ASSERT_EQ(shown->buildCount(), 1);
  ASSERT_EQ(hidden->buildCount(), 1);

  for (int i = 0; i < 5; ++i) shown->bump();
  EXPECT_EQ(shown->buildCount(), 6);
  EXPECT_EQ(hidden->buildCount(), 1);
  Q_EMIT AppThemeController::instance().changed(appTheme());
  EXPECT_EQ(shown->buildCount(), 7);
  EXPECT_EQ(hidden->buildCount(), 1);

  hidden->show();
  EXPECT_EQ(hidden->buildCount(), 2);
  EXPECT_EQ(hidden->field()->text(), "5");
  hidden->hide();
  hidden->show();
  EXPECT_EQ(hidden->buildCount(), 2) << "nothing changed meanwhile";

  QLineEdit* typing = shown->field();
  typing->setFocus();
  typing->setText("en cours");
  typing->setCursorPosition(3);
  shown->bumpOthers();
  EXPECT_EQ(shown->buildCount(), 7);
  EXPECT_EQ(shown->field(), typing);
  EXPECT_EQ(typing->text(), "en cours");
  EXPECT_EQ(typing->cursorPosition(), 3);
  EXPECT_EQ(hidden->buildCount(), 3) << "the other page on screen follows";
  EXPECT_EQ(hidden->field()->text(), "6");
}

}  // namespace
