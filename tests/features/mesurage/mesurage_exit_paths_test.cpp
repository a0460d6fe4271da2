#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "features/mesurage/descriptif_element_sheet.h"
#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/mesurage/mesurage_simple_screen.h"
#include "features/mesurage/mesurage_triangulation_screen.h"
#include "features/mesurage/piece_descriptif_screen.h"
#include "features/mesurage/piece_form_sheet.h"
#include "features/mesurage/piece_multi_add_sheet.h"
#include "features/mesurage/suggest_field.h"
#include "features/mesurage/triangulation_canvas.h"
#include "mesurage_fixture.h"
#include "shared/bottom_sheet.h"
#include "shared/edit_session.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

// The ways out of a measurement form.
enum class Way { Back, Pop, Go, Window, Escape };

const char* nameOf(Way w) {
  switch (w) {
    case Way::Back: return "back";
    case Way::Pop: return "router pop";
    case Way::Go: return "router go";
    case Way::Window: return "window closing";
    case Way::Escape: return "sheet dismissed";
  }
  return "";
}

const QString kRefused = QStringLiteral("Enregistrement impossible : disque plein");

class MesurageExitPathsTest : public ::testing::Test {
 protected:
  SqliteDb& dossier() { return f.scope.read(dossierDbProvider, f.missionId)->db(); }
  // Every write of a room fails, as on a full disk, until allowWrites().
  void refuseWrites() {
    for (const char* when : {"INSERT", "UPDATE"})
      dossier().execute(QString("CREATE TRIGGER plein_%1 BEFORE %1 ON pieces_mesures BEGIN "
                                "SELECT RAISE(ABORT, 'disque plein'); END")
                            .arg(when));
  }
  void allowWrites() {
    for (const char* when : {"INSERT", "UPDATE"}) dossier().execute(QString("DROP TRIGGER IF EXISTS plein_%1").arg(when));
  }
  static void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Leaves page that way; false when the window would not close (something would be lost).
  bool leaveBy(Way way, PageScaffold* page) {
    bool windowCloses = true;
    switch (way) {
      case Way::Back: page->goBack(); break;
      case Way::Pop: f.router->pop(); break;
      case Way::Go: f.router->go("/clients"); break;
      case Way::Window: windowCloses = EditSession::flushAll(f.window.get()); break;
      case Way::Escape: {
        BottomSheet* sheet = openSheet();
        if (sheet) QTest::keyClick(sheet, Qt::Key_Escape);
        break;
      }
    }
    settle();
    return windowCloses;
  }
  BottomSheet* openSheet() {
    for (BottomSheet* s : f.window->findChildren<BottomSheet*>())
      if (s->isVisible()) return s;
    return nullptr;
  }
  // Leaves whatever is open without keeping anything, for the next case.
  void reset() {
    for (EditSession* s : f.window->findChildren<EditSession*>()) s->revert();
    if (BottomSheet* sheet = openSheet()) sheet->done(BottomSheet::kDismissed);
    f.router->go("/clients");
    settle();
    allowWrites();
  }
  QString triangulated(const QString& nom) {
    return f.repo().insert(
        {{"nom", nom},
         {"niveau", "RDC"},
         {"methode", "triangulation"},
         {"points_triangulation",
          R"([{"x":0,"y":0,"label":"A"},{"x":3,"y":0,"label":"B"},{"x":3,"y":3,"label":"C"},{"x":0,"y":3,"label":"D"}])"},
         {"surface_brute", 9},
         {"surface_nette", 9},
         {"hauteur_sous_plafond", 2.4},
         {"notes", "avant"},
         {"parties_json", "[]"}});
  }
  void measureSquare(MesurageTriangulationScreen* screen) {
    for (QPoint p : {QPoint(60, 60), QPoint(260, 60), QPoint(260, 220), QPoint(60, 220)})
      QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, p);
    screen->findChild<QPushButton*>("fermer")->click();
    screen->findChild<QPushButton*>("valider")->click();
    for (double v : {3.0, 3.0, 3.0, 3.0, std::hypot(3.0, 3.0)}) {
      screen->measureField()->setText(QString::number(v, 'g', 17));
      screen->findChild<QPushButton*>("suivant")->click();
    }
  }

  MesurageFixture f;
};

// A new room or part, typed on the simple or the triangulation screen: every way out asks
// "Abandonner ce nouvel élément ?" ("Non" keeps the page as typed, "Oui" leaves and writes
// nothing), the window says something would be lost, and only the button writes it. A
// write that fails says why in French and keeps the page as typed; once the disk takes it,
// the button writes it.
TEST_F(MesurageExitPathsTest, ANewRoomOrPartIsMadeOnlyByItsButton) {
  enum class Screen { SimpleRoom, SimplePart, Triangulation };
  struct Case {
    Screen screen;
    Way way;
    const char* answer;  // to the question; none for the window
  };
  const QList<Case> cases{
      {Screen::SimpleRoom, Way::Back, "Non"},    {Screen::SimpleRoom, Way::Back, "Oui"},
      {Screen::SimpleRoom, Way::Pop, "Non"},     {Screen::SimpleRoom, Way::Go, "Oui"},
      {Screen::SimpleRoom, Way::Window, nullptr}, {Screen::SimplePart, Way::Back, "Oui"},
      {Screen::SimplePart, Way::Go, "Non"},      {Screen::SimplePart, Way::Window, nullptr},
      {Screen::Triangulation, Way::Back, "Non"}, {Screen::Triangulation, Way::Pop, "Oui"},
      {Screen::Triangulation, Way::Go, "Non"},   {Screen::Triangulation, Way::Window, nullptr},
  };
  const QString existing = f.room("Séjour", "RDC", 10, kAllFlags10);
  const auto partsOfExisting = [&] { return MesurageRepository::partiesOf(*f.repo().byId(existing)).size(); };

  for (const Case& c : cases) {
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(QString("screen %1, %2, %3, write failing %4")
                       .arg(int(c.screen))
                       .arg(nameOf(c.way), c.answer ? c.answer : "-")
                       .arg(failing)
                       .toStdString());
      const size_t rooms = f.repo().pieces().size();
      const qsizetype parts = partsOfExisting();
      PageScaffold* page = nullptr;
      QString typedName;
      std::function<void()> press;
      if (c.screen == Screen::Triangulation) {
        auto* screen =
            f.open<MesurageTriangulationScreen>("/missions/" + f.missionId + "/mesurage/triangulation");
        ASSERT_NE(screen, nullptr);
        waitFor([&] { return screen->canvas()->isVisible(); });
        measureSquare(screen);
        typeText(screen->findChild<QLineEdit*>("nom"), "Cuisine");
        typedName = "Cuisine";
        press = [screen] { screen->saveWithHeight("2,50"); };
        page = screen;
      } else {
        auto* screen = f.open<MesurageSimpleScreen>("/missions/" + f.missionId + "/mesurage/simple" +
                                                    (c.screen == Screen::SimplePart ? "?piece=" + existing : ""));
        ASSERT_NE(screen, nullptr);
        if (c.screen == Screen::SimpleRoom) typeText(screen->findChild<QLineEdit*>("nom"), "Salon");
        typeText(screen->findChild<QLineEdit*>("longueur"), "4,5");
        typeText(screen->findChild<QLineEdit*>("largeur"), "3");
        typedName = c.screen == Screen::SimpleRoom ? "Salon" : "";
        press = [screen] { screen->saveButton()->click(); };
        page = screen;
      }
      QPointer<PageScaffold> alive(page);
      const auto nothingWritten = [&] {
        EXPECT_EQ(f.repo().pieces().size(), rooms);
        EXPECT_EQ(partsOfExisting(), parts);
      };

      if (failing) {
        // The button's write fails: said in French, the page stays as typed.
        refuseWrites();
        press();
        settle();
        EXPECT_EQ(f.snack(), kRefused);
        ASSERT_TRUE(alive);
        EXPECT_EQ(f.router->currentPage(), page);
        if (!typedName.isEmpty()) EXPECT_EQ(page->findChild<QLineEdit*>("nom")->text(), typedName);
        nothingWritten();
      }

      const bool windowCloses = leaveBy(c.way, page);
      QDialog* ask = f.dialog("abandonDialog");
      EXPECT_EQ(ask != nullptr, c.answer != nullptr);
      if (ask && c.answer) MesurageFixture::press(ask, c.answer);
      settle();
      nothingWritten();
      const bool stays = c.answer == nullptr || QString(c.answer) == "Non";
      EXPECT_EQ(windowCloses, c.way != Way::Window);
      if (c.way == Way::Window) EXPECT_TRUE(EditSession::holdsNewElementUnder(f.window.get()));
      if (stays) {
        ASSERT_TRUE(alive);
        EXPECT_EQ(f.router->currentPage(), page);
        if (!typedName.isEmpty()) EXPECT_EQ(page->findChild<QLineEdit*>("nom")->text(), typedName);
        // The button, once writes work, makes it and leaves.
        allowWrites();
        press();
        settle();
        EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != page);
        if (c.screen == Screen::SimplePart) {
          EXPECT_EQ(partsOfExisting(), parts + 1);
        } else {
          EXPECT_EQ(f.repo().pieces().size(), rooms + 1);
        }
      } else {
        EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != page);
      }
      reset();
    }
  }
}

// A stored room edited on the triangulation screen, its description or its sheet: every
// way out stores the edits. A write that fails says why in French, keeps the page (or the
// sheet) with what was set and the room as it was, and is tried again on the way out; the
// window says something would be lost.
TEST_F(MesurageExitPathsTest, AStoredRoomsEditsAreStoredOnEveryWayOut) {
  enum class Form { Triangulation, Description, Sheet };
  struct Case {
    Form form;
    Way way;
  };
  const QList<Case> cases{
      {Form::Triangulation, Way::Back}, {Form::Triangulation, Way::Pop}, {Form::Triangulation, Way::Go},
      {Form::Triangulation, Way::Window}, {Form::Description, Way::Back}, {Form::Description, Way::Pop},
      {Form::Description, Way::Go},     {Form::Description, Way::Window}, {Form::Sheet, Way::Escape},
      {Form::Sheet, Way::Window},
  };
  for (const Case& c : cases) {
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(
          QString("form %1, %2, write failing %3").arg(int(c.form)).arg(nameOf(c.way)).arg(failing).toStdString());
      const QString id = triangulated("Bureau");
      QString column;
      QString expected;
      QPointer<QWidget> form;
      std::function<QString()> shown;
      PageScaffold* page = nullptr;
      if (failing) refuseWrites();
      switch (c.form) {
        case Form::Triangulation: {
          auto* screen = f.open<MesurageTriangulationScreen>("/missions/" + f.missionId +
                                                             "/mesurage/triangulation?piece=" + id);
          ASSERT_NE(screen, nullptr);
          ASSERT_EQ(screen->model().step(), TriangulationModel::Step::Resultat);
          screen->findChild<QPlainTextEdit*>("notes")->setPlainText("Placard sous l'escalier");
          column = "notes";
          expected = "Placard sous l'escalier";
          shown = [screen] { return screen->findChild<QPlainTextEdit*>("notes")->toPlainText(); };
          page = screen;
          form = screen;
          break;
        }
        case Form::Description: {
          auto* screen = f.open<PieceDescriptifScreen>("/missions/" + f.missionId + "/mesurage/piece/" + id +
                                                       "/descriptif");
          ASSERT_NE(screen, nullptr);
          typeText(f.find<QLineEdit>("sol_0"), "Lino");
          column = "descriptif_json";
          expected = "Lino";
          shown = [this] { return f.find<QLineEdit>("sol_0")->text(); };
          page = screen;
          form = screen;
          break;
        }
        case Form::Sheet: {
          page = f.open<PageScaffold>("/missions/" + f.missionId + "/mesurage");
          ASSERT_NE(page, nullptr);
          showPieceFormSheet(page, f.scope, f.missionId, id);
          settle();
          ASSERT_NE(openSheet(), nullptr);
          auto* nom = openSheet()->findChild<QLineEdit*>("nom");
          nom->setText("Bibliothèque");
          column = "nom";
          expected = "Bibliothèque";
          shown = [nom] { return nom->text(); };
          form = openSheet();
          break;
        }
      }
      const auto stored = [&] { return f.repo().byId(id)->value(column).toString(); };
      if (failing && c.form == Form::Description) {
        // Stored as typed: the failure is said at once.
        EXPECT_EQ(f.snack(), kRefused);
      }

      const bool windowCloses = leaveBy(c.way, page);
      EXPECT_EQ(f.dialog("abandonDialog"), nullptr) << "a stored room is not asked about";
      if (failing) {
        EXPECT_EQ(f.snack(), kRefused);
        EXPECT_FALSE(stored().contains(expected));
        EXPECT_EQ(windowCloses, c.way != Way::Window);
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(shown(), expected);
        // Once the disk takes it, the same way out stores it.
        allowWrites();
        leaveBy(c.way, page);
      } else {
        EXPECT_TRUE(windowCloses);
      }
      EXPECT_TRUE(stored().contains(expected)) << stored().toStdString();
      if (c.way != Way::Window) EXPECT_EVENTUALLY_TRUE(!form || !form->isVisible());
      if (c.form == Form::Triangulation) {
        // Its plan and ceiling height are kept as they were.
        const auto room = f.repo().byId(id);
        EXPECT_EQ(room->value("surface_brute").toDouble(), 9);
        EXPECT_EQ(room->value("hauteur_sous_plafond").toDouble(), 2.4);
      }
      reset();
    }
  }
}

// A stored room whose triangulation is being done again is left as it was until the
// new measurement is complete: leaving then asks "Abandonner ce nouvel élément ?".
TEST_F(MesurageExitPathsTest, AStoredRoomMeasuredAgainHalfwayAsksBeforeDroppingIt) {
  const QString id = triangulated("Bureau");
  auto* screen =
      f.open<MesurageTriangulationScreen>("/missions/" + f.missionId + "/mesurage/triangulation?piece=" + id);
  ASSERT_NE(screen, nullptr);
  // Correcting without changing anything leaves nothing to lose.
  screen->findChild<QPushButton*>("corriger")->click();
  EXPECT_FALSE(screen->edits()->isDirty());

  // A measure taken back: the plan is no longer whole.
  screen->findChild<QPushButton*>("annulerMesure")->click();
  ASSERT_EQ(screen->model().step(), TriangulationModel::Step::Mesures);
  screen->goBack();
  settle();
  QDialog* ask = f.dialog("abandonDialog");
  ASSERT_NE(ask, nullptr);
  MesurageFixture::press(ask, "Non");
  EXPECT_EQ(f.router->currentPage(), screen);
  EXPECT_FALSE(EditSession::flushAll(f.window.get()));

  screen->goBack();
  settle();
  MesurageFixture::press(f.dialog("abandonDialog"), "Oui");
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
  const auto room = f.repo().byId(id);
  EXPECT_EQ(room->value("surface_brute").toDouble(), 9);
  EXPECT_EQ(room->value("points_triangulation").toString().count("label"), 4);
}

// The element sheet of the property description: an edited element is stored when the
// sheet is dismissed, a new one asks first, and a failed write says why and keeps it.
TEST_F(MesurageExitPathsTest, TheElementSheetStoresOrAsksWhenDismissed) {
  const QString id = triangulated("Bureau");
  f.repo().update(id, {{"descriptif_json", R"({"sol":"Parquet","sol_list":["Parquet"]})"}});
  auto* page = f.open<DescriptifBienScreen>("/missions/" + f.missionId + "/termites/descriptif");
  ASSERT_NE(page, nullptr);
  const auto sol = [&] { return f.repo().byId(id)->value("descriptif_json").toString(); };
  auto repo = f.scope.read(mesurageRepoProvider, f.missionId);

  // Edited, the write failing then working.
  const descriptif::Element parquet{"sol", 0, "Sol", "Parquet", ""};
  DescriptifElementSheet* sheet = DescriptifElementSheet::open(page, repo, id, parquet, {});
  typeText(sheet->description()->lineEdit(), " massif");
  refuseWrites();
  QTest::keyClick(openSheet(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(f.snack(), kRefused);
  ASSERT_NE(openSheet(), nullptr);
  EXPECT_EQ(sheet->description()->lineEdit()->text(), QString("Parquet massif"));
  EXPECT_FALSE(sol().contains("massif"));
  allowWrites();
  QTest::keyClick(openSheet(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(sol().contains("Parquet massif"));
  EXPECT_EVENTUALLY_TRUE(openSheet() == nullptr);

  // New: "Non" keeps it, "Oui" drops it.
  sheet = DescriptifElementSheet::open(page, repo, id, std::nullopt, {});
  typeText(sheet->description()->lineEdit(), "Moquette");
  QTest::keyClick(openSheet(), Qt::Key_Escape);
  settle();
  MesurageFixture::press(f.dialog("abandonDialog"), "Non");
  ASSERT_NE(openSheet(), nullptr);
  EXPECT_FALSE(EditSession::flushAll(f.window.get()));
  QTest::keyClick(openSheet(), Qt::Key_Escape);
  settle();
  MesurageFixture::press(f.dialog("abandonDialog"), "Oui");
  settle();
  EXPECT_EVENTUALLY_TRUE(openSheet() == nullptr);
  EXPECT_FALSE(sol().contains("Moquette"));
}

// The "Nouvelles pièces" sheet holds rooms that do not exist yet: closing it with a name
// typed or queued asks "Abandonner ce nouvel élément ?" ("Non" keeps the sheet and its
// list, "Oui" makes nothing), the window closing says something would be lost, and only
// "Insérer les pièces" makes the rooms; a failed insert says why and keeps the list.
TEST_F(MesurageExitPathsTest, TheNewRoomsSheetAsksBeforeDroppingItsList) {
  enum class Input { None, Typed, Queued };
  enum class Close { EscapeNon, EscapeOui, Window, InsertFailing };
  struct Case {
    Input input;
    Close close;
  };
  const QList<Case> cases{{Input::None, Close::EscapeNon},     {Input::None, Close::Window},
                          {Input::Typed, Close::EscapeNon},    {Input::Typed, Close::EscapeOui},
                          {Input::Typed, Close::Window},       {Input::Queued, Close::EscapeNon},
                          {Input::Queued, Close::EscapeOui},   {Input::Queued, Close::Window},
                          {Input::Queued, Close::InsertFailing}};
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  using P = PieceMultiAddSheet::Pending;
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("input %1, close %2").arg(int(c.input)).arg(int(c.close)).toStdString());
    screen->newPieceButton()->click();
    settle();
    BottomSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* form = sheet->findChild<PieceMultiAddSheet*>();
    ASSERT_NE(form, nullptr);
    QList<P> queued;
    if (c.input != Input::None) typeText(form->nameField(), "Salon");
    if (c.input == Input::Queued) {
      Q_EMIT form->nameField()->returnPressed();
      typeText(form->nameField(), "Cuisine");
      Q_EMIT form->nameField()->returnPressed();
      queued = {{"Salon", "RDC"}, {"Cuisine", "RDC"}};
    }
    settle();
    const QString typed = form->nameField()->text();
    const bool holds = c.input != Input::None;
    QPointer<BottomSheet> alive(sheet);
    switch (c.close) {
      case Close::EscapeNon:
      case Close::EscapeOui: {
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        QDialog* ask = f.dialog("abandonDialog");
        EXPECT_EQ(ask != nullptr, holds);
        if (ask) MesurageFixture::press(ask, c.close == Close::EscapeNon ? "Non" : "Oui");
        settle();
        const bool kept = holds && c.close == Close::EscapeNon;
        EXPECT_EQ(alive && alive->isVisible(), kept);
        if (kept) {
          EXPECT_EQ(form->pending(), queued);
          EXPECT_EQ(form->nameField()->text(), typed);
        }
        break;
      }
      case Close::Window:
        EXPECT_EQ(EditSession::flushAll(f.window.get()), !holds);
        EXPECT_EQ(EditSession::holdsNewElementUnder(f.window.get()), holds);
        EXPECT_EQ(form->pending(), queued);
        break;
      case Close::InsertFailing:
        refuseWrites();
        form->insertButton()->click();
        settle();
        EXPECT_EQ(f.snack(), kRefused);
        EXPECT_TRUE(alive && alive->isVisible());
        EXPECT_EQ(form->pending(), queued);
        allowWrites();
        form->insertButton()->click();
        settle();
        EXPECT_EVENTUALLY_TRUE(!alive || !alive->isVisible());
        break;
    }
    QStringList rooms;
    for (const SqlRow& r : f.repo().pieces()) rooms << r.value("nom").toString();
    rooms.sort();
    EXPECT_EQ(rooms, c.close == Close::InsertFailing ? QStringList({"Cuisine", "Salon"}) : QStringList())
        << "only the button makes rooms";
    if (alive && alive->isVisible()) alive->done(0);
    settle();
    dossier().execute("DELETE FROM pieces_mesures");
    settle();
  }
}

}  // namespace
