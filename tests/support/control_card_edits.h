#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "features/shared/dossier_page.h"
#include "features/shared/point_controle.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/edit_session.h"
#include "shared/photo_thumb.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/routed_window.h"
#include "support/type_text.h"
#include "support/unreadable_pictures.h"

// Every edit a survey control card makes (an answer set or cleared, a room ticked or
// unticked, a photo added or removed, observations typed), with its write working,
// failing once or still failing, left by every way out of the page. The control the
// card shows is checked against the dossier's real file after each case: a failed write
// keeps what the user set on the card through a rebuild of the page, and is stored once,
// as shown, on the way out.
namespace control_card_edits {

enum class Kind { Answer, ClearAnswer, RoomOn, RoomOff, PhotoAdd, PhotoRemove, Observations };
enum class Write { Works, FailsOnce, StillFails };
using Exit = WayOut;

// What one control shows or stores.
struct Shown {
  std::optional<QString> statut;
  QStringList pieces;
  int photos = 0;
  QString observations;
  // The rooms are compared as a set: the card lists them in the order of the building.
  bool operator==(const Shown& o) const {
    QStringList a = pieces, b = o.pieces;
    a.sort();
    b.sort();
    return statut == o.statut && a == b && photos == o.photos && observations == o.observations;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "statut " << s.statut.value_or("-").toStdString() << ", pieces " << s.pieces.join('|').toStdString()
             << ", photos " << s.photos << ", observations " << s.observations.toStdString();
}

// The page under test: how to open it, the card of its control, the control as stored.
struct Target {
  QString location;
  QString code;
  QString table;  // the table whose writes a trigger refuses
  QString cardName;
  // The answer stored before each case: the electricity card shows its rooms, photos and
  // observations only for an anomaly.
  std::optional<QString> seedStatut;
  std::function<Shown()> stored;
  std::function<void(const PointControle&)> seed;
};

inline QWidget* cardOf(QWidget* page, const QString& name, const QString& code) {
  for (QWidget* w : page->findChildren<QWidget*>(name))
    if (w->property("code").toString() == code) return w;
  return nullptr;
}

inline Shown shownOn(QWidget* card, const QString& code) {
  Shown s;
  for (QPushButton* b : card->findChildren<QPushButton*>())
    if (b->objectName().startsWith("statut_") && b->isChecked()) s.statut = b->text();
  if (auto* rooms = card->findChild<FilterChips*>("roomFilter")) s.pieces = rooms->selected();
  for (PhotoThumb* thumb : card->findChildren<PhotoThumb*>())
    if (!thumb->isHidden()) ++s.photos;
  s.observations = card->findChild<QPlainTextEdit*>("obs_" + code)->toPlainText();
  return s;
}

struct Runner : DossierScreenFixture, RoutedWindow {
  DossierPage* open(const QString& location) { return openRouted<DossierPage>(scope, location); }
  void refuseWrites(const QString& table) {
    dossierDb().execute(
        QString("CREATE TRIGGER plein BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'disque plein'); END").arg(table));
  }
  void allowWrites() { dossierDb().execute("DROP TRIGGER IF EXISTS plein"); }
  QString snack() const {
    SnackBar* bar = SnackBar::current(routed.get());
    return bar ? bar->message() : QString();
  }
  void addPhoto(QWidget* card) {
    picker->image = PickedImage{"photo.jpg", jpegBytes({8, 8})};
    card->findChild<QAbstractButton*>("addPhoto")->click();
    BottomSheet* sheet = nullptr;
    for (BottomSheet* s : routed->findChildren<BottomSheet*>())
      if (s->isVisible()) sheet = s;
    ASSERT_NE(sheet, nullptr);
    for (auto* row : sheet->findChildren<QPushButton*>("sheetRow"))
      if (row->text() == "Choisir dans la photothèque") row->click();
    settle();
  }

  // Runs every kind × write on target, each pair left by another way out: every kind
  // and every write meets three of the four.
  void run(const Target& target) {
    const QString room = "Cuisine";
    addRoom(room);
    addRoom("Cave");
    const QList<Exit> exits{Exit::Back, Exit::RouterGo, Exit::PageDestroyed, Exit::WindowClosing};
    for (Kind kind : {Kind::Answer, Kind::ClearAnswer, Kind::RoomOn, Kind::RoomOff, Kind::PhotoAdd, Kind::PhotoRemove,
                      Kind::Observations})
      for (Write write : {Write::Works, Write::FailsOnce, Write::StillFails}) {
        const Exit exit = exits[(int(kind) + int(write)) % exits.size()];
        SCOPED_TRACE(QString("%1: kind %2, write %3, exit %4")
                         .arg(target.location)
                         .arg(int(kind))
                         .arg(int(write))
                         .arg(int(exit))
                         .toStdString());
        runCase(target, kind, write, exit, room);
        if (::testing::Test::HasFatalFailure()) return;
      }
  }

  void runCase(const Target& target, Kind kind, Write write, Exit exit, const QString& room) {
    PointControle seeded{target.code, {}, target.seedStatut, {"Cave"}, {}, {}};
    if (kind == Kind::ClearAnswer) seeded.statut = QString("N");
    if (kind == Kind::RoomOff) seeded.pieces << room;
    target.seed(seeded);
    DossierPage* page = open(target.location);
    ASSERT_NE(page, nullptr);
    page->makeEveryCard();
    settle();
    ASSERT_NE(cardOf(page, target.cardName, target.code), nullptr);
    if (kind == Kind::PhotoRemove) addPhoto(cardOf(page, target.cardName, target.code));
    const Shown before = target.stored();
    Shown expected = before;
    if (write != Write::Works) refuseWrites(target.table);

    QWidget* card = cardOf(page, target.cardName, target.code);
    switch (kind) {
      case Kind::Answer:
        card->findChild<QPushButton*>("statut_SO")->click();
        expected.statut = QString("SO");
        break;
      case Kind::ClearAnswer:
        card->findChild<QPushButton*>("statut_N")->click();
        expected.statut.reset();
        break;
      case Kind::RoomOn:
      case Kind::RoomOff:
        card->findChild<FilterChips*>("roomFilter")->chipFor(room)->click();
        expected.pieces = kind == Kind::RoomOn ? QStringList{"Cave", room} : QStringList{"Cave"};
        break;
      case Kind::PhotoAdd:
        addPhoto(card);
        expected.photos = before.photos + 1;
        break;
      case Kind::PhotoRemove: {
        auto thumbs = card->findChildren<PhotoThumb*>();
        ASSERT_EQ(thumbs.size(), 1);
        thumbs.first()->askDelete();
        ASSERT_TRUE(answer("Supprimer"));
        expected.photos = 0;
        break;
      }
      case Kind::Observations:
        typeText(card->findChild<QPlainTextEdit*>("obs_" + target.code), "Fuite");
        expected.observations = "Fuite";
        break;
    }
    settle();
    ASSERT_NE(expected, before);
    if (write == Write::Works) {
      EXPECT_EQ(target.stored(), expected);
    } else {
      EXPECT_EQ(snack(), "Enregistrement impossible : disque plein");
      EXPECT_EQ(target.stored(), before);
      // Shown again from the store, the card keeps what the user set.
      page->setFocus();
      page->rebuild();
      settle();
      ASSERT_NE(cardOf(page, target.cardName, target.code), nullptr);
      EXPECT_EQ(shownOn(cardOf(page, target.cardName, target.code), target.code), expected);
    }
    if (write == Write::FailsOnce) allowWrites();

    QPointer<DossierPage> alive(page);
    const bool windowWouldClose = leave(page, exit);
    settle();
    if (write == Write::StillFails) {
      EXPECT_EQ(target.stored(), before);
      EXPECT_EQ(windowWouldClose, exit != Exit::WindowClosing);
      if (exit != Exit::PageDestroyed) {
        ASSERT_TRUE(alive);
        EXPECT_EQ(router->currentPage(), page) << "the page stays while what was set is not stored";
        EXPECT_EQ(shownOn(cardOf(page, target.cardName, target.code), target.code), expected);
        allowWrites();
        EXPECT_TRUE(alive->edits()->flush());
      }
    } else {
      EXPECT_TRUE(windowWouldClose);
      if (exit == Exit::Back || exit == Exit::RouterGo) EXPECT_NE(router->currentPage(), page);
    }
    // A page destroyed while its write still fails logs it: nothing can be asked.
    if (!(write == Write::StillFails && exit == Exit::PageDestroyed)) EXPECT_EQ(target.stored(), expected);
    allowWrites();
    routed.reset();
    router.reset();
    settle();
  }
};

}  // namespace control_card_edits
