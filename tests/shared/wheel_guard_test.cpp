/*
 * Checks that turning the wheel over a form field scrolls the page around it and leaves the
 * field's value alone, with or without the focus. Each scrolling test builds a fresh form, turns
 * the wheel over its fields one by one, compares the scroll bar before and after, and finally
 * compares the values with the starting ones. The guard belongs to the application and so outlives
 * each form.
 */
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/wheel_guard.h"
#include "support/wheel.h"

namespace {

// A page taller than its window, with a drop-down, a spin box and a slider in it.
struct ScrolledForm {
  // The content widget has no parent at first: the scroll area takes ownership of it, and the
  // layout makes the fields its children, so all go with the form.
  ScrolledForm() {
    WheelGuard::install();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The field that has the focus when the page opens.
    name = new QLineEdit;
    column->addWidget(name);
    column->addSpacing(400);
    combo = new QComboBox;
    combo->addItems({"Planifiée", "En cours", "Terminée", "Annulée"});
    spin = new QSpinBox;
    spin->setValue(5);
    slider = new QSlider(Qt::Horizontal);
    slider->setValue(50);
    real = new QDoubleSpinBox;
    real->setValue(2.5);
    date = new QDateEdit(QDate(2026, 3, 5));
    time = new QTimeEdit(QTime(9, 30));
    for (QWidget* w : fields()) column->addWidget(w);
    column->addSpacing(1200);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(400, 600);
    area.show();
    // Starting at 200 leaves room to scroll both up and down.
    area.verticalScrollBar()->setValue(200);
    QApplication::processEvents();
  }
  int scrolled() const { return area.verticalScrollBar()->value(); }
  QList<QWidget*> fields() const { return {combo, spin, slider, real, date, time}; }
  // The spin boxes and the slider start away from their limits, so a wheel step let through in
  // either direction would show.
  void expectUnchanged() const {
    EXPECT_EQ(combo->currentText(), "Planifiée");
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(real->value(), 2.5);
    EXPECT_EQ(date->date(), QDate(2026, 3, 5));
    EXPECT_EQ(time->time(), QTime(9, 30));
  }

  QScrollArea area;
  QLineEdit* name;
  QComboBox* combo;
  QSpinBox* spin;
  QSlider* slider;
  QDoubleSpinBox* real;
  QDateEdit* date;
  QTimeEdit* time;
};

TEST(WheelGuardTest, UnfocusedFieldsLetThePageScroll) {
  ScrolledForm form;
  for (QWidget* w : form.fields()) {
    // Read again for each field, as the page stays where the previous turn left it.
    const int before = form.scrolled();
    turnWheel(w, -1);
    EXPECT_GT(form.scrolled(), before) << w->metaObject()->className();
    EXPECT_FALSE(w->hasFocus()) << "the wheel does not take the focus either";
  }
  form.expectUnchanged();
  EXPECT_EQ(form.combo->focusPolicy(), Qt::StrongFocus) << "a click or Tab still gives it the focus";
}

TEST(WheelGuardTest, AFocusedFieldKeepsItsValueAndThePageScrolls) {
  ScrolledForm form;
  // A widget has the focus only while its window is active.
  form.area.activateWindow();
  for (QWidget* w : form.fields()) {
    w->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(w->hasFocus()) << w->metaObject()->className();
    // Two notches down and one up do not cancel out: a spin box that took them would end at 4, not
    // back at 5.
    for (int notches : {-1, -1, 1}) {
      const int before = form.scrolled();
      turnWheel(w, notches);
      if (notches < 0) EXPECT_GT(form.scrolled(), before) << w->metaObject()->className();
      else EXPECT_LT(form.scrolled(), before) << w->metaObject()->className();
    }
    EXPECT_TRUE(w->hasFocus());
  }
  form.expectUnchanged();

  // The keyboard still changes a focused drop-down.
  form.combo->setFocus();
  QTest::keyClick(form.combo, Qt::Key_Down);
  EXPECT_EQ(form.combo->currentText(), "En cours");

  // The page's own scroll bar is a QAbstractSlider like the guarded slider, and it must still
  // answer the wheel.
  const int before = form.scrolled();
  turnWheel(form.area.verticalScrollBar(), -1);
  EXPECT_GT(form.scrolled(), before);
}

TEST(WheelGuardTest, InstalledOnce) {
  WheelGuard::install();
  WheelGuard::install();
  EXPECT_TRUE(WheelGuard::isInstalled());
  // The guard is looked up among the application's children, so one left by an earlier test in the
  // same process counts too.
  EXPECT_EQ(qApp->findChildren<WheelGuard*>().size(), 1);
}

}  // namespace
