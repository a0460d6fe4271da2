#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/descriptif_element_sheet.h"
#include "features/mesurage/descriptif_element_table.h"
#include "features/mesurage/piece_descriptif_screen.h"
#include "features/mesurage/suggest_field.h"
#include "mesurage_fixture.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/empty_state.h"
#include "support/light_theme_scope.h"
#include "support/program_style_scope.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

// The statements run on a connection while it lives, as written.
class StatementLog {
 public:
  explicit StatementLog(SqliteDb& db) : db_(db.handle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::traced, this);
  }
  ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  // How many contained this text.
  int count(const QString& part) const {
    return int(std::count_if(sql_.begin(), sql_.end(), [&](const QString& s) { return s.contains(part); }));
  }
  void clear() { sql_.clear(); }

 private:
  static int traced(unsigned, void* self, void*, void* sql) {
    static_cast<StatementLog*>(self)->sql_ << QString::fromUtf8(static_cast<const char*>(sql));
    return 0;
  }
  sqlite3* db_;
  QStringList sql_;
};

class DescriptifScreensTest : public ::testing::Test {
 protected:
  Json storedOf(const QString& pieceId) {
    return Json::parse(f.repo().byId(pieceId)->value("descriptif_json").toString().toStdString());
  }
  void describe(const QString& pieceId, const char* json) { f.repo().update(pieceId, {{"descriptif_json", json}}); }
  PieceDescriptifScreen* openRoom(const QString& pieceId) {
    return f.open<PieceDescriptifScreen>("/missions/" + f.missionId + "/mesurage/piece/" + pieceId + "/descriptif");
  }
  DescriptifBienScreen* openBien() {
    return f.open<DescriptifBienScreen>("/missions/" + f.missionId + "/termites/descriptif");
  }
  // A room's table of elements on the property screen.
  static DescriptifElementTable* tableOf(DescriptifBienScreen* screen, const QString& pieceId) {
    for (QWidget* card : screen->findChildren<QWidget*>("pieceDescriptifCard"))
      if (card->property("pieceId").toString() == pieceId) return card->findChild<DescriptifElementTable*>();
    return nullptr;
  }
  // The type labels of a room's table on the property screen.
  QStringList typesOf(DescriptifBienScreen* screen, const QString& pieceId) {
    QStringList out;
    if (DescriptifElementTable* table = tableOf(screen, pieceId))
      for (int i = 0; i < table->count(); ++i) out << table->element(i).typeLabel;
    return out;
  }
  // The line of the property screen showing this type label.
  struct Line {
    DescriptifElementTable* table = nullptr;
    int index = -1;
    explicit operator bool() const { return table; }
  };
  static Line line(DescriptifBienScreen* screen, const QString& typeLabel) {
    for (auto* table : screen->findChildren<DescriptifElementTable*>())
      for (int i = 0; i < table->count(); ++i)
        if (table->element(i).typeLabel == typeLabel) return {table, i};
    return {};
  }
  // A tap as the user makes it: on the line, or on its delete button.
  static void tapLine(const Line& l) {
    QTest::mouseClick(l.table, Qt::LeftButton, {}, l.table->lineRect(l.index).center());
  }
  static void tapDelete(const Line& l) {
    QTest::mouseClick(l.table, Qt::LeftButton, {}, l.table->deleteRect(l.index).center());
  }
  DescriptifElementSheet* sheet() {
    for (auto* s : f.window->findChildren<DescriptifElementSheet*>())
      if (s->isVisible()) return s;
    return nullptr;
  }
  static void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MesurageFixture f;
};

TEST_F(DescriptifScreensTest, RoomFormKeepsTheMarksOfTheValuesLeftInPlace) {
  const QString salon = f.room("Salon", "RDC");
  describe(salon, R"({"portes":"PVC ; Bois vitré","fenetres":"PVC ; Bois ; Alu",
    "fenetres_list":["PVC","Bois","Alu"],"fenetres_reperes":["A","","B"],"plafond":"Staff",
    "extras":[{"label":"VMC","value":"Simple flux"}]})");
  PieceDescriptifScreen* screen = openRoom(salon);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Descriptif Matériaux"));
  EXPECT_EQ(f.find<QLineEdit>("portes_0")->text(), QString("PVC"));
  EXPECT_EQ(f.find<QLineEdit>("portes_1")->text(), QString("Bois vitré"));
  EXPECT_EQ(f.find<QLineEdit>("portes_1")->placeholderText(), QString("Portes – type 2"));
  EXPECT_EQ(f.find<QLineEdit>("sol_0")->placeholderText(), QString("Description sol…"));

  f.find<QToolButton>("supprimer_fenetres_1")->click();
  settle();
  f.find<QPushButton>("ajouterExtra")->click();
  settle();
  f.find<QToolButton>("ajouter_sol")->click();
  settle();
  typeText(f.find<QLineEdit>("sol_1"), "Carrelage");
  typeText(f.find<QLineEdit>("extraLabel_0"), "  ");
  f.find<QLineEdit>("plafond")->setFocus();
  f.find<QLineEdit>("plafond")->selectAll();
  typeText(f.find<QLineEdit>("plafond"), " Lambris ");
  EXPECT_EQ(f.find<QLineEdit>("sol_1")->text(), QString("Carrelage")) << "typing survives the rebuilds";
  screen->validerButton()->click();
  settle();

  const Json d = storedOf(salon);
  EXPECT_EQ(d["fenetres"], "PVC ; Alu");
  EXPECT_EQ(d["fenetres_reperes"], Json::parse(R"(["A","B"])")) << "each value keeps its own mark";
  EXPECT_EQ(d["portes_list"], Json::parse(R"(["PVC","Bois vitré"])"));
  EXPECT_FALSE(d.contains("portes_reperes"));
  EXPECT_EQ(d["sol"], "Carrelage");
  EXPECT_EQ(d["plafond"], "Lambris");
  EXPECT_EQ(d["extras"], Json::parse(R"([{"label":"VMC","value":"Simple flux"}])")) << "blank extra dropped";
  EXPECT_EVENTUALLY_TRUE(qobject_cast<PieceDescriptifScreen*>(f.router->currentPage()) == nullptr);
}

// Each edit is stored as it is typed: back never asks, and closes with the room holding
// what the form shows.
TEST_F(DescriptifScreensTest, EditsAreStoredAsTypedAndBackNeverAsks) {
  const QString salon = f.room("Salon", "RDC");
  describe(salon, R"({"sol":"Parquet","sol_list":["Parquet"]})");
  auto isOpen = [&] { return qobject_cast<PieceDescriptifScreen*>(f.router->currentPage()) != nullptr; };

  PieceDescriptifScreen* screen = openRoom(salon);
  ASSERT_NE(screen, nullptr);
  f.find<QToolButton>("ajouter_mur")->click();  // an empty value changes nothing stored
  settle();
  EXPECT_EQ(storedOf(salon), Json::parse(R"({"sol":"Parquet","sol_list":["Parquet"]})"));
  typeText(f.find<QLineEdit>("mur_0"), "Peinture");
  EXPECT_EQ(storedOf(salon)["mur"], "Peinture") << "stored as typed";
  EXPECT_EQ(storedOf(salon)["sol"], "Parquet");
  screen->goBack();
  settle();
  EXPECT_EQ(f.dialog("abandonDialog"), nullptr);
  EXPECT_EVENTUALLY_TRUE(!isOpen());
  EXPECT_EQ(storedOf(salon)["mur"], "Peinture");
}

// The form is made once: a tap that adds or removes a value or an element adds or removes
// that line only, the field being typed in keeps its widget, text and keyboard, and a
// write from another page changes nothing the form shows.
TEST_F(DescriptifScreensTest, TapsAndOutsideWritesLeaveTheFormInPlace) {
  const QString salon = f.room("Salon", "RDC");
  describe(salon, R"({"fenetres":"PVC ; Bois ; Alu","extras":[{"label":"VMC","value":"Simple flux"}]})");
  PieceDescriptifScreen* screen = openRoom(salon);
  ASSERT_NE(screen, nullptr);
  QApplication::setActiveWindow(f.window.get());
  settle();
  auto* sol = f.find<QLineEdit>("sol_0");
  sol->setFocus();
  typeText(sol, "Parq");
  const int builds = screen->buildCount();
  QWidget* body = screen->body();
  QLineEdit* pvc = f.find<QLineEdit>("fenetres_0");
  QLineEdit* alu = f.find<QLineEdit>("fenetres_2");
  QLineEdit* vmc = f.find<QLineEdit>("extraLabel_0");

  auto unchanged = [&](const char* step) {
    EXPECT_EQ(screen->buildCount(), builds) << step;
    EXPECT_EQ(screen->body(), body) << step;
    EXPECT_EQ(f.find<QLineEdit>("sol_0"), sol) << step;
    EXPECT_EQ(sol->text(), QString("Parq")) << step;
    EXPECT_TRUE(sol->hasFocus()) << step;
    EXPECT_EQ(f.find<QLineEdit>("fenetres_0"), pvc) << step;
  };

  f.find<QToolButton>("ajouter_sol")->click();
  settle();
  unchanged("a value added to the field's own material");
  EXPECT_EQ(sol->placeholderText(), QString("Sol – type 1"));
  ASSERT_NE(f.find<QLineEdit>("sol_1"), nullptr);
  EXPECT_EQ(f.find<QLineEdit>("sol_1")->placeholderText(), QString("Sol – type 2"));
  EXPECT_EQ(f.find<QLineEdit>("sol_2"), nullptr);

  f.find<QToolButton>("supprimer_fenetres_1")->click();
  settle();
  unchanged("a value removed");
  EXPECT_EQ(f.find<QLineEdit>("fenetres_1"), alu) << "the line after it moves up, same widget";
  EXPECT_EQ(f.find<QLineEdit>("fenetres_2"), nullptr);
  EXPECT_EQ(f.find<QToolButton>("supprimer_fenetres_1"), alu->parentWidget()->parentWidget()->findChild<QToolButton*>());
  typeText(alu, " anodisé");

  f.find<QPushButton>("ajouterExtra")->click();
  settle();
  unchanged("an element added");
  EXPECT_EQ(f.find<QLineEdit>("extraLabel_0"), vmc);
  typeText(f.find<QLineEdit>("extraLabel_1"), "Radiateur");
  f.find<QToolButton>("supprimerExtra_0")->click();
  settle();
  unchanged("an element removed");
  EXPECT_EQ(f.find<QLineEdit>("extraLabel_0")->text(), QString("Radiateur"));
  EXPECT_EQ(f.find<QLineEdit>("extraLabel_1"), nullptr);

  sol->setFocus();
  f.repo().update(salon, {{"description", "Pièce de vie"}});
  f.bump();
  settle();
  EXPECT_EQ(screen->body(), body) << "a write from elsewhere";
  EXPECT_EQ(f.find<QLineEdit>("sol_0"), sol);
  EXPECT_EQ(sol->text(), QString("Parq"));
  EXPECT_TRUE(sol->hasFocus());
  EXPECT_EQ(f.find<QLineEdit>("fenetres_1")->text(), QString("Alu anodisé"));

  typeText(f.find<QLineEdit>("sol_1"), "Carrelage");
  screen->validerButton()->click();
  settle();
  const Json d = storedOf(salon);
  EXPECT_EQ(d["sol"], "Parq ; Carrelage");
  EXPECT_EQ(d["fenetres"], "PVC ; Alu anodisé");
  EXPECT_EQ(d["extras"], Json::parse(R"([{"label":"Radiateur","value":""}])"));
}

TEST_F(DescriptifScreensTest, SuggestionsShowWhileTheFieldHasTheKeyboard) {
  const QString salon = f.room("Salon", "RDC");
  ASSERT_NE(openRoom(salon), nullptr);
  QApplication::setActiveWindow(f.window.get());
  auto* field = qobject_cast<SuggestField*>(f.find<QLineEdit>("sol_0")->parentWidget());
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->stripVisible());
  field->lineEdit()->setFocus();
  settle();
  EXPECT_TRUE(field->stripVisible());
  EXPECT_EQ(field->shownSuggestions().size(), 24);
  typeText(field->lineEdit(), "PARQ");
  settle();
  EXPECT_EQ(field->shownSuggestions(), QStringList({"Parquet massif", "Parquet flottant", "Parquet stratifié"}));
  for (Chip* chip : field->findChildren<Chip*>())
    if (chip->text() == "Parquet flottant" && chip->isVisible()) chip->click();
  settle();
  EXPECT_EQ(field->text(), QString("Parquet flottant"));
  EXPECT_EQ(field->shownSuggestions(), QStringList({"Parquet flottant"}));
  EXPECT_EQ(qobject_cast<PieceDescriptifScreen*>(f.router->currentPage())->form().values["sol"][0].text,
            QString("Parquet flottant"));
}

TEST_F(DescriptifScreensTest, PropertyTableWithQueuedMarksEditsAndDeletion) {
  const QString salon = f.room("Salon", "RDC");
  const QString cuisine = f.room("Cuisine", "RDC");
  const QString chambre = f.room("Chambre", "R+1");
  describe(cuisine, R"({"portes":"PVC ; Bois vitré","plafond":"Placo"})");
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  QStringList order;
  for (QWidget* card : screen->findChildren<QWidget*>("pieceDescriptifCard")) order << card->property("pieceId").toString();
  EXPECT_EQ(order, QStringList({chambre, cuisine, salon})) << "by level text, then name";
  EXPECT_EQ(typesOf(screen, cuisine), QStringList({"Plafond", "Porte 1", "Porte 2"}));

  for (QWidget* card : screen->findChildren<QWidget*>("pieceDescriptifCard"))
    if (card->property("pieceId").toString() == salon) card->findChild<QPushButton*>("ajouterElement")->click();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "");
  sheet()->findChild<ChoiceChips*>("types")->chipFor("fenetres")->click();
  settle();
  for (const char* m : {"A", "A", "B"}) {
    sheet()->findChild<ChipWrap*>("reperes")->chip(m)->click();
    settle();
  }
  EXPECT_EQ(sheet()->findChild<QLabel*>("queueCount")->text(), QString("3 élément(s) : "));
  typeText(sheet()->description()->lineEdit(), "PVC double vitrage");
  sheet()->saveButton()->click();
  settle();
  EXPECT_EQ(typesOf(screen, salon), QStringList({"Fenêtre A", "Fenêtre A", "Fenêtre B"}));
  EXPECT_EQ(storedOf(salon)["fenetres_reperes"], Json::parse(R"(["A","A","B"])"));

  ASSERT_TRUE(line(screen, "Fenêtre B"));
  tapLine(line(screen, "Fenêtre B"));
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->description()->text(), QString("PVC double vitrage"));
  sheet()->findChild<ChoiceChips*>("reperes")->chipFor("C")->click();
  sheet()->description()->lineEdit()->clear();
  typeText(sheet()->description()->lineEdit(), "Alu");
  sheet()->saveButton()->click();
  settle();
  EXPECT_EQ(typesOf(screen, salon), QStringList({"Fenêtre A", "Fenêtre A", "Fenêtre C"}));

  ASSERT_TRUE(line(screen, "Porte 1"));
  tapDelete(line(screen, "Porte 1"));
  auto* dialog = f.dialog("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(MesurageFixture::texts(dialog->findChildren<QLabel*>()).contains("« Porte 1 : PVC »"));
  MesurageFixture::press(dialog, "Supprimer");
  settle();
  EXPECT_EQ(typesOf(screen, cuisine), QStringList({"Plafond", "Porte"}));
  EXPECT_EQ(storedOf(cuisine)["portes"], "Bois vitré");
  EXPECT_EQ(screen->findChildren<QWidget*>("pieceDescriptifCard").size(), 3);
}

// The first click into the list, cards still to come below, lands where it was aimed:
// nothing moves under the pointer between the press and the release, and the line opens.
TEST_F(DescriptifScreensTest, TheFirstClickIntoAListOfCardsToComeLandsInPlace) {
  for (int i = 0; i < 40; ++i)
    describe(f.room(QString("Pièce %1").arg(i, 2, 10, QChar('0')), "RDC"),
             R"({"portes":"PVC ; Bois vitré","plafond":"Placo","sol":"Carrelage"})");
  f.window->resize(1000, 600);
  QApplication::setActiveWindow(f.window.get());
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  settle();
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(300);
  settle();
  const int madeBefore = int(screen->findChildren<QWidget*>("pieceDescriptifCard").size());
  ASSERT_LT(madeBefore, 40) << "cards are still to come";
  // A line in view, on a card made.
  Line target;
  for (auto* table : screen->findChildren<DescriptifElementTable*>()) {
    const QRect r(table->mapTo(scroll->viewport(), table->lineRect(1).topLeft()), table->lineRect(1).size());
    if (table->isVisible() && scroll->viewport()->rect().contains(r)) {
      target = {table, 1};
      break;
    }
  }
  ASSERT_TRUE(target);
  const QString aimed = target.table->element(1).value;
  const QPoint point = target.table->lineRect(1).center();
  const auto inView = [&] { return target.table->mapTo(scroll->viewport(), point); };
  const QPoint where = inView();
  const int value = scroll->verticalScrollBar()->value();

  QTest::mousePress(target.table, Qt::LeftButton, {}, point);
  EXPECT_EQ(inView(), where) << "the row stays under the pointer as it is pressed";
  settle();
  ASSERT_EQ(QApplication::focusWidget(), target.table) << "the click gave the list the focus";
  EXPECT_EQ(screen->findChildren<QWidget*>("pieceDescriptifCard").size(), madeBefore) << "nothing made under the press";
  EXPECT_EQ(inView(), where) << "the row stays under the pointer";
  EXPECT_EQ(scroll->verticalScrollBar()->value(), value);
  QTest::mouseRelease(target.table, Qt::LeftButton, {}, point);
  settle();
  EXPECT_EQ(inView(), where);
  ASSERT_NE(sheet(), nullptr) << "the click opened the line";
  EXPECT_EQ(sheet()->description()->text(), aimed);
  // The cards to come made at once (as Tab makes them) do not move those in view either.
  screen->makeEveryCard();
  EXPECT_EQ(screen->findChildren<QWidget*>("pieceDescriptifCard").size(), 40);
  EXPECT_EQ(inView(), where);
}

// The property table is made once: a write here or from another page sets the labels
// that changed, an element or a room added or removed adds or removes its line or card
// only, the other widgets stay, and the page keeps its scroll position. Its own writes
// tell the other pages only.
TEST_F(DescriptifScreensTest, PropertyTableFollowsWritesInPlace) {
  QStringList ids;
  for (int i = 0; i < 10; ++i) {
    ids << f.room(QString("Pièce %1").arg(i), "RDC");
    describe(ids.last(), R"({"portes":"PVC ; Bois vitré","plafond":"Placo","extras":[{"label":"VMC","value":"Simple flux"}]})");
  }
  const QString cuisine = ids[4];
  f.window->resize(1000, 600);
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  screen->makeEveryCard();
  settle();
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 400);
  scroll->verticalScrollBar()->setValue(400);
  const int builds = screen->buildCount();
  QWidget* body = screen->body();
  auto cards = [&] {
    QHash<QString, QWidget*> byRoom;
    for (QWidget* card : screen->findChildren<QWidget*>("pieceDescriptifCard"))
      if (card->isVisibleTo(screen)) byRoom.insert(card->property("pieceId").toString(), card);
    return byRoom;
  };
  // A room's lines from top to bottom, each known by its identity.
  auto tableIn = [&](const QString& pieceId) { return cards().value(pieceId)->findChild<DescriptifElementTable*>(); };
  auto linesOf = [&](const QString& pieceId) {
    QList<quint64> lines;
    DescriptifElementTable* table = tableIn(pieceId);
    for (int i = 0; i < table->count(); ++i) lines << table->lineId(i);
    return lines;
  };
  auto at = [&](quint64 line) {
    DescriptifElementTable* table = tableIn(cuisine);
    for (int i = 0; i < table->count(); ++i)
      if (table->lineId(i) == line) return i;
    return -1;
  };
  auto cellsOf = [&](quint64 line) {
    const int i = at(line);
    return i < 0 ? QString() : tableIn(cuisine)->element(i).typeLabel + " : " + tableIn(cuisine)->valueText(i);
  };
  auto numberOf = [&](quint64 line) {
    const int i = at(line);
    return i < 0 ? QString() : tableIn(cuisine)->numberText(i);
  };
  auto countOf = [&](const QString& pieceId) {
    return cards().value(pieceId)->findChild<QLabel*>("elementsCount")->text();
  };
  const QHash<QString, QWidget*> before = cards();
  ASSERT_EQ(before.size(), 10);
  const QList<quint64> lines = linesOf(cuisine);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(numberOf(lines[1]), QString("2"));
  const quint64 plafond = lines[0], boisVitre = lines[2];
  EXPECT_EQ(cellsOf(lines[1]), QString("Porte 1 : PVC"));
  auto othersUntouched = [&](const char* step) {
    EXPECT_EQ(screen->body(), body) << step;
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 400) << step;
    const QHash<QString, QWidget*> now = cards();
    for (auto it = before.begin(); it != before.end(); ++it)
      if (now.contains(it.key())) EXPECT_EQ(now.value(it.key()), it.value()) << step;
  };

  // Deleted here: its line goes, the next door's line shows "Porte" in its own labels.
  tapDelete({tableIn(cuisine), 1});
  MesurageFixture::press(f.dialog("confirmDialog"), "Supprimer");
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  othersUntouched("an element deleted here");
  EXPECT_EQ(linesOf(cuisine), QList<quint64>({lines[0], lines[2], lines[3]})) << "the lines left stay";
  EXPECT_EQ(cellsOf(boisVitre), QString("Porte : Bois vitré"));
  EXPECT_EQ(numberOf(boisVitre), QString("2"));
  EXPECT_EQ(countOf(cuisine), QString("3 éléments"));
  EXPECT_EQ(storedOf(cuisine)["portes"], "Bois vitré");

  // Added here with the sheet: one line more, the numbers after it follow.
  for (QPushButton* b : cards().value(cuisine)->findChildren<QPushButton*>("ajouterElement")) b->click();
  ASSERT_NE(sheet(), nullptr);
  typeText(sheet()->description()->lineEdit(), "Carrelage");
  sheet()->saveButton()->click();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  othersUntouched("an element added here");
  const QList<quint64> added = linesOf(cuisine);
  ASSERT_EQ(added.size(), 4);
  EXPECT_EQ(cellsOf(added[0]), QString("Sol : Carrelage"));
  EXPECT_EQ(added.mid(1), QList<quint64>({lines[0], lines[2], lines[3]}));
  EXPECT_EQ(numberOf(plafond), QString("2"));
  EXPECT_EQ(countOf(cuisine), QString("4 éléments"));

  // Written elsewhere: the line of the element changed is made again, the room's name
  // is set in its label, a new room adds its card.
  describe(cuisine, R"({"sol":"Carrelage","portes":"Bois vitré","plafond":"Lambris","extras":[{"label":"VMC","value":"Simple flux"}]})");
  f.repo().update(ids[7], {{"nom", "Pièce 7 bis"}});
  const QString atelier = f.room("Atelier", "RDC");
  f.bump();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 1);
  othersUntouched("a write from elsewhere");
  const QList<quint64> written = linesOf(cuisine);
  ASSERT_EQ(written.size(), 4);
  EXPECT_EQ(written[0], added[0]);
  EXPECT_NE(written[1], lines[0]);
  EXPECT_EQ(cellsOf(written[1]), QString("Plafond : Lambris"));
  EXPECT_EQ(written.mid(2), QList<quint64>({lines[2], lines[3]}));
  EXPECT_TRUE(MesurageFixture::texts(cards().value(ids[7])->findChildren<QLabel*>()).contains("Pièce 7 bis"));
  ASSERT_EQ(cards().size(), 11);
  EXPECT_TRUE(MesurageFixture::texts(cards().value(atelier)->findChildren<QLabel*>())
                  .contains("Aucun élément. Appuyez sur + pour en ajouter."));
  QList<QWidget*> shown = cards().values();
  std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  EXPECT_EQ(shown.first(), cards().value(atelier)) << "laid out in its place";

  // A room removed elsewhere takes its card only.
  f.repo().remove(ids[2]);
  f.bump();
  settle();
  othersUntouched("a room removed");
  EXPECT_EQ(cards().size(), 10);
  EXPECT_FALSE(cards().contains(ids[2]));
  EXPECT_FALSE(screen->findChild<EmptyState*>("aucunePiece")->isVisibleTo(screen));
}

// What the property screen shows: its texts, then each room's lines as its table draws them.
QStringList propertyTexts(DescriptifBienScreen* screen) {
  QStringList out = shownTexts(screen->body());
  QList<DescriptifElementTable*> tables;
  for (auto* table : screen->findChildren<DescriptifElementTable*>())
    if (table->isVisibleTo(screen)) tables << table;
  std::sort(tables.begin(), tables.end(), [screen](QWidget* a, QWidget* b) {
    return a->mapTo(screen, QPoint()).y() < b->mapTo(screen, QPoint()).y();
  });
  for (DescriptifElementTable* table : tables)
    for (int i = 0; i < table->count(); ++i)
      out << table->numberText(i) + " " + table->element(i).typeLabel + " : " + table->valueText(i);
  return out;
}

// Rooms written elsewhere are read alone, by their ids, and shown in their cards, which come,
// go or move to their place: no build, and the page shows what a page built anew shows.
TEST_F(DescriptifScreensTest, PropertyScreenShowsAWriteElsewhereFromTheRoomsWritten) {
  QStringList ids;
  for (int i = 0; i < 8; ++i) {
    ids << f.room(QString("Pièce %1").arg(i), i < 4 ? "RDC" : "R+1");
    describe(ids.last(), R"({"sol":"Parquet","portes":"Bois ; PVC"})");
  }
  f.window->resize(1000, 700);
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  screen->makeEveryCard();
  settle();
  SqliteDb& dossier = f.scope.read(dossierDbProvider, f.missionId)->db();
  const int builds = screen->buildCount();
  struct Step {
    const char* what;
    std::function<void()> write;
    int rowsRead;
  };
  const std::vector<Step> steps{
      {"an element written", [&] { describe(ids[5], R"({"sol":"Carrelage","mur":"Faïence"})"); }, 1},
      {"a room renamed, its card moves", [&] { f.repo().update(ids[1], {{"nom", "Atelier"}}); }, 1},
      {"a room moved to another level", [&] { f.repo().update(ids[6], {{"niveau", "RDC"}}); }, 1},
      {"a room added", [&] { ids << f.room("Buanderie", "R+1"); }, 1},
      {"a room removed", [&] { f.repo().remove(ids[2]); }, 1},
      {"two rooms at once",
       [&] {
         describe(ids[0], R"({"plafond":"Placo"})");
         f.repo().update(ids[4], {{"nom", "Pièce 7"}});  // as named as another: by age
       },
       2},
  };
  int patches = screen->inPlaceCount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    StatementCount reads(dossier);
    f.bump();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_EQ(screen->inPlaceCount(), ++patches);
    EXPECT_EQ(reads.rowsNaming("pieces_mesures"), step.rowsRead);
    DescriptifBienScreen fresh(f.scope, f.missionId);
    fresh.resize(screen->size());
    fresh.show();
    fresh.makeEveryCard();
    settle();
    EXPECT_EQ(propertyTexts(screen).join(QChar(10)).toStdString(), propertyTexts(&fresh).join(QChar(10)).toStdString());
  }
}

// The property table reads the rooms once, draws each room's elements in one widget
// (as many widgets for seven elements as for one) and makes each line once; a delete,
// here from the keyboard, reads and writes its room only and takes its line only.
TEST_F(DescriptifScreensTest, PropertyTableReadsOnceAndDeletesOneLine) {
  const QString bureau = f.room("Bureau", "RDC");
  const QString salon = f.room("Salon", "RDC");
  const QString cave = f.room("Cave", "S-1");
  describe(bureau, R"({"sol":"Lino"})");
  describe(salon, R"({"sol":"Parquet","mur":"Peinture","plafond":"Plâtre","portes":"Bois ; PVC",)"
                  R"("fenetres":"PVC double vitrage ; Velux","fenetres_reperes":["A","B"]})");
  SqliteDb& dossier = f.scope.read(dossierDbProvider, f.missionId)->db();
  StatementLog log(dossier);
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  settle();
  EXPECT_EQ(log.count("FROM pieces_mesures"), 1) << "the rooms are read once";
  DescriptifElementTable* table = tableOf(screen, salon);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(typesOf(screen, salon),
            QStringList({"Sol", "Mur", "Plafond", "Porte 1", "Porte 2", "Fenêtre A", "Fenêtre B"}));
  EXPECT_EQ(table->work().made, 7);
  EXPECT_EQ(tableOf(screen, bureau)->work().made, 1);
  DescriptifElementTable* none = tableOf(screen, cave);
  EXPECT_TRUE(!none || !none->isVisibleTo(screen));
  auto widgetsOf = [&](const QString& pieceId) { return tableOf(screen, pieceId)->parentWidget()->findChildren<QWidget*>().size(); };
  EXPECT_EQ(widgetsOf(salon), widgetsOf(bureau)) << "no widget per element";

  const int builds = screen->buildCount();
  const DescriptifElementTable::Work others = tableOf(screen, bureau)->work();
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_NE(sheet(), nullptr) << "Enter edits the current line";
  EXPECT_EQ(sheet()->description()->text(), QString("Peinture"));
  for (QPushButton* b : sheet()->findChildren<QPushButton*>())
    if (b->text() == "Annuler") b->click();
  settle();
  ASSERT_EQ(sheet(), nullptr);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Delete);
  auto* dialog = f.dialog("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(MesurageFixture::texts(dialog->findChildren<QLabel*>()).contains("« Plafond : Plâtre »"));
  log.clear();
  MesurageFixture::press(dialog, "Supprimer");
  settle();
  EXPECT_EQ(log.count("deleted_at IS NULL"), 0) << "the other rooms are not read again";
  EXPECT_EQ(log.count("FROM pieces_mesures WHERE id"), 1) << "the room is read once, before it is written";
  EXPECT_EQ(storedOf(salon)["plafond"], "");
  EXPECT_EQ(typesOf(screen, salon), QStringList({"Sol", "Mur", "Porte 1", "Porte 2", "Fenêtre A", "Fenêtre B"}));
  EXPECT_EQ(table->work().made, 7);
  EXPECT_EQ(table->work().removed, 1);
  EXPECT_EQ(table->work().relabelled, 4) << "the lines after it are numbered again";
  EXPECT_EQ(tableOf(screen, bureau)->work().made, others.made);
  EXPECT_EQ(tableOf(screen, bureau)->work().relabelled, others.relabelled);
  EXPECT_EQ(screen->buildCount(), builds);
}

// A room deleted elsewhere while one of its elements is being deleted here: its card
// leaves, the others stay as they are, and the page is not built again.
TEST_F(DescriptifScreensTest, ARoomGoneWhileItsDeleteIsAskedTakesItsCardOnly) {
  const QString bureau = f.room("Bureau", "RDC");
  const QString salon = f.room("Salon", "RDC");
  describe(bureau, R"({"sol":"Lino"})");
  describe(salon, R"({"sol":"Parquet","mur":"Peinture"})");
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  settle();
  const int builds = screen->buildCount();
  QWidget* bureauCard = tableOf(screen, bureau)->parentWidget();
  tapDelete({tableOf(screen, salon), 0});
  QDialog* ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  f.repo().remove(salon);  // its change not told to the pages yet
  MesurageFixture::press(ask, "Supprimer");
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(tableOf(screen, salon), nullptr);
  ASSERT_NE(tableOf(screen, bureau), nullptr);
  EXPECT_EQ(tableOf(screen, bureau)->parentWidget(), bureauCard);
  EXPECT_EQ(typesOf(screen, bureau), QStringList({"Sol"}));
}

// Another screen writes a room, and in the same turn of the event loop this page writes
// another one, by a delete or by the element sheet: both rooms show what was written at
// once, without a build.
TEST_F(DescriptifScreensTest, AnotherScreensWriteShowsWithThePagesOwn) {
  const QString bureau = f.room("Bureau", "RDC");
  const QString salon = f.room("Salon", "RDC");
  describe(bureau, R"({"sol":"Lino"})");
  describe(salon, R"({"sol":"Parquet","mur":"Peinture"})");
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  settle();
  const int builds = screen->buildCount();

  tapDelete({tableOf(screen, salon), 1});
  QDialog* ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  describe(bureau, R"({"sol":"Lino","plafond":"Placo"})");  // another screen's, not told yet
  MesurageFixture::press(ask, "Supprimer");
  settle();
  EXPECT_EQ(typesOf(screen, salon), QStringList({"Sol"}));
  EXPECT_EQ(typesOf(screen, bureau), QStringList({"Sol", "Plafond"}));

  tapLine({tableOf(screen, salon), 0});
  ASSERT_NE(sheet(), nullptr);
  sheet()->description()->lineEdit()->clear();
  typeText(sheet()->description()->lineEdit(), "Tomettes");
  describe(bureau, R"({"sol":"Lino","plafond":"Placo","mur":"Crépi"})");
  sheet()->saveButton()->click();
  settle();
  EXPECT_EQ(storedOf(salon)["sol"], "Tomettes");
  EXPECT_EQ(typesOf(screen, bureau), QStringList({"Sol", "Mur", "Plafond"}));
  EXPECT_EQ(screen->buildCount(), builds);
}

// An element deleted in one room changes that room's table only: the layout passes that
// follow (at the column's minimum width and at the width it gives) find the other rooms'
// tables measured already, and their texts are not laid out again. Each delete is asked
// in the same window, naming its element, rather than in a window made and destroyed.
TEST_F(DescriptifScreensTest, DeletesMeasureOnlyTheirRoomAndAskInOneWindow) {
  QStringList rooms;
  for (const char* nom : {"Bureau", "Chambre", "Cuisine", "Entrée", "Salon"}) {
    rooms << f.room(nom, "RDC");
    describe(rooms.last(), R"({"sol":"Parquet","mur":"Peinture","plafond":"Plâtre","portes":"Bois ; PVC",)"
                           R"("fenetres":"PVC double vitrage ; Velux","fenetres_reperes":["A","B"]})");
  }
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  for (int i = 0; i < 3; ++i) {
    settle();
    QTest::qWait(20);
  }
  auto measured = [&] {
    QList<int> out;
    for (const QString& room : rooms) out << tableOf(screen, room)->work().measured;
    return out;
  };
  const QList<int> before = measured();
  QPointer<QDialog> first;
  const QStringList asked{"« Sol : Parquet »", "« Mur : Peinture »", "« Plafond : Plâtre »"};
  for (int pass = 0; pass < 3; ++pass) {
    DescriptifElementTable* table = tableOf(screen, rooms[2]);
    tapDelete({table, 0});
    QDialog* ask = f.dialog("confirmDialog");
    ASSERT_NE(ask, nullptr);
    if (pass == 0) first = ask;
    EXPECT_EQ(ask, first.data()) << "pass " << pass;
    EXPECT_TRUE(MesurageFixture::texts(ask->findChildren<QLabel*>()).contains(asked[pass])) << "pass " << pass;
    EXPECT_TRUE(MesurageFixture::texts(ask->findChildren<QLabel*>()).contains("Supprimer cet élément ?"));
    MesurageFixture::press(ask, "Supprimer");
    for (int i = 0; i < 3; ++i) {
      settle();
      QTest::qWait(20);
    }
  }
  EXPECT_EQ(typesOf(screen, rooms[2]), QStringList({"Porte 1", "Porte 2", "Fenêtre A", "Fenêtre B"}));
  const QList<int> after = measured();
  EXPECT_GT(after[2], before[2]) << "the room written is measured again";
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(after[i], before[i]) << rooms[i].toStdString();
}

// The tables of the property page lay each text out and draw each line's frame once for
// them all: a page of twelve rooms described alike does the work of a page of one. A frame
// is the card's: a line's rounded corners (1 px in the card's line colour, 12 px round)
// show on the card's own colour, which shows between the lines, in both themes.
TEST_F(DescriptifScreensTest, TablesShareTheirTextsAndFrames) {
  LightThemeScope theme;
  ProgramStyleScope style;
  const char* alike = R"({"sol":"Parquet","mur":"Peinture","portes":"Bois ; PVC","fenetres":"Velux","fenetres_reperes":["A"]})";
  describe(f.room("Salon", "RDC"), alike);
  auto opened = [&] {
    auto* screen = new DescriptifBienScreen(f.scope, f.missionId);
    screen->resize(900, 800);
    screen->show();
    for (int i = 0; i < 3; ++i) settle();
    return std::unique_ptr<DescriptifBienScreen>(screen);
  };
  auto work = [](DescriptifBienScreen* screen) {
    const QList<DescriptifElementTable*> tables = screen->findChildren<DescriptifElementTable*>();
    for (DescriptifElementTable* t : tables) EXPECT_EQ(&t->drawn(), &tables.first()->drawn()) << "shared by the page";
    return std::pair{tables.first()->drawn().textsLaidOut(), tables.first()->drawn().framesDrawn()};
  };
  const auto one = work(opened().get());
  EXPECT_GT(one.first, 0);
  EXPECT_GT(one.second, 0);
  for (int i = 0; i < 11; ++i) describe(f.room(QString("Pièce %1").arg(i), "RDC"), alike);
  const auto twelve = work(opened().get());
  EXPECT_EQ(twelve, one);

  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    const std::unique_ptr<DescriptifBienScreen> screen = opened();
    const char* where = brightness == Brightness::Dark ? "dark" : "light";
    const AppTheme& t = appTheme();
    DescriptifElementTable* table = screen->findChildren<DescriptifElementTable*>().first();
    QWidget* card = table->parentWidget();
    const QImage shown = card->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // In the screen's pixels, which a scaled screen has more of.
    const int ratio = qRound(shown.devicePixelRatio());
    auto device = [ratio](const QRect& r) { return QRect(r.topLeft() * ratio, r.size() * ratio); };
    ASSERT_EQ(table->count(), 5) << where;
    for (int i = 0; i < table->count(); ++i) {
      const QRect line = table->lineRect(i).translated(table->mapTo(card, QPoint()));
      QImage drawn(line.size() * ratio, QImage::Format_ARGB32_Premultiplied);
      drawn.setDevicePixelRatio(ratio);
      drawn.fill(t.cardColor);
      QPainter p(&drawn);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(t.cardLine, 1));
      p.setBrush(t.cardColor);
      p.drawRoundedRect(QRectF(QPointF(), QSizeF(line.size())).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
      p.end();
      // The corners, clear of the line's texts and button.
      const QSize corner(12, 9);
      for (const QPoint at : {QPoint(0, 0), QPoint(line.width() - corner.width(), 0),
                              QPoint(0, line.height() - corner.height()),
                              QPoint(line.width() - corner.width(), line.height() - corner.height())})
        EXPECT_EQ(shown.copy(device(QRect(line.topLeft() + at, corner))), drawn.copy(device(QRect(at, corner))))
            << where << " line " << i << " at " << at.x() << "," << at.y();
      if (i > 0)
        EXPECT_EQ(QColor(shown.pixel(line.center().x() * ratio, (line.top() - 3) * ratio)), t.cardColor)
            << where << " above line " << i;
    }
  }
}

// The area each widget painted while it lived, by widget.
class PaintedArea : public QObject {
 public:
  PaintedArea() { qApp->installEventFilter(this); }
  ~PaintedArea() override { qApp->removeEventFilter(this); }
  qint64 of(const QObject* widget) const { return area_.value(widget); }
  int paints(const QObject* widget) const { return paints_.value(widget); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area_[watched] += qint64(r.width()) * r.height();
      ++paints_[watched];
    }
    return false;
  }

 private:
  QHash<const QObject*, qint64> area_;
  QHash<const QObject*, int> paints_;
};

// A line deleted: the window paints once, with the page laid out anew (not first the table
// shrunk in its card, then the cards below moved up), and the cards below are copied up
// on the screen rather than painted again with the page under them: each paints at most
// the strips the move uncovers. What the window shows is then what painting it whole shows,
// and what it shows with cards that are not opaque, in both themes.
TEST_F(DescriptifScreensTest, ADeletePaintsOnceAndCopiesTheCardsBelow) {
  LightThemeScope theme;
  ProgramStyleScope style;
  for (int i = 0; i < 4; ++i)
    describe(f.room(QString("Pièce %1").arg(i), "RDC"),
             R"({"sol":"Parquet","mur":"Peinture","plafond":"Plâtre","portes":"Bois ; PVC","fenetres":"Velux","fenetres_reperes":["A"]})");
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const char* where = brightness == Brightness::Dark ? "dark" : "light";
    AppThemeController::instance().apply(brightness);
    for (int i = 0; i < 3; ++i) {
      settle();
      QTest::qWait(20);
    }
    f.window->repaint();
    QList<QWidget*> cards = screen->findChildren<QWidget*>("pieceDescriptifCard");
    std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    ASSERT_EQ(cards.size(), 4) << where;
    auto* table = cards[0]->findChild<DescriptifElementTable*>();
    ASSERT_NE(table, nullptr) << where;
    tapDelete({table, 0});
    QDialog* ask = f.dialog("confirmDialog");
    ASSERT_NE(ask, nullptr) << where;
    QHash<QWidget*, int> tops;
    for (QWidget* card : cards) tops.insert(card, card->y());
    PaintedArea painted;
    MesurageFixture::press(ask, "Supprimer");
    for (int i = 0; i < 3; ++i) {
      settle();
      QTest::qWait(20);
    }
    EXPECT_EQ(painted.paints(screen), 1) << where;
    for (QWidget* card : cards.mid(1)) {
      const int moved = tops.value(card) - card->y();
      EXPECT_GT(moved, 0) << where;
      const QRect shown = card->visibleRegion().boundingRect();
      if (shown.isEmpty()) continue;
      // The strip the card above leaves, and the one coming into view at the bottom.
      EXPECT_LE(painted.of(card), 2 * qint64(card->width()) * moved) << where << " card at " << card->y();
    }
    auto* store = f.window->backingStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->paintDevice()->devType(), int(QInternal::Image));
    const QImage onScreen = static_cast<QImage*>(store->paintDevice())->convertToFormat(QImage::Format_RGB32);
    const QImage whole = f.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onScreen.size(), whole.size()) << where;
    EXPECT_EQ(onScreen, whole) << where;
    // The cards paint what the page and their style would paint under them.
    for (QWidget* card : cards) card->setAttribute(Qt::WA_OpaquePaintEvent, false);
    EXPECT_EQ(f.window->grab().toImage().convertToFormat(QImage::Format_RGB32), whole) << where << ", cards not opaque";
  }
}

TEST_F(DescriptifScreensTest, NoRoomAndAFailedSave) {
  DescriptifBienScreen* screen = openBien();
  ASSERT_NE(screen, nullptr);
  auto* empty = screen->findChild<EmptyState*>("aucunePiece");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisibleTo(screen));
  EXPECT_EQ(empty->title(), QString("Aucune pièce mesurée pour ce bien."));

  const QString salon = f.room("Salon", "RDC");
  PieceDescriptifScreen* room = openRoom(salon);
  ASSERT_NE(room, nullptr);
  f.scope.read(dossierDbProvider, f.missionId)
      ->db()
      .execute("CREATE TRIGGER plein BEFORE UPDATE ON pieces_mesures BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  typeText(f.find<QLineEdit>("sol_0"), "Lino");
  room->validerButton()->click();
  settle();
  EXPECT_EQ(f.snack(), QString("Enregistrement impossible : disque plein"));
  EXPECT_EQ(f.router->currentPage(), room) << "the form stays open with what was typed";
  EXPECT_EQ(f.find<QLineEdit>("sol_0")->text(), QString("Lino"));
}

}  // namespace
