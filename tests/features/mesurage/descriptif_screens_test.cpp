#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/descriptif_element_sheet.h"
#include "features/mesurage/piece_descriptif_screen.h"
#include "features/mesurage/suggest_field.h"
#include "mesurage_fixture.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/empty_state.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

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
  // The type labels of a room's table on the property screen.
  QStringList typesOf(DescriptifBienScreen* screen, const QString& pieceId) {
    QStringList out;
    for (QWidget* card : screen->findChildren<QWidget*>("pieceDescriptifCard"))
      if (card->property("pieceId").toString() == pieceId)
        for (QWidget* line : card->findChildren<QWidget*>("elementLine")) out << line->property("typeLabel").toString();
    return out;
  }
  QWidget* line(DescriptifBienScreen* screen, const QString& typeLabel) {
    for (QWidget* l : screen->findChildren<QWidget*>("elementLine"))
      if (l->property("typeLabel").toString() == typeLabel) return l;
    return nullptr;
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

  QMetaObject::invokeMethod(line(screen, "Fenêtre B"), "clicked");
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->description()->text(), QString("PVC double vitrage"));
  sheet()->findChild<ChoiceChips*>("reperes")->chipFor("C")->click();
  sheet()->description()->lineEdit()->clear();
  typeText(sheet()->description()->lineEdit(), "Alu");
  sheet()->saveButton()->click();
  settle();
  EXPECT_EQ(typesOf(screen, salon), QStringList({"Fenêtre A", "Fenêtre A", "Fenêtre C"}));

  line(screen, "Porte 1")->findChild<QToolButton*>("supprimerElement")->click();
  auto* dialog = f.dialog("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(MesurageFixture::texts(dialog->findChildren<QLabel*>()).contains("« Porte 1 : PVC »"));
  MesurageFixture::press(dialog, "Supprimer");
  settle();
  EXPECT_EQ(typesOf(screen, cuisine), QStringList({"Plafond", "Porte"}));
  EXPECT_EQ(storedOf(cuisine)["portes"], "Bois vitré");
  EXPECT_EQ(screen->findChildren<QWidget*>("pieceDescriptifCard").size(), 3);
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
  // A room's lines from top to bottom.
  auto linesOf = [&](const QString& pieceId) {
    QWidget* card = cards().value(pieceId);
    QList<QWidget*> lines;
    for (QWidget* line : card->findChildren<QWidget*>("elementLine"))
      if (line->isVisibleTo(card)) lines << line;
    std::sort(lines.begin(), lines.end(),
              [card](QWidget* a, QWidget* b) { return a->mapTo(card, QPoint()).y() < b->mapTo(card, QPoint()).y(); });
    return lines;
  };
  auto cellsOf = [](QWidget* line) {
    return line->findChild<QLabel*>("elementType")->text() + " : " + line->findChild<QLabel*>("elementValue")->text();
  };
  auto numberOf = [](QWidget* line) {
    auto* number = line->findChild<QLabel*>("elementNumber");
    return number ? number->text() : QString();
  };
  auto countOf = [&](const QString& pieceId) {
    return cards().value(pieceId)->findChild<QLabel*>("elementsCount")->text();
  };
  const QHash<QString, QWidget*> before = cards();
  ASSERT_EQ(before.size(), 10);
  const QList<QWidget*> lines = linesOf(cuisine);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(numberOf(lines[1]), QString("2"));
  const QPointer<QWidget> plafond = lines[0], boisVitre = lines[2];
  EXPECT_EQ(cellsOf(lines[1]), QString("Porte 1 : PVC"));
  auto othersUntouched = [&](const char* step) {
    EXPECT_EQ(screen->body(), body) << step;
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 400) << step;
    const QHash<QString, QWidget*> now = cards();
    for (auto it = before.begin(); it != before.end(); ++it)
      if (now.contains(it.key())) EXPECT_EQ(now.value(it.key()), it.value()) << step;
  };

  // Deleted here: its line goes, the next door's line shows "Porte" in its own labels.
  lines[1]->findChild<QToolButton*>("supprimerElement")->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Supprimer");
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  othersUntouched("an element deleted here");
  EXPECT_EQ(linesOf(cuisine), QList<QWidget*>({lines[0], lines[2], lines[3]}));
  ASSERT_TRUE(boisVitre && plafond) << "the lines left stay";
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
  const QList<QWidget*> added = linesOf(cuisine);
  ASSERT_EQ(added.size(), 4);
  EXPECT_EQ(cellsOf(added[0]), QString("Sol : Carrelage"));
  EXPECT_EQ(added.mid(1), QList<QWidget*>({lines[0], lines[2], lines[3]}));
  EXPECT_EQ(numberOf(plafond), QString("2"));
  EXPECT_EQ(countOf(cuisine), QString("4 éléments"));

  // Written elsewhere: the line of the element changed is made again, the room's name
  // is set in its label, a new room adds its card.
  describe(cuisine, R"({"sol":"Carrelage","portes":"Bois vitré","plafond":"Lambris","extras":[{"label":"VMC","value":"Simple flux"}]})");
  f.repo().update(ids[7], {{"nom", "Pièce 7 bis"}});
  const QString atelier = f.room("Atelier", "RDC");
  f.bump();
  settle();
  EXPECT_EQ(screen->buildCount(), builds + 1);
  othersUntouched("a write from elsewhere");
  const QList<QWidget*> written = linesOf(cuisine);
  ASSERT_EQ(written.size(), 4);
  EXPECT_EQ(written[0], added[0]);
  EXPECT_NE(written[1], lines[0]);
  EXPECT_EQ(cellsOf(written[1]), QString("Plafond : Lambris"));
  EXPECT_EQ(written.mid(2), QList<QWidget*>({lines[2], lines[3]}));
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
