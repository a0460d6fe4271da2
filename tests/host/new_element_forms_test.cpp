#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "services/providers.h"
#include "shared/navigation/app_shell.h"
#include "shared/navigation/router.h"
#include "shared/page_scaffold.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_repository.h"
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/missions/mission_form_screen.h"
#include "host/main_window.h"
#include "features/missions/missions_fixture.h"
#include "shared/edit_session.h"
#include "support/fake_save_timer.h"
#include "support/main_db_fixture.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "host/window_on_db.h"

// A new client, diagnostician or mission is made only by its own button: every other
// way out of its form asks "Abandonner ce nouvel élément ?" once something is typed,
// "Non" keeps the form as typed (its button then makes the element), "Oui" leaves and
// writes nothing. Each form is driven in the whole window, through the router.

namespace {

// RouterGo: to the list the form was opened from, which closes the form's page;
// AnotherTab: to another part of the program by its location; TabTapped: the same by
// its destination in the shell. Both leave the form's branch: a new element typed there
// is asked about, "Oui" closes its page.
enum class Exit { Button, Back, WindowClose, RouterGo, AnotherTab, TabTapped };

struct Form {
  const char* name;
  // The route of the new-element form, given a stored client's id.
  std::function<QString(const QString& clientId)> route;
  const char* list;  // the location the form was opened from
  std::function<void(QWidget* form)> type;
  // The text typed, as the form shows it afterwards.
  std::function<QString(QWidget* form)> typed;
  std::function<void(QWidget* form)> create;
  const char* table;
};

const Form kForms[] = {
    {"client", [](const QString&) { return QStringLiteral("/clients/nouveau"); }, "/clients",
     [](QWidget* f) { typeText(static_cast<ClientEditScreen*>(f)->field(ClientFormModel::Field::Nom), "Roux"); },
     [](QWidget* f) { return static_cast<ClientEditScreen*>(f)->field(ClientFormModel::Field::Nom)->text(); },
     [](QWidget* f) { static_cast<ClientEditScreen*>(f)->saveButton()->click(); }, "clients"},
    {"diagnostiqueur", [](const QString&) { return QStringLiteral("/reglages/diagnostiqueurs/nouveau"); },
     "/reglages/diagnostiqueurs",
     [](QWidget* f) { typeText(static_cast<DiagnostiqueurFormScreen*>(f)->lineField("nom"), "Roux"); },
     [](QWidget* f) { return static_cast<DiagnostiqueurFormScreen*>(f)->lineField("nom")->text(); },
     [](QWidget* f) { f->findChild<QPushButton*>("saveButton")->click(); }, "diagnostiqueur"},
    {"mission", [](const QString& clientId) { return "/missions/nouvelle?client=" + clientId; }, "/missions",
     [](QWidget* f) { typeText(static_cast<MissionFormScreen*>(f)->notesEdit(), "Roux"); },
     [](QWidget* f) { return static_cast<MissionFormScreen*>(f)->notesEdit()->toPlainText(); },
     [](QWidget* f) { static_cast<MissionFormScreen*>(f)->button("Enregistrer")->click(); }, "missions"},
};

// The whole window on a new-element form, with one stored client for the mission to name.
struct OnNewForm {
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  std::unique_ptr<MainWindow> window;
  QPointer<QWidget> form;
  int base = 0;

  explicit OnNewForm(const Form& f) {
    window = windowOnDb(db);
    ClientsCompanion client;
    client.nom = "Martin";
    const QString clientId = ClientsRepository(*db).create(client).id;
    base = rows(f);
    router().go(f.route(clientId));
    const QString path = f.route(clientId).section('?', 0, 0);
    waitFor([&] { return router().location().section('?', 0, 0) == path; });
    form = router().currentPage();
  }
  Router& router() const { return window->app()->router(); }
  // The rows the form made.
  int rows(const Form& f) const {
    return db->db().scalar(QString("SELECT count(*) FROM ") + f.table).toInt() - base;
  }
  QDialog* question() const {
    for (QDialog* d : window->findChildren<QDialog*>("abandonDialog"))
      if (d->isVisible()) return d;
    return nullptr;
  }
  void answer(const QString& text) {
    QDialog* asked = question();
    if (!asked) return ADD_FAILURE() << "nothing was asked";
    for (QPushButton* b : asked->findChildren<QPushButton*>())
      if (b->text() == text) {
        b->click();
        break;
      }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  void leave(Exit exit, const Form& f) {
    switch (exit) {
      case Exit::Button: f.create(form); break;
      case Exit::Back: static_cast<PageScaffold*>(form.data())->backButton()->click(); break;
      case Exit::WindowClose: window->close(); break;
      case Exit::RouterGo: router().go(f.list); break;
      case Exit::AnotherTab: router().go("/dashboard"); break;
      case Exit::TabTapped: {
        AppShell* shell = router().shell();
        QList<NavigationDestination*> tabs = shell->railDestinations();
        if (tabs.isEmpty() || !tabs.first()->isVisible()) tabs = shell->barDestinations();
        ASSERT_FALSE(tabs.isEmpty());
        QTest::mouseClick(tabs.first(), Qt::LeftButton);
        break;
      }
    }
    QCoreApplication::processEvents();
  }
  // The form is no longer the page shown (or the window is gone).
  bool left() const { return !window->isVisible() || router().currentPage() != form; }
};

struct Case {
  const char* name;
  Exit exit;
  const char* answer;  // to "Abandonner ce nouvel élément ?"; none: no question
  int rows;            // afterwards
  bool stays;          // the form is still shown, as typed
};

const Case kCases[] = {
    {"button", Exit::Button, nullptr, 1, false},
    {"back, Non", Exit::Back, "Non", 0, true},
    {"back, Oui", Exit::Back, "Oui", 0, false},
    {"window close, Non", Exit::WindowClose, "Non", 0, true},
    {"window close, Oui", Exit::WindowClose, "Oui", 0, false},
    {"router go, Non", Exit::RouterGo, "Non", 0, true},
    {"router go, Oui", Exit::RouterGo, "Oui", 0, false},
    {"another tab, Non", Exit::AnotherTab, "Non", 0, true},
    {"another tab, Oui", Exit::AnotherTab, "Oui", 0, false},
    {"tab tapped, Non", Exit::TabTapped, "Non", 0, true},
    {"tab tapped, Oui", Exit::TabTapped, "Oui", 0, false},
};

void everyWayOut(const Form& f) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(f.name) + ", " + c.name);
    OnNewForm app(f);
    ASSERT_NE(app.form, nullptr);
    ASSERT_EQ(app.rows(f), 0);
    f.type(app.form);
    EXPECT_EQ(app.rows(f), 0) << "typing makes nothing";
    app.leave(c.exit, f);
    EXPECT_EQ(app.question() != nullptr, c.answer != nullptr);
    if (c.answer && app.question()) app.answer(c.answer);
    if (c.stays) {
      ASSERT_TRUE(app.form);
      EXPECT_TRUE(app.window->isVisible());
      EXPECT_EQ(app.router().currentPage(), app.form.data());
      EXPECT_EQ(f.typed(app.form), "Roux");
      EXPECT_EQ(app.rows(f), 0);
      // The form's tab stays the current one, and shows as such.
      EXPECT_NE(app.router().currentBranch(), 0);
      EXPECT_EQ(app.router().shell()->currentIndex(), app.router().currentBranch());
      // Nothing was lost: the button still makes the element.
      f.create(app.form);
      QCoreApplication::processEvents();
      EXPECT_EQ(app.rows(f), 1);
    } else {
      EXPECT_TRUE(waitFor([&] { return app.left(); }));
      EXPECT_EQ(app.rows(f), c.rows);
    }
    if (!c.stays && (c.exit == Exit::AnotherTab || c.exit == Exit::TabTapped)) {
      // On the dashboard; the abandoned form is gone from its branch, which shows its list.
      EXPECT_EQ(app.router().location(), QString("/dashboard"));
      EXPECT_EQ(app.router().shell()->currentIndex(), 0);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_FALSE(app.form);
      app.router().go(f.list);
      QCoreApplication::processEvents();
      EXPECT_EQ(app.question(), nullptr);
      EXPECT_EQ(app.router().location(), QString(f.list));
      EXPECT_EQ(app.rows(f), 0);
    }
  }
}

// A form opened and left untouched asks nothing and makes nothing, whichever the way out.
void untouchedMakesNothing(const Form& f) {
  for (const Exit exit : {Exit::Back, Exit::WindowClose, Exit::RouterGo, Exit::AnotherTab, Exit::TabTapped}) {
    SCOPED_TRACE(std::string(f.name) + ", way " + std::to_string(static_cast<int>(exit)));
    OnNewForm app(f);
    ASSERT_NE(app.form, nullptr);
    app.leave(exit, f);
    EXPECT_EQ(app.question(), nullptr);
    EXPECT_TRUE(waitFor([&] { return app.left(); }));
    EXPECT_EQ(app.rows(f), 0);
  }
}

TEST(NewElementFormsTest, ANewClientIsMadeOnlyByItsButton) {
  everyWayOut(kForms[0]);
  untouchedMakesNothing(kForms[0]);
}

TEST(NewElementFormsTest, ANewDiagnosticianIsMadeOnlyByItsButton) {
  everyWayOut(kForms[1]);
  untouchedMakesNothing(kForms[1]);
}

TEST(NewElementFormsTest, ANewMissionIsMadeOnlyByItsButton) {
  everyWayOut(kForms[2]);
  untouchedMakesNothing(kForms[2]);
}

// Once its button made it (the page staying on screen), a new element's form follows its
// row as a stored one's does: a change written elsewhere shows at once in the fields the
// user left alone, what is typed and not yet stored stays as typed, and so does a text
// stored trimmed (the space typed last). Leaving then stores the typed field only.
struct Made {
  const char* name;
  const char* table;
  std::function<std::unique_ptr<QWidget>(MissionsFixture&, std::unique_ptr<SaveTimer>)> open;
  // The field typed after the save (a), one typed before it with a space last (b), and one
  // left alone (c), with their columns.
  std::function<QWidget*(QWidget*, char)> field;
  const char* columns[3];
  std::function<void(QWidget*)> create;
  std::function<EditSession&(QWidget*)> session;
};

QString shownText(QWidget* w) {
  if (!w) return QStringLiteral("(no field)");
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  return static_cast<QPlainTextEdit*>(w)->toPlainText();
}

const Made kMade[] = {
    {"client", "clients",
     [](MissionsFixture& f, std::unique_ptr<SaveTimer> t) -> std::unique_ptr<QWidget> {
       return std::make_unique<ClientEditScreen>(f.scope.read(clientsRepositoryProvider), std::nullopt,
                                                 CompanySearchService{}, std::move(t));
     },
     [](QWidget* w, char c) -> QWidget* {
       using F = ClientFormModel::Field;
       return static_cast<ClientEditScreen*>(w)->field(c == 'a' ? F::Nom : c == 'b' ? F::Prenom : F::Ville);
     },
     {"nom", "prenom", "ville"}, [](QWidget* w) { static_cast<ClientEditScreen*>(w)->saveButton()->click(); },
     [](QWidget* w) -> EditSession& { return *static_cast<AutoSavePage*>(w)->session(); }},
    {"diagnostiqueur", "diagnostiqueur",
     [](MissionsFixture& f, std::unique_ptr<SaveTimer> t) -> std::unique_ptr<QWidget> {
       auto form = std::make_unique<DiagnostiqueurFormScreen>(f.scope.read(diagnostiqueurRepositoryProvider),
                                                              std::nullopt, DiagnostiqueurFormScreen::Services{},
                                                              std::move(t));
       form->section("coordonnees")->setExpanded(true);  // its fields are made as it opens
       return form;
     },
     [](QWidget* w, char c) -> QWidget* {
       return static_cast<DiagnostiqueurFormScreen*>(w)->lineField(c == 'a' ? "nom" : c == 'b' ? "prenom" : "ville");
     },
     {"nom", "prenom", "ville"}, [](QWidget* w) { w->findChild<QPushButton*>("saveButton")->click(); },
     [](QWidget* w) -> EditSession& { return *static_cast<AutoSavePage*>(w)->session(); }},
    {"mission", "missions",
     [](MissionsFixture& f, std::unique_ptr<SaveTimer> t) -> std::unique_ptr<QWidget> {
       return std::make_unique<MissionFormScreen>(f.scope, std::make_shared<FakeNavigation>(), std::nullopt,
                                                  f.client("Martin"), std::nullopt, std::move(t));
     },
     [](QWidget* w, char c) -> QWidget* {
       auto* m = static_cast<MissionFormScreen*>(w);
       return c == 'a' ? static_cast<QWidget*>(m->notesEdit()) : c == 'b' ? m->bonCommandeField() : m->donneurField();
     },
     {"notes", "numero_bon_commande", "donneur_ordre"},
     [](QWidget* w) { static_cast<MissionFormScreen*>(w)->button("Enregistrer")->click(); },
     [](QWidget* w) -> EditSession& { return static_cast<MissionFormScreen*>(w)->controller()->session(); }},
};

TEST(NewElementFormsTest, ANewElementOnceMadeFollowsItsRow) {
  for (const Made& m : kMade) {
    SCOPED_TRACE(m.name);
    MissionsFixture f;
    auto t = std::make_unique<FakeSaveTimer>();
    FakeSaveTimer* timer = t.get();
    std::unique_ptr<QWidget> form = m.open(f, std::move(t));
    form->resize(900, 900);
    form->show();
    QCoreApplication::processEvents();
    const auto column = [&](int i) {
      return f.db().db().scalar(QString("SELECT %1 FROM %2 ORDER BY rowid DESC LIMIT 1").arg(m.columns[i], m.table)).toString();
    };
    typeText(m.field(form.get(), 'a'), "Roux");
    typeText(m.field(form.get(), 'b'), "Jean ");
    m.create(form.get());
    QCoreApplication::processEvents();
    ASSERT_EQ(column(0), "Roux");
    EXPECT_EQ(column(1), "Jean");
    ASSERT_FALSE(m.session(form.get()).isNew());
    typeText(m.field(form.get(), 'a'), " Dupont");

    const QString id = f.db().db().scalar(QString("SELECT id FROM %1 ORDER BY rowid DESC LIMIT 1").arg(m.table)).toString();
    f.db().db().execute(QString("UPDATE %1 SET %2 = 'Leroy', %3 = 'Lyon' WHERE id = ?").arg(m.table, m.columns[0], m.columns[2]),
                        {id});
    QCoreApplication::processEvents();
    EXPECT_EQ(shownText(m.field(form.get(), 'c')), "Lyon");
    EXPECT_EQ(shownText(m.field(form.get(), 'a')), "Roux Dupont");
    EXPECT_EQ(shownText(m.field(form.get(), 'b')), "Jean ");

    ASSERT_TRUE(timer->isActive());
    timer->fire();
    QCoreApplication::processEvents();
    EXPECT_EQ(column(0), "Roux Dupont");
    EXPECT_EQ(column(2), "Lyon");
    EXPECT_EQ(shownText(m.field(form.get(), 'c')), "Lyon");
  }
}

}  // namespace
