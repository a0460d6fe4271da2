/*
 * Runs two transfer screens side by side, each on its own database, and plays both users: one
 * picks a mission and types the code, the other accepts or refuses the offer. The constructor
 * fills the sender's database, open() shows the screens and waits until they see each other, and
 * sendMission() starts a transfer. Tests then follow the dialogs from one screen to the other and
 * compare the closing messages with what the databases hold. Both screens share one event loop, so
 * nearly every step has to be awaited.
 */
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "features/localsend/local_send_screen.h"
#include "local_send_device.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "shared/info_banner.h"
#include "shared/snack_bar.h"
#include "support/own_style_sheets.h"
#include "support/sheet_rows.h"
#include "support/wait_for.h"

namespace {

// Falls between the January date of mission m2 and the March date given to the receiver's newer
// copy, so plain comparison of the stamps decides which copy is later.
const QString kStamp2 = "2026-02-01T08:00:00.000000Z";

// An empty string means that no snack bar is showing, so a message can be awaited without a null
// check.
QString snack(QWidget* screen) {
  SnackBar* bar = SnackBar::current(screen);
  return bar ? bar->message() : QString();
}

// Matches the whole caption and gives null when no button bears it.
QPushButton* buttonLabelled(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QStringList labelsOf(QWidget* parent) {
  QStringList out;
  for (QLabel* l : parent->findChildren<QLabel*>()) out << l->text();
  return out;
}

// Two copies of the application, each with the transfer screen open.
class LocalSendScreenTest : public ::testing::Test {
 protected:
  // Only the sender is filled; the receiver starts empty. Mission m1 lists three properties, of
  // which "gone" has no row, and m2 has neither a client nor a readable property list. The tests
  // use these gaps to check what the offer displays.
  LocalSendScreenTest() {
    sender.sql().execute(
        "INSERT INTO clients (id, updated_at, type_client, nom, prenom) VALUES ('c1', ?, 'Particulier', 'Martin', 'Élodie')",
        {kStamp2});
    sender.sql().execute("INSERT INTO biens (id, updated_at, client_id) VALUES ('b1', ?, 'c1')", {kStamp2});
    sender.sql().execute("INSERT INTO biens (id, updated_at, client_id) VALUES ('b2', ?, 'c1')", {kStamp2});
    sender.sql().execute(
        "INSERT INTO missions (id, updated_at, client_id, reference, statut, biens) VALUES ('m1', ?, 'c1', 'REF-7', "
        "'En cours', ?)",
        {kStamp2, R"([{"bien_id":"b1"},{"bien_id":"gone"},{"bien_id":"b2"}])"});
    sender.sql().execute(
        "INSERT INTO missions (id, updated_at, client_id, reference, statut, biens) VALUES ('m2', ?, '', 'REF-8', "
        "'Planifiée', 'pas du json')",
        {"2026-01-01T08:00:00.000000Z"});
  }
  void open() {
    // One port for both screens is what lets them hear each other, while other tests get a port of
    // their own.
    const quint16 udp = freeUdpPort();
    senderScreen = std::make_unique<LocalSendScreen>(sender.db, sender.documents(), sender.identity,
                                                     loopbackOptions(udp));
    receiverScreen = std::make_unique<LocalSendScreen>(receiver.db, receiver.documents(), receiver.identity,
                                                       loopbackOptions(udp));
    for (auto* s : {senderScreen.get(), receiverScreen.get()}) {
      s->resize(700, 800);
      s->show();
    }
    // One send button per screen means that each has found exactly one peer. A failed assertion
    // here leaves only open(), not the test that called it.
    ASSERT_TRUE(waitFor([&] { return senderScreen->sendButtons().size() == 1 && receiverScreen->sendButtons().size() == 1; }));
  }
  // Chooses the mission titled `reference` in the sender's sheet.
  void sendMission(const QString& reference) {
    // The first button belongs to the one peer that open() waited for, and it must be enabled, as
    // a click on a disabled button does nothing.
    senderScreen->sendButtons().at(0)->click();
    ClickableCard* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
      // Rows are searched again on each try, because the sheet may not be there yet. Hidden ones
      // are skipped, so a sheet left from an earlier send is not clicked.
      for (auto* card : senderScreen->findChildren<ClickableCard*>("missionSheetRow"))
        if (card->isVisible() && labelsOf(card).contains(reference)) row = card;
      return row != nullptr;
    }));
    QTest::mouseClick(row, Qt::LeftButton);
  }
  QDialog* dialog(QWidget* screen, const char* name) {
    QDialog* found = nullptr;
    // The caller checks the result: when no dialog of that name turns up in time, the pointer is
    // still null.
    waitFor([&] {
      found = screen->findChild<QDialog*>(name);
      return found && found->isVisible();
    });
    return found;
  }

  // Declared before the screens, so the screens are destroyed first, while the databases and
  // folders they use still exist.
  LocalSendDevice sender{"dev_sender", "Bureau"};
  LocalSendDevice receiver{"dev_receiver", "Tablette terrain"};
  std::unique_ptr<LocalSendScreen> senderScreen;
  std::unique_ptr<LocalSendScreen> receiverScreen;
};

TEST_F(LocalSendScreenTest, AMissionChosenInTheSheetReachesTheOtherScreen) {
  const quint16 udp = freeUdpPort();
  // This screen is watched alone to see its state before the event loop has run: the service
  // starts later, so the banner first warns and the status reads as stopped.
  LocalSendScreen starting(sender.db, sender.documents(), sender.identity, loopbackOptions(udp));
  EXPECT_EQ(starting.banner()->text(), "Démarrage du service…");
  EXPECT_EQ(starting.banner()->kind(), BannerKind::warning);
  EXPECT_EQ(starting.status(), "Arrêté");
  ASSERT_NE(starting.findChild<EmptyState*>(), nullptr);
  EXPECT_EQ(starting.findChild<EmptyState*>()->title(), "Aucun appareil détecté");
  EXPECT_EVENTUALLY_EQ(starting.status(), QString("À l'écoute"));
  EXPECT_EQ(starting.banner()->text(),
            "Cet appareil « Bureau » est visible sur le réseau local (À l'écoute). Les deux appareils doivent être sur "
            "le même Wi-Fi.");
  EXPECT_EQ(starting.banner()->kind(), BannerKind::success);

  // The first screen stays open during the rest of the test. It announces itself on another port,
  // so the two new screens still count a single peer each.
  open();
  EXPECT_TRUE(labelsOf(senderScreen.get()).contains("Tablette terrain"));
  EXPECT_TRUE(labelsOf(senderScreen.get()).contains("linux · 127.0.0.1"));
  sendMission("REF-7");
  EXPECT_FALSE(senderScreen->sendButtons().at(0)->isEnabled()) << "one send at a time";

  QDialog* offer = dialog(receiverScreen.get(), "incomingOfferDialog");
  ASSERT_NE(offer, nullptr);
  // The offer counts 2 properties although the mission lists three, because "gone" does not exist
  // in the sender's database.
  const QStringList shown = labelsOf(offer);
  EXPECT_TRUE(shown.contains("Bureau souhaite vous envoyer :"));
  EXPECT_TRUE(shown.contains("Mission REF-7"));
  EXPECT_TRUE(shown.contains("Martin Élodie · 2 logement(s)")) << shown.join(" | ").toStdString();
  const QString code = offer->findChild<QLabel*>("offerCode")->text();
  ASSERT_EQ(code.size(), 4);
  EXPECT_EQ(ownStyleSheets(offer).join('\n').toStdString(), "");
  EXPECT_EQ(ownStyleSheets(senderScreen.get()).join('\n').toStdString(), "");
  offer->findChild<QPushButton*>("confirmButton")->click();

  QDialog* pairing = dialog(senderScreen.get(), "pairingDialog");
  ASSERT_NE(pairing, nullptr);
  QLineEdit* field = pairing->findChild<QLineEdit*>("pairingCode");
  // The letter is refused and the fifth digit does not fit, so exactly the code remains in the
  // field.
  QTest::keyClicks(field, "a" + code + "9");
  EXPECT_EQ(field->text(), code) << "four digits only";
  EXPECT_EQ(ownStyleSheets(pairing).join('\n').toStdString(), "");
  pairing->findChild<QPushButton*>("confirmButton")->click();

  // Each side says that the mission came whole.
  EXPECT_EVENTUALLY_EQ(snack(senderScreen.get()),
                       QString("Envoyé ✔ — Mission reçue · Clients +1/~0 · Logements +2/~0 · Photos 0. Mission "
                               "transmise avec ses relevés, croquis, plans, photos et rapports."));
  // Read without waiting: by the time the sender reports success, the receiver has already shown
  // its own message.
  EXPECT_EQ(snack(receiverScreen.get()),
            "Mission reçue · Clients +1/~0 · Logements +2/~0 · Photos 0. Mission reçue avec ses relevés, croquis, "
            "plans, photos et rapports.");
  EXPECT_EQ(receiver.value("missions", "m1", "reference"), "REF-7");
  // After the transfer the sender's copy names the receiving device as the owner of the mission.
  EXPECT_EQ(sender.value("missions", "m1", "owner_device_name"), "Tablette terrain");
  EXPECT_TRUE(senderScreen->sendButtons().at(0)->isEnabled());
  // The progress display must be gone, and the button above usable again, or a second send would
  // be impossible.
  EXPECT_EQ(senderScreen->findChild<QDialog*>("sendProgress"), nullptr);
}

// The receiver is asked, naming the mission and what its copy holds that the sent one lacks;
// kept, each screen says so in one sentence, and the sender's copy stays as it was, so the
// next send asks again.
TEST_F(LocalSendScreenTest, AMissionTheReceiverHoldsNewerIsNotReceivedAndSaidSoOnBothSides) {
  // The receiver already has m1, dated a month after the sender's copy and with another reference,
  // which makes its copy the newer one.
  receiver.sql().execute(
      "INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m1', '2026-03-01T08:00:00.000000Z', 'c1', "
      "'RDV déplacé au 18')");
  open();
  // The second round repeats every check, which shows that the first refusal changed nothing on
  // either side that would silence the question.
  for (int round = 0; round < 2; ++round) {
    sendMission("REF-7");
    QDialog* offer = dialog(receiverScreen.get(), "incomingOfferDialog");
    ASSERT_NE(offer, nullptr);
    const QString code = offer->findChild<QLabel*>("offerCode")->text();
    offer->findChild<QPushButton*>("confirmButton")->click();
    QDialog* pairing = dialog(senderScreen.get(), "pairingDialog");
    ASSERT_NE(pairing, nullptr);
    QTest::keyClicks(pairing->findChild<QLineEdit*>("pairingCode"), code);
    pairing->findChild<QPushButton*>("confirmButton")->click();
    // The question comes only after the code is accepted and the mission has been sent across,
    // hence the longer limit of 20 seconds around the helper's own wait.
    ASSERT_TRUE(waitFor([&] { return dialog(receiverScreen.get(), "newerHereDialog") != nullptr; }, 20'000));
    QDialog* question = dialog(receiverScreen.get(), "newerHereDialog");
    EXPECT_TRUE(question->findChild<QLabel*>("newerHereQuestion")
                    ->text()
                    .startsWith("« Bureau » envoie la mission REF-7, mais la copie de cet appareil a des modifications "
                                "que la copie reçue n'a pas : fiche de la mission."))
        << question->findChild<QLabel*>("newerHereQuestion")->text().toStdString();
    buttonLabelled(question, "Garder la copie de cet appareil")->click();
    // The send is over when the button is enabled again; the next round needs it too, as
    // sendMission() clicks it at once.
    ASSERT_TRUE(waitFor([&] { return senderScreen->sendButtons().at(0)->isEnabled(); }, 20'000));
    EXPECT_EQ(snack(senderScreen.get()),
              "Mission REF-7 non reçue : l'autre appareil a gardé sa copie, qui a des modifications que celle-ci n'a "
              "pas (fiche de la mission). Faites-vous envoyer sa copie pour les avoir ici.");
    EXPECT_EQ(snack(receiverScreen.get()),
              "Mission REF-7 non reçue : la copie de cet appareil a des modifications que la copie envoyée n'a pas "
              "(fiche de la mission). Elle est gardée telle quelle ; envoyez-la d'ici vers l'autre appareil pour "
              "qu'il les ait aussi.");
    EXPECT_EQ(receiver.value("missions", "m1", "reference"), "RDV déplacé au 18") << round;
    EXPECT_EQ(sender.value("missions", "m1", "updated_at"), kStamp2) << round;
    // An empty string, not "<absent>", shows that the row is there and was never marked as
    // transferred.
    EXPECT_EQ(sender.value("missions", "m1", "transferred_at"), "") << round;
  }
}

TEST_F(LocalSendScreenTest, ARefusalOrACancelledCodeEndsInAFailureMessage) {
  open();
  sendMission("REF-8");
  QDialog* offer = dialog(receiverScreen.get(), "incomingOfferDialog");
  ASSERT_NE(offer, nullptr);
  EXPECT_TRUE(labelsOf(offer).contains("— · 0 logement(s)")) << "no client, unreadable property list";
  // A refusal on the receiving side ends the transfer before any code is asked for.
  buttonLabelled(offer, "Refuser")->click();
  EXPECT_EVENTUALLY_EQ(snack(senderScreen.get()), QString("Échec : Transfert refusé par le receveur."));

  // The failure message may come before the button is usable again, so this is awaited before the
  // second attempt.
  EXPECT_EVENTUALLY_TRUE(senderScreen->sendButtons().at(0)->isEnabled());
  sendMission("REF-8");
  offer = dialog(receiverScreen.get(), "incomingOfferDialog");
  ASSERT_NE(offer, nullptr);
  offer->findChild<QPushButton*>("confirmButton")->click();
  QDialog* pairing = dialog(senderScreen.get(), "pairingDialog");
  ASSERT_NE(pairing, nullptr);
  // Cancelling the code dialog is reported in the same words as a wrong code, although the
  // receiver had accepted.
  buttonLabelled(pairing, "Annuler")->click();
  EXPECT_EVENTUALLY_EQ(snack(senderScreen.get()), QString("Échec : Code de pairing incorrect."));
  // Neither attempt wrote a mission on the receiver.
  EXPECT_EQ(receiver.count("missions"), 0);
}

TEST_F(LocalSendScreenTest, AnOfferWaitingWhenTheReceiverClosesIsRefused) {
  open();
  sendMission("REF-7");
  ASSERT_NE(dialog(receiverScreen.get(), "incomingOfferDialog"), nullptr);
  // Destroying the screen with its offer still unanswered has to count as a refusal; otherwise the
  // sender would be left waiting for an answer that can no longer come.
  receiverScreen.reset();
  EXPECT_EVENTUALLY_EQ(snack(senderScreen.get()), QString("Échec : Transfert refusé par le receveur."));
  // The device object still owns the database after its screen is gone, so it can be queried here.
  EXPECT_EQ(receiver.count("missions"), 0);
}

TEST_F(LocalSendScreenTest, WithoutMissionsTheSheetHoldsOnlyItsHeading) {
  // The missions are marked as deleted, not removed, and this is done before the screens open, so
  // the sheet has to filter them out.
  sender.sql().execute("UPDATE missions SET deleted_at = ?", {kStamp2});
  open();
  senderScreen->sendButtons().at(0)->click();
  QWidget* sheet = nullptr;
  // The assignment inside the condition keeps the sheet for the checks that follow.
  ASSERT_TRUE(waitFor([&] { return (sheet = senderScreen->findChild<QWidget*>("missionSheet")) != nullptr; }));
  EXPECT_EQ(sheetRowsOutsidePanel(sheet->window()), "");
  EXPECT_TRUE(labelsOf(sheet).contains("Choisir une mission à envoyer"));
  EXPECT_TRUE(sheet->findChildren<ClickableCard*>().isEmpty());
  // Opening the sheet does not lock the button; that happens only once a mission is chosen.
  EXPECT_TRUE(senderScreen->sendButtons().at(0)->isEnabled());
}

TEST(LocalSendScreenBiensTest, PropertyIdsAreReadFromTheMissionsList) {
  EXPECT_TRUE(LocalSendScreen::bienIdsOf("").isEmpty());
  EXPECT_TRUE(LocalSendScreen::bienIdsOf("[]").isEmpty());
  EXPECT_TRUE(LocalSendScreen::bienIdsOf("pas du json").isEmpty());
  EXPECT_TRUE(LocalSendScreen::bienIdsOf(R"({"bien_id":"b1"})").isEmpty());
  // Only objects with a filled bien_id count: the object without the key, the bare string "b2" and
  // the empty id are skipped, and the number 7 is turned into text. The order of the list is kept.
  EXPECT_EQ(LocalSendScreen::bienIdsOf(R"([{"bien_id":"b1"},{"x":1},"b2",{"bien_id":""},{"bien_id":7}])"),
            QStringList({"b1", "7"}));
}

}  // namespace
