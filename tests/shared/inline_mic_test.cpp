#include <QLineEdit>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/speech_recognizer.h"
#include "shared/inline_mic.h"
#include "shared/mic_text_field.h"
#include "shared/snack_bar.h"
#include "support/type_text.h"

namespace {

class InlineMicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recognizer = std::make_shared<FakeSpeechRecognizer>();
    Platform::setSpeechRecognizer(recognizer);
    window.resize(600, 400);
    window.show();
  }
  void TearDown() override { Platform::reset(); }

  std::shared_ptr<FakeSpeechRecognizer> recognizer;
  QWidget window;
};

TEST_F(InlineMicTest, AppendsTheRecognisedWordsToTheTextThere) {
  auto* field = new QLineEdit("Fissure", &window);
  QStringList changes;
  auto* mic = new InlineMic(field, [&](const QString& t) { changes << t; }, &window);
  EXPECT_EQ(mic->toolTip(), QString("Dicter"));

  mic->click();
  EXPECT_TRUE(mic->isListening());
  EXPECT_EQ(mic->toolTip(), QString("Arrêter la dictée"));
  ASSERT_EQ(recognizer->listens.size(), 1);
  EXPECT_EQ(recognizer->listens[0].localeId, QString("fr_FR"));
  EXPECT_TRUE(recognizer->listens[0].partialResults);
  EXPECT_EQ(recognizer->listens[0].listenMode, QString("dictation"));
  EXPECT_FALSE(recognizer->listens[0].onDevice);

  recognizer->sendResult("en");
  recognizer->sendResult("en façade", true);
  EXPECT_EQ(field->text(), QString("Fissure en façade"));
  EXPECT_EQ(field->cursorPosition(), field->text().size());
  EXPECT_EQ(changes, QStringList({"Fissure en", "Fissure en façade"}));

  mic->click();
  EXPECT_FALSE(mic->isListening());
  EXPECT_EQ(recognizer->stops, 1);
  EXPECT_EQ(InlineMic::activeDictation(), nullptr);
}

TEST_F(InlineMicTest, NoSecondBlankAfterABlankAndNoneOnAnEmptyText) {
  auto* trailing = new QLineEdit("Mur ", &window);
  auto* mic = new InlineMic(trailing, {}, &window);
  mic->click();
  recognizer->sendResult("nord");
  EXPECT_EQ(trailing->text(), QString("Mur nord"));
  mic->click();

  auto* empty = new QPlainTextEdit(&window);
  auto* mic2 = new InlineMic(empty, {}, &window);
  mic2->click();
  recognizer->sendResult("mur");
  recognizer->sendResult("mur nord");
  EXPECT_EQ(empty->toPlainText(), QString("mur nord"));
}

TEST_F(InlineMicTest, LeavingTheScreenStopsTheDictation) {
  auto* field = new QLineEdit(&window);
  auto* mic = new InlineMic(field, {}, &window);
  mic->show();
  mic->click();
  ASSERT_TRUE(mic->isListening());
  window.hide();
  EXPECT_FALSE(mic->isListening());
  EXPECT_EQ(recognizer->stops, 1);
  EXPECT_EQ(InlineMic::activeDictation(), nullptr);
}

TEST_F(InlineMicTest, ASecondMicrophoneStopsTheFirst) {
  auto* a = new QLineEdit(&window);
  auto* b = new QLineEdit("B", &window);
  auto* micA = new InlineMic(a, {}, &window);
  auto* micB = new InlineMic(b, {}, &window);
  micA->click();
  micB->click();
  EXPECT_FALSE(micA->isListening());
  EXPECT_TRUE(micB->isListening());
  EXPECT_EQ(recognizer->stops, 1);
  EXPECT_EQ(InlineMic::activeDictation(), micB);
  recognizer->sendResult("deux");
  EXPECT_EQ(a->text(), QString());
  EXPECT_EQ(b->text(), QString("B deux"));
}

TEST_F(InlineMicTest, TheRecogniserEndingStopsTheButton) {
  auto* mic = new InlineMic(new QLineEdit(&window), {}, &window);
  for (const char* status : {"done", "notListening"}) {
    mic->click();
    ASSERT_TRUE(mic->isListening());
    recognizer->sendStatus("listening");
    EXPECT_TRUE(mic->isListening());
    recognizer->sendStatus(status);
    EXPECT_FALSE(mic->isListening()) << status;
  }
}

TEST_F(InlineMicTest, UnavailableRecognitionIsShownAndTheTextStays) {
  recognizer->available = false;
  auto* field = new QLineEdit("Texte", &window);
  auto* mic = new InlineMic(field, {}, &window);
  mic->click();
  EXPECT_FALSE(mic->isListening());
  EXPECT_TRUE(recognizer->listens.isEmpty());
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(),
            QString("Dictée indisponible — vérifiez les autorisations micro/reconnaissance vocale."));
  EXPECT_EQ(field->text(), QString("Texte"));
}

TEST_F(InlineMicTest, ThisComputerHasNoRecogniserButTheFieldStaysUsable) {
  Platform::setSpeechRecognizer(std::make_shared<UnavailableSpeechRecognizer>());
  QStringList changes;
  auto* field = new MicTextField("Observation", "Saisir…", 1, {}, [&](const QString& t) { changes << t; }, &window);
  field->mic()->click();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  field->lineEdit()->setFocus();
  typeText(field->lineEdit(), "Fissure réparée");
  EXPECT_EQ(field->text(), QString("Fissure réparée"));
  EXPECT_EQ(changes.last(), QString("Fissure réparée"));
}

TEST_F(InlineMicTest, DestroyingTheListeningButtonStopsTheRecogniser) {
  auto* mic = new InlineMic(new QLineEdit(&window), {}, &window);
  auto* other = new InlineMic(new QLineEdit(&window), {}, &window);
  mic->click();
  delete other;
  EXPECT_EQ(recognizer->stops, 0);
  delete mic;
  EXPECT_EQ(recognizer->stops, 1);
  EXPECT_EQ(InlineMic::activeDictation(), nullptr);
  recognizer->sendResult("après");  // nothing left to write into
}

TEST_F(InlineMicTest, MicTextFieldReportsEachChangeOnce) {
  QStringList single, multi;
  auto* line = new MicTextField("Titre", {}, 1, "Initial", [&](const QString& t) { single << t; }, &window);
  auto* area = new MicTextField("Observations", "Notes", 4, "Mur", [&](const QString& t) { multi << t; }, &window);
  EXPECT_EQ(line->label(), QString("Titre"));
  ASSERT_NE(line->lineEdit(), nullptr);
  ASSERT_NE(area->textEdit(), nullptr);
  EXPECT_TRUE(single.isEmpty());
  EXPECT_TRUE(multi.isEmpty());

  line->mic()->click();
  recognizer->sendResult("dicté");
  EXPECT_EQ(single, QStringList({"Initial dicté"}));

  area->mic()->click();
  recognizer->sendResult("nord");
  EXPECT_EQ(multi, QStringList({"Mur nord"}));
  area->textEdit()->setFocus();
  area->textEdit()->moveCursor(QTextCursor::End);
  typeText(area->textEdit(), "!");
  EXPECT_EQ(multi, QStringList({"Mur nord", "Mur nord!"}));
  EXPECT_EQ(area->text(), QString("Mur nord!"));
}

// A multi-line field nobody edits draws its text once and is painted from that picture
// until its text, size or state changes, with the pixels of the same editor painting
// itself; being edited, it paints itself.
TEST_F(InlineMicTest, AMultiLineFieldNotEditedDrawsItsTextOnce) {
  const QString text = QString("Examen visuel des parties visibles et accessibles ; sondage des bois. ").repeated(5);
  auto* field = new MicTextField("Moyens", {}, 3, text, {}, &window);
  field->setGeometry(10, 10, 400, 120);
  field->show();
  QPlainTextEdit* edit = field->textEdit();
  // The same editor painting itself, made as the field is now.
  auto painted = [&] {
    auto* plain = new QPlainTextEdit(edit->toPlainText(), &window);
    plain->setProperty("micInside", true);
    plain->setEnabled(edit->isEnabled());
    plain->setGeometry(10, 200, edit->width(), edit->height());
    plain->show();
    QApplication::processEvents();
    plain->verticalScrollBar()->setValue(edit->verticalScrollBar()->value());
    QApplication::processEvents();
    const QImage image = plain->grab().toImage();
    delete plain;
    return image;
  };
  QApplication::processEvents();
  // The window gave the keyboard to its first field.
  edit->clearFocus();
  // As on a page shown again.
  auto showAgain = [&] {
    field->hide();
    field->show();
    QApplication::processEvents();
    window.repaint();
  };
  showAgain();
  const int shown = field->textDraws();
  ASSERT_GT(shown, 0);
  for (int i = 0; i < 3; ++i) showAgain();
  EXPECT_EQ(field->textDraws(), shown);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(edit->grab().toImage(), painted()) << i;

  for (const auto& [what, change] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
           {"another text", [&] { field->showStored("Sondage au poinçon"); }},
           {"scrolled", [&] { field->showStored(text); edit->verticalScrollBar()->setValue(2); }},
           {"disabled", [&] { edit->setEnabled(false); }},
           {"narrower", [&] { field->resize(300, 120); }}}) {
    SCOPED_TRACE(what);
    change();
    QApplication::processEvents();  // the field laid out anew
    const int before = field->textDraws();
    window.repaint();
    EXPECT_EQ(field->textDraws(), before) << "drawn once";
    EXPECT_EQ(edit->grab().toImage(), painted());
  }

  // Being edited, it paints itself; left, its picture shows what was typed.
  edit->setEnabled(true);
  edit->setFocus();
  edit->moveCursor(QTextCursor::End);
  typeText(edit, "!");
  int before = field->textDraws();
  edit->viewport()->repaint();
  EXPECT_EQ(field->textDraws(), before + 1);
  edit->clearFocus();
  QApplication::processEvents();
  EXPECT_EQ(edit->grab().toImage(), painted());
}

// The user goes on typing while the words are at the transcription service: both stay,
// the words where the cursor was when the dictation started, and the field stores both.
TEST_F(InlineMicTest, TextTypedWhileTheWordsAreOnTheirWayStaysBesideThem) {
  for (const int lines : {1, 4}) {
    SCOPED_TRACE(lines);
    QStringList changes;
    auto* field = new MicTextField("Observation", {}, lines, "Mur nord", [&](const QString& t) { changes << t; },
                                   &window);
    field->show();
    QWidget* editor = field->lineEdit() ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    if (field->lineEdit()) field->lineEdit()->setCursorPosition(3);
    else {
      QTextCursor c = field->textEdit()->textCursor();
      c.setPosition(3);
      field->textEdit()->setTextCursor(c);
    }
    field->mic()->click();
    auto answer = recognizer->resultListener;
    typeText(editor, ",");  // typed at the dictation's place once it was said
    if (field->lineEdit()) field->lineEdit()->end(false);
    else field->textEdit()->moveCursor(QTextCursor::End);
    typeText(editor, " fissuré");
    answer("porteur", true);
    EXPECT_EQ(field->text(), QString("Mur porteur, nord fissuré"));
    EXPECT_EQ(changes.last(), field->text());
    // The cursor stayed where the user was typing.
    typeText(editor, "e");
    EXPECT_EQ(field->text(), QString("Mur porteur, nord fissurée"));
    field->mic()->click();
    delete field;
  }
}

// Two dictations in a row: the answer to the first comes once the second has started
// (the service is slower than the user); each keeps its own words.
TEST_F(InlineMicTest, TwoDictationsInARowKeepBothTheirWords) {
  for (const int lines : {1, 4}) {
    SCOPED_TRACE(lines);
    auto* field = new MicTextField("Observation", {}, lines, "Constat :", {}, &window);
    field->mic()->click();
    auto first = recognizer->resultListener;
    field->mic()->click();
    field->mic()->click();
    auto second = recognizer->resultListener;
    first("fissure", true);
    second("en façade", true);
    EXPECT_EQ(field->text(), QString("Constat : fissure en façade"));
    field->mic()->click();
    delete field;
  }
}

}  // namespace
