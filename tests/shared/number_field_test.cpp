/*
 * Types into NumberField key by key and checks the text it keeps, the value it reads, the message
 * it shows and the values it hands on. A key press changes the text, which is read by the rules of
 * the field's kind; the result goes out through valueEdited, or a message appears and the value
 * from before the typing is handed back. Focus matters throughout: it marks the start of the
 * typing and decides whether the page may replace the text. The Shown helper therefore puts the
 * field in an active window and records what was handed on.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

#include <gtest/gtest.h>

#include "shared/number_field.h"
#include "support/cut_widgets.h"
#include "support/type_text.h"

namespace {

using Kind = NumberField::Kind;

// A field alone in a window, with the values it hands on. The window owns the field through its
// layout.
struct Shown {
  QWidget window;
  NumberField* field;
  // In order of arrival, with nullopt for "no value", so tests can check the steps of the typing
  // and not just its end.
  QList<std::optional<double>> handed;

  explicit Shown(Kind kind) : field(new NumberField(kind, "nombre")) {
    new QVBoxLayout(&window);
    window.layout()->addWidget(field);
    window.show();
    window.activateWindow();
    // A widget gets keyboard focus only in an active window, so the focus set below would
    // otherwise not take effect.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QObject::connect(field, &NumberField::valueEdited, field, [this](std::optional<double> v) { handed << v; });
    field->lineEdit()->setFocus();
  }
  // Forgets earlier values, empties the field with a key press and then types. The emptying is
  // itself an edit, so a non-required field that held text first hands on nullopt.
  void type(const QString& text) {
    handed.clear();
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    typeText(field->lineEdit(), text);
  }
};

TEST(NumberFieldTest, ReadsACommaOrAPointAndKeepsTheTextAsTyped) {
  // Limits are included: a length of 1000 passes and 1000,5 does not. Spaces may group thousands,
  // so "1 500" reads as 1500, but "1 50" is refused. The kind's unit may follow the number: "9,5m"
  // is a length, "9,5 kg" is not.
  const struct {
    Kind kind;
    const char* typed;
    std::optional<double> value;  // none: refused
    const char* message;
  } cases[] = {
      {Kind::Length, "9,5", 9.5, ""},
      {Kind::Length, "12.35", 12.35, ""},
      {Kind::Length, "9,20", 9.2, ""},
      {Kind::Length, " 0,75 ", 0.75, ""},
      {Kind::Length, "1000", 1000, ""},
      {Kind::Length, "1000,5", std::nullopt, "Valeur attendue entre 0 et 1000"},
      {Kind::Length, "-2", std::nullopt, "Valeur attendue entre 0 et 1000"},
      {Kind::Length, "9,5m", 9.5, ""},
      {Kind::Length, "9,5 kg", std::nullopt, "Nombre attendu (ex. 9,5)"},
      {Kind::Length, "1,2,3", std::nullopt, "Nombre attendu (ex. 9,5)"},
      {Kind::Surface, "100000", 100000, ""},
      {Kind::Surface, "100001", std::nullopt, "Valeur attendue entre 0 et 100\u202F000"},
      {Kind::Levels, "3", 3, ""},
      {Kind::Levels, "0", std::nullopt, "Valeur attendue entre 1 et 200"},
      {Kind::Levels, "137000", std::nullopt, "Valeur attendue entre 1 et 200"},
      {Kind::Levels, "2,5", std::nullopt, "Nombre entier attendu"},
      {Kind::Year, "1975", 1975, ""},
      {Kind::Year, "975", std::nullopt, "Valeur attendue entre 1000 et 2100"},
      {Kind::Year, "2101", std::nullopt, "Valeur attendue entre 1000 et 2100"},
      {Kind::Percent, "5,5", 5.5, ""},
      {Kind::Percent, "120", std::nullopt, "Valeur attendue entre 0 et 100"},
      {Kind::Count, "-1", std::nullopt, "Valeur attendue entre 0 et 100\u202F000"},
      {Kind::Money, "250,50", 250.5, ""},
      {Kind::Money, "1 500", 1500, ""},
      {Kind::Money, "1 500,50 €", 1500.5, ""},
      {Kind::Money, "250 €", 250, ""},
      {Kind::Money, "1 50", std::nullopt, "Nombre attendu (ex. 9,5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Shown s(c.kind);
    s.type(c.typed);
    // The text stays exactly as typed, spaces and unit included, even when it is refused or reads
    // as a rounder number.
    EXPECT_EQ(s.field->text(), QString(c.typed));
    EXPECT_EQ(s.field->value(), c.value);
    EXPECT_EQ(s.field->message(), QString::fromUtf8(c.message));
    // The label may not exist until there is something to say, so its pointer is tested before its
    // visibility.
    EXPECT_EQ(s.field->messageLabel() && s.field->messageLabel()->isVisible(), c.message[0] != 0);
    EXPECT_EQ(s.field->lineEdit()->property("error").toBool(), c.message[0] != 0);
    if (c.value) {
      ASSERT_FALSE(s.handed.isEmpty());
      EXPECT_EQ(s.handed.last(), c.value) << "the value is handed on";
    } else {
      EXPECT_TRUE(s.handed.isEmpty() || s.handed.last() == std::nullopt)
          << "a refused text hands back the value from before the typing: none here";
    }
  }
}

TEST(NumberFieldTest, ARefusedTextGivesBackTheValueFromBeforeTheTyping) {
  Shown s(Kind::Levels);
  // The value is set while the field is not focused, and focus comes after it: that makes 4 the
  // value to go back to.
  s.field->lineEdit()->clearFocus();
  s.field->setValue(4);
  s.field->lineEdit()->setFocus();
  s.type("137000");
  // The emptied field gives nullopt, then 1, 13 and 137 are within 1 to 200. At 1370 the text is
  // refused and 4 is handed back; 13700 and 137000 are refused as well and add nothing.
  EXPECT_EQ(s.handed, (QList<std::optional<double>>{std::nullopt, 1, 13, 137, 4}))
      << "the way to 137000 went by 137, which does not stay";
  s.handed.clear();
  // Four deletions pass through 13700, 1370, 137 and 13. The last two are valid again and are
  // handed on.
  for (int i = 0; i < 4; ++i) QTest::keyClick(s.field->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(s.handed, (QList<std::optional<double>>{137, 13})) << "13700 and 1370 hand nothing more on";

  // Once the field is left, what it holds is the new start.
  s.field->lineEdit()->clearFocus();
  s.type("0");
  EXPECT_EQ(s.handed.last(), 13) << "refused: back to 13, not to 4";
}

TEST(NumberFieldTest, AnEmptyTextIsNoValueUnlessRequired) {
  Shown s(Kind::Length);
  s.type("4");
  s.type("");
  ASSERT_FALSE(s.handed.isEmpty());
  EXPECT_EQ(s.handed.last(), std::nullopt);
  EXPECT_TRUE(s.field->message().isEmpty());

  Shown required(Kind::Length);
  required.field->setRequired(true);
  required.type("4");
  // One key press empties the field. As a required field it shows a message and hands on nothing,
  // so 4 remains the last value.
  QTest::keyClick(required.field->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(required.field->message(), "Valeur requise");
  EXPECT_EQ(required.handed.last(), 4.0) << "nothing handed on for the emptied text";
}

TEST(NumberFieldTest, AValueSetByThePageNeverReplacesTheTextBeingTyped) {
  Shown s(Kind::Length);
  s.type("9,");
  ASSERT_TRUE(s.field->lineEdit()->hasFocus());
  // Showing 9 as the page would write it gives "9", without the comma, and the "5" typed next
  // would make 95 instead of 9,5.
  s.field->setValue(9.0);
  EXPECT_EQ(s.field->text(), "9,") << "focused: kept as typed";
  typeText(s.field->lineEdit(), "5");
  EXPECT_EQ(s.field->text(), "9,5");
  EXPECT_EQ(s.handed.last(), 9.5);

  s.field->lineEdit()->clearFocus();
  s.field->setValue(12.0);
  EXPECT_EQ(s.field->text(), "12") << "not focused: the page shows its value";
  s.field->setValue(1.02);
  EXPECT_EQ(s.field->text(), "1,02") << "as French users write it";
  s.field->setText("0.5");
  EXPECT_EQ(s.field->text(), "0,5");
  EXPECT_EQ(s.field->value(), 0.5);
  s.field->setText("abc");
  EXPECT_EQ(s.field->message(), "Nombre attendu (ex. 9,5)") << "a shown text that does not read says so";

  // A button's choice goes in even while the field has focus, and is handed on.
  s.field->lineEdit()->setFocus();
  s.handed.clear();
  // Unlike setValue(), fill() replaces the text under the user's focus and reports the new value,
  // as if it had been typed.
  s.field->fill("0,42");
  EXPECT_EQ(s.field->text(), "0,42");
  EXPECT_EQ(s.handed, (QList<std::optional<double>>{0.42}));
}

// A refusal shown while a number is typed ("1 5" on the way to "1 500") takes a line kept for
// it: the next field never moves under the pointer.
TEST(NumberFieldTest, ARefusalWhileTypingMovesNothingBelow) {
  Shown s(Kind::Money);
  auto* next = new QLineEdit;
  s.window.layout()->addWidget(next);
  // Lets the first layout finish, so the geometry noted next is the settled one.
  QTest::qWait(0);
  const QRect before = next->geometry();
  for (const char* typed : {"1 5", "1 500", "abc", ""}) {
    s.type(QString::fromUtf8(typed));
    QApplication::processEvents();
    // Applies a pending layout now; otherwise a move caused by the message could come after the
    // comparison and be missed.
    s.window.layout()->activate();
    EXPECT_EQ(next->geometry(), before) << typed;
  }
  s.type("1 5");
  EXPECT_FALSE(s.field->message().isEmpty()) << "the refusal is shown in its place";
}

// A field makes its message and its unit only when it shows one (most fields never do),
// and the line kept for the message is the message's own, in the tests' look and the
// program's: the field below stays where it was when the first refusal shows.
TEST(NumberFieldTest, LabelsAreMadeOnlyToShowSomething) {
  for (const bool programLook : {false, true}) {
    SCOPED_TRACE(programLook ? "the program's look" : "the tests' look");
    // Declared before the field, so the field is made under the look and destroyed before the look
    // ends. Left empty, it keeps the tests' own look.
    std::optional<AppLookScope> look;
    if (programLook) look.emplace();
    Shown s(Kind::Length);
    auto* next = new QLineEdit;
    s.window.layout()->addWidget(next);
    QTest::qWait(0);
    const QRect before = next->geometry();
    EXPECT_EQ(s.field->findChildren<QLabel*>().size(), 0);
    // The line for the message is reserved even though no label exists yet.
    EXPECT_EQ(s.field->messageLabel(), nullptr);
    s.type("2,5");
    s.field->setUnit(QString());
    EXPECT_EQ(s.field->findChildren<QLabel*>().size(), 0) << "a right text, no unit";

    s.type("abc");
    QApplication::processEvents();
    s.window.layout()->activate();
    ASSERT_NE(s.field->messageLabel(), nullptr);
    EXPECT_TRUE(s.field->messageLabel()->isVisible());
    EXPECT_EQ(next->geometry(), before) << "the first refusal takes the line kept for it";
    s.type("3");
    EXPECT_FALSE(s.field->messageLabel()->isVisible());

    s.field->setUnit("m");
    // The message label made by the refusal and the unit label made now. Once made they are
    // hidden, not deleted, so the count stays at 2 when the unit is cleared.
    EXPECT_EQ(s.field->findChildren<QLabel*>().size(), 2);
    s.field->setUnit(QString());
    EXPECT_EQ(s.field->findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(s.field->findChildren<QLabel*>().last()->isVisible(), false) << "no unit shown";
  }
}

// An example in a field is written as the user will type it.
TEST(NumberFieldTest, ExamplesAreShownWithADecimalComma) {
  // The point changes only between two digits: "Ex: 2.50" becomes "Ex: 2,50", while "1." has no
  // digit after it and stays.
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"0.00", "0,00"},
      {"Ex: 2.50", "Ex: 2,50"},
      {"Surface (ex: 1.5)", "Surface (ex: 1,5)"},
      {"Mesure 1", "Mesure 1"},
      {"1.", "1."},
  };
  for (const auto& c : cases) {
    NumberField field(Kind::Length);
    field.setPlaceholderText(QString::fromUtf8(c.given));
    EXPECT_EQ(field.lineEdit()->placeholderText(), QString::fromUtf8(c.shown)) << c.given;
  }
}

TEST(NumberFieldTest, FormsFindTheFieldThatRefusesItsText) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* a = new NumberField(Kind::Length, "a");
  auto* b = new NumberField(Kind::Levels, "b");
  layout->addWidget(a);
  layout->addWidget(b);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  b->lineEdit()->setFocus();
  typeText(b->lineEdit(), "300");
  typeText(a->lineEdit(), "4,5");
  // 300 is above the 200 allowed for levels. The search passes over the first field, whose text is
  // valid, and returns the second.
  EXPECT_EQ(NumberField::firstRefused(&form), b);
  b->lineEdit()->clear();
  // An empty text is not a refusal in a field that is not required, so nothing is found.
  EXPECT_EQ(NumberField::firstRefused(&form), nullptr);
  EXPECT_EQ(NumberField::bounds(Kind::Levels).min, 1);
  EXPECT_TRUE(NumberField::bounds(Kind::Year).whole);
}

}  // namespace
