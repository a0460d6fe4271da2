// Every list's search field has the same clear button, drawn as the pages' other icons
// (Qt's own looks its picture up in the desktop's icon theme on a first visit).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "shared/navigation/router.h"
#include "support/dossier_screen_fixture.h"

namespace {

class SearchFieldsTest : public ::testing::Test, public DossierScreenFixture {};

TEST_F(SearchFieldsTest, EachListsSearchClearsWithTheSameButton) {
  LightThemeScope theme;
  setClient(addClient("Durand", "Anne", {}));
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  const struct {
    QString location;
    bool tab;
  } cases[] = {
      {"/clients", true},
      {"/biens", true},
      {"/missions", true},
      {"/missions/m1/biens", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    if (c.tab)
      router.go(c.location);
    else
      router.push(c.location);
    settle();
    // The search starts at the page shown, so an action of the same name on a tab opened earlier
    // is not taken for this one.
    auto* clear = router.currentPage()->findChild<QAction*>("clearSearch");
    ASSERT_NE(clear, nullptr);
    // The action has to belong to the field itself: the cast gives null for a parent of another
    // type, and the test stops there.
    auto* search = qobject_cast<QLineEdit*>(clear->parent());
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->isClearButtonEnabled());
    QToolButton* button = nullptr;
    // Qt shows an action placed in a line edit as a tool button whose default action is that
    // action, so the button is known by it and not by a name.
    for (QToolButton* b : search->findChildren<QToolButton*>())
      if (b->defaultAction() == clear) button = b;
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Effacer la recherche"));

    // The button follows the text: hidden while the field is empty, shown after "zz", hidden again
    // once the click has emptied it.
    EXPECT_FALSE(clear->isVisible());
    search->setFocus();
    QTest::keyClicks(search, "zz");
    EXPECT_TRUE(clear->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(search->text(), QString());
    EXPECT_FALSE(clear->isVisible());
    settle();
  }
}

}  // namespace
