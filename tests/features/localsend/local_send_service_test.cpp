/*
 * Runs two LocalSendService instances in one process, over loopback sockets and separate
 * databases, and checks what a transfer leaves in the rows, folders and messages of both sides.
 * The main fixture gives the sender one client, two properties and one mission; a test calls
 * startReceiver, then either send for a complete transfer, or handshake, payload and finalize, in
 * that order, to place the requests by hand. The receiver's handlers store the latest offer's code
 * in shownCode, which the sending side must then give back. Other tests feed the announcement
 * parser, the head reader or applyIncomingPayload directly, without the wire. Answers come through
 * callbacks, so the tests wait on a condition with waitFor.
 */
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "data/dossier/dossier_db.h"
#include "features/localsend/local_send_sockets.h"

#include "platform/preference_store.h"
#include "services/mission_contents.h"
#include "shared/clock.h"
#include "shared/http_client.h"
#include "local_send_device.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"
#include "support/test_files.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"

namespace {

// Encodes a plain picture in memory. The bytes decode as a real image, which the photo endpoint
// demands, and the same array can later be compared with the file that was written.
QByteArray pngBytes(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Bytes that no compression makes smaller, as a PNG about `side` × `side` × 3 bytes long.
QByteArray noisePng(int side) {
  // Three bytes per pixel: side 520 gives 520 × 520 × 3 = 811,200 bytes of noise, side 80 gives
  // 19,200. The tests on byte limits count on these sizes surviving the PNG compression.
  QImage noise(side, side, QImage::Format_RGB888);
  // The seed is fixed, so each run makes the same picture, and it is not zero, because a xorshift
  // generator started at zero would give zeros for ever.
  quint32 x = 2463534242u;
  // The inner loop runs over bytesPerLine rather than the width, so it covers the three channels
  // of each pixel and whatever padding ends the row.
  for (int row = 0; row < noise.height(); ++row)
    for (int i = 0; i < noise.bytesPerLine(); ++i) {
      // One xorshift step per byte; the low eight bits of the state become the next byte of the
      // picture.
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      noise.scanLine(row)[i] = uchar(x);
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "PNG");
  return bytes;
}

// Both stamps have the same width and layout, so comparing them as text orders them in time. The
// tests lean on this when they compare updated_at values as strings.
const QString kOld = "2026-01-01T08:00:00.000000Z";
const QString kNew = "2026-02-01T08:00:00.000000Z";

// Turns the asynchronous client into a blocking call. If no answer comes while waitFor runs, a
// default response is returned, so the caller's checks on status fail instead of the test hanging.
// It cannot serve where an offer must stay unanswered: the test would not get control back.
HttpResponse postTo(quint16 port, const QString& pathAndQuery, const QByteArray& body) {
  HttpClient client;
  std::optional<HttpResponse> out;
  client.post(QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)), body, "application/json", 5000,
              &client, [&](const HttpResponse& r) { out = r; });
  // The callback writes to a local through a reference, so the function has to stay here until the
  // answer is in.
  waitFor([&] { return out.has_value(); });
  return out.value_or(HttpResponse{});
}

// The application's clock, moved by hand for one test.
struct ManualClock {
  // Milliseconds since the epoch. The installed function reads this field at each call, so adding
  // to it moves the clock at once, with nothing to install again.
  qint64 now = 1'800'000'000'000;
  // The function captures this object's address: a copy of the struct would not drive the clock,
  // only the object constructed here does.
  ManualClock() { Clock::setNow([this] { return Clock::TimePoint(std::chrono::milliseconds(now)); }); }
  // Withdraws the function before the object it points to is gone; otherwise the next reading of
  // the clock in a later test would go through a dangling pointer.
  ~ManualClock() { Clock::setNow({}); }
};

// Parses with exceptions turned off: a body that is not JSON gives a discarded value, which
// compares unequal to the expected object.
Json bodyOf(const HttpResponse& r) { return Json::parse(r.body.toStdString(), nullptr, false); }

// Sends only the head of a request announcing `length` bytes, and reads the answer.
QByteArray headOnly(quint16 port, const QString& path, qint64 length) {
  // Since no byte of the announced body is sent, whatever answer comes back was decided from the
  // head alone.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // An empty answer makes the callers' startsWith checks fail, so a refused connection is reported
  // as a failed expectation.
  if (!socket.waitForConnected(5000)) return {};
  socket.write(QString("POST %1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %2\r\n\r\n")
                   .arg(path)
                   .arg(length)
                   .toLatin1());
  QByteArray answer;
  // The answer may come in several pieces, so they are gathered until the blank line that ends its
  // head. The bytes are read before the state is tested, so that what arrived just before a close
  // is not lost.
  waitFor([&] {
    answer += socket.readAll();
    return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
  });
  return answer;
}

// Two devices with a database and a documents folder each, so one side's writes can be told from
// the other's. The receiver is built but not started here, which leaves a test free to change its
// options, its rows or its handlers first.
class LocalSendServiceTest : public ::testing::Test {
 protected:
  // The client and both properties are stamped kNew, the mission kOld. A receiver's own copy of
  // the mission stamped kNew is therefore the later one, which several tests use to have the sent
  // copy turned down.
  LocalSendServiceTest() {
    sender.sql().execute(
        "INSERT INTO clients (id, updated_at, type_client, nom, prenom) VALUES ('c1', ?, 'Particulier', 'Martin', 'Élodie')",
        {kNew});
    sender.sql().execute("INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b1', ?, 'c1', 'Sète')", {kNew});
    sender.sql().execute("INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b2', ?, 'c1', 'Agde')", {kNew});
    // The mission lists its properties as JSON inside one column, while the properties are rows of
    // their own; the offer's biens_count of 2 is checked against this data.
    sender.sql().execute(
        "INSERT INTO missions (id, updated_at, client_id, reference, biens) VALUES ('m1', ?, 'c1', 'REF-7', ?)",
        {kOld, R"([{"bien_id":"b1"},{"bien_id":"b2"}])"});
    const quint16 udp = freeUdpPort();
    // Options are given at construction, so a test that needs other ones replaces the whole
    // service, as the tests on caps and parts do.
    for (LocalSendDevice* d : {&sender, &receiver})
      d->service = std::make_unique<LocalSendService>(d->db, d->documents(), d->identity, loopbackOptions(udp));
    // The sender has no handlers: it sends in these tests, and an offer made to it would be
    // refused, as for any service without a screen.
    sender.service->start({});
  }

  // The receiver answers offers with `accept` and keeps the code it shows.
  void startReceiver(bool accept = true) {
    // The handlers are handed over in start, so a change in which of them exist needs a stop and
    // another startReceiver.
    LocalSendHandlers handlers;
    // Answers from inside the handler, so an offer never stays pending here. The code is stored
    // before the answer leaves, hence shownCode is already set when the sender asks for it.
    handlers.onOffer = [this, accept](const Json& offer, const QString& code, std::function<void(bool)> answer) {
      offers.push_back(offer);
      shownCode = code;
      answer(accept);
    };
    handlers.onReceived = [this](const TransferMergeResult& r) { received.push_back(r); };
    // Whether the question can be asked is settled at this point, so replaceAnswer must be set
    // before startReceiver. The value itself is read later, when the question comes, and must
    // still be there then.
    if (replaceAnswer)
      handlers.onNewerHere = [this](const TransferMergeResult& kept, const QString& sender,
                                    std::function<void(bool)> answer) {
        questions << kept.replaceQuestion(sender);
        answer(*replaceAnswer);
      };
    receiver.service->start(handlers);
  }

  // Runs a complete transfer of mission m1 and waits for its end. The function given is called
  // when the sender needs the code, after the receiver has shown it, so it must read shownCode at
  // that moment rather than take a copy beforehand. An empty optional stands for a user who
  // cancels.
  SendMissionOutcome send(std::function<std::optional<QString>()> typed) {
    std::optional<SendMissionOutcome> outcome;
    sender.service->sendMission(
        sender.rows("SELECT * FROM missions WHERE id = 'm1'").at(0), sender.rows("SELECT * FROM clients"),
        sender.rows("SELECT * FROM biens ORDER BY id"), [this](const QString& step) { steps << step; },
        receiver.asPeer(), [typed](auto reply) { reply(typed()); },
        [&](const SendMissionOutcome& o) { outcome = o; });
    // EXPECT and not ASSERT: the fatal form returns from a void function only, and this one
    // returns a value. After a timeout the caller gets an empty outcome and fails on its own
    // checks.
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 120000));
    return outcome.value_or(SendMissionOutcome{});
  }

  // The sender's mission in its folder, its survey holding one value: the folder.
  QString senderDossier() {
    // The path is relative to the documents folder, so the same text names the mission's folder on
    // both devices.
    const QString folder = "dossiers/2026/REF-7";
    sender.sql().execute("UPDATE missions SET dossier_path = ? WHERE id = 'm1'", {folder});
    auto dossier = DossierDb::open(sender.documents(), folder);
    // The doubled quote is SQL's escape for an apostrophe: the value read back is "de
    // l'expéditeur". Finding it in the receiver's survey proves that the sender's one took its
    // place.
    dossier->db().execute("INSERT INTO meta (key, value) VALUES ('releve', 'de l''expéditeur')");
    dossier->close();
    return folder;
  }

  // A session opened by hand, its offer announcing the mission's files (a few unless told):
  // its id.
  QString handshake(const QByteArray& summary = R"({"photos_count":20,"approx_size_mb":2})") {
    // The summary is pasted as raw JSON text, so a test chooses exactly what is announced, "{}"
    // included. What it announces later limits the files the session may send.
    const HttpResponse r = postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/handshake",
                                  R"({"sender":{},"mission_summary":)" + summary + "}");
    // A refused offer has no session_id and gives an empty string. When this returns, shownCode is
    // the code of this session; a second handshake overwrites it, so a test with two sessions open
    // must copy the first code.
    return QString::fromStdString(bodyOf(r).value("session_id", ""));
  }
  // Proves the code and hands over the rows. The default is a mission m9 of a client c9 that no
  // test device knows, sent without the "whole" flag, as a sender that transmits rows only does.
  HttpResponse payload(const QString& session, const QString& code, Json extra = Json::object()) {
    Json body{{"pairing_code", code.toStdString()},
              {"mission", {{"id", "m9"}, {"client_id", "c9"}, {"updated_at", kOld.toStdString()}}},
              {"clients", Json::array()},
              {"biens", Json::array()}};
    // Top-level keys are replaced, not merged: an extra "mission" must bring its own id, client_id
    // and updated_at, because none of the default ones remain.
    for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
    return postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/payload?session=" + session,
                  QByteArray::fromStdString(body.dump()));
  }
  // Nothing is merged before this request; its answer carries the merge result, or the error that
  // refused it.
  HttpResponse finalize(const QString& session) {
    return postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/finalize?session=" + session, "{}");
  }

  // The names matter to the checks: "Bureau" appears in the question the receiver asks, "Tablette
  // terrain" becomes the owner name on the sender's mission.
  LocalSendDevice sender{"dev_sender", "Bureau"};
  LocalSendDevice receiver{"dev_receiver", "Tablette terrain"};
  // Filled by the offer handler, so an empty list also proves that a request was turned down
  // before reaching the screen.
  std::vector<Json> offers;
  // One entry for each merge reported to the receiver's screen, a mission that was kept back
  // included; back() is the result of the latest transfer.
  std::vector<TransferMergeResult> received;
  // The receiver's answer when its copy holds what the sent one lacks (none: not asked).
  std::optional<bool> replaceAnswer;
  // The full text of each question asked. A test that restarts the receiver clears it itself.
  QStringList questions;
  // The code of the latest offer only.
  QString shownCode;
  // Grows with each send and is not emptied by the fixture, so checking the exact list needs a
  // test with a single transfer.
  QStringList steps;
};

// The plain case from end to end: what each side says, then the receiver's rows, then the marks
// left on the sender's mission.
TEST_F(LocalSendServiceTest, AWholeTransferMergesTheRowsAndMarksTheSendersMission) {
  startReceiver();
  // The spaces around the code check that what the user typed is trimmed before it is sent.
  const SendMissionOutcome outcome = send([this] { return " " + shownCode + " "; });
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  // The figure after + counts rows added and the one after ~ rows updated: here one client and two
  // properties are new to an empty receiver.
  EXPECT_EQ(outcome.result->summary(), "Mission reçue · Clients +1/~0 · Logements +2/~0 · Photos 0");
  EXPECT_EQ(steps, QStringList({"Envoi de l'offre…", "En attente du code de pairing…", "Envoi de la mission…",
                                "Finalisation…", "Terminé"}));
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0]["sender"]["device_id"], "dev_sender");
  EXPECT_EQ(offers[0]["sender"]["platform"], "linux");
  // The offer names the mission and its client before any row is sent, so the receiver's user can
  // decide on it.
  EXPECT_EQ(offers[0]["mission_summary"]["reference"], "REF-7");
  EXPECT_EQ(offers[0]["mission_summary"]["client_label"], "Martin Élodie");
  EXPECT_EQ(offers[0]["mission_summary"]["biens_count"], 2);
  ASSERT_EQ(received.size(), 1u);
  // Both screens word the same result: the receiver's own, and the copy of it that travelled back
  // in the answer to finalize.
  EXPECT_EQ(received[0].summary(), outcome.result->summary());

  EXPECT_EQ(receiver.value("clients", "c1", "nom"), "Martin");
  EXPECT_EQ(receiver.value("biens", "b2", "ville"), "Agde");
  EXPECT_EQ(receiver.value("missions", "m1", "reference"), "REF-7");
  // Received rows wait for the next synchronization, as if they had been edited on this device.
  EXPECT_EQ(receiver.value("missions", "m1", "sync_status"), "pending_sync");
  EXPECT_EQ(receiver.value("clients", "c1", "sync_status"), "pending_sync");
  EXPECT_GT(receiver.value("missions", "m1", "updated_at"), kNew) << "stamped when received";

  EXPECT_FALSE(sender.value("missions", "m1", "transferred_at").isEmpty());
  // The sender's copy now records which device holds the mission, known by the id and name of the
  // peer it was sent to.
  EXPECT_EQ(sender.value("missions", "m1", "owner_device_id"), "dev_receiver");
  EXPECT_EQ(sender.value("missions", "m1", "owner_device_name"), "Tablette terrain");
  EXPECT_EQ(sender.value("missions", "m1", "sync_status"), "pending_sync");
  // A finalized session leaves the table at once, without waiting for a sweep.
  EXPECT_EQ(receiver.service->sessionCount(), 0);
}

// The mission comes with its survey and files, and takes the place of the older copy
// here, whose folder stays beside under a name both screens give; a photo that does not
// decode and a report whose file is gone are named.
TEST_F(LocalSendServiceTest, AWholeMissionTakesThePlaceOfTheOlderCopyWhoseFolderStaysBeside) {
  const QString folder = senderDossier();
  // A real JPEG, because the receiver decodes pictures before it keeps them. The next file has a
  // picture's name but only text inside, and so must end up in the list of what was not carried.
  const QByteArray photo = jpegBytes({12, 10}, Qt::blue);
  test_files::write(sender.documents() + "/" + folder + "/photos/p.jpg", photo);
  test_files::write(sender.documents() + "/" + folder + "/photos/abimee.jpg", "pas une image");
  test_files::write(sender.documents() + "/" + folder + "/rapports/Rapport_Gaz.pdf", "%PDF-1.4 rapport");
  sender.sql().execute("INSERT INTO croquis (id, mission_id, bien_id, titre, created_at, updated_at) VALUES "
                       "('k1', 'm1', 'b1', 'RDC', ?, ?)",
                       {kOld, kOld});
  // Two report records, but g1's file alone was written above. The paths are absolute ones of the
  // sender, so the receiver has to rewrite what it stores.
  sender.sql().execute("INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, "
                       "file_uri, format, created_at) VALUES ('g1', ?, 'm1', 'b1', 'rapport', 'Rapport Gaz', ?, 'pdf', ?), "
                       "('g2', ?, 'm1', 'b1', 'rapport', 'Rapport DPE', ?, 'pdf', ?)",
                       {kOld, sender.documents() + "/" + folder + "/rapports/Rapport_Gaz.pdf", kOld, kOld,
                        sender.documents() + "/" + folder + "/rapports/Rapport_DPE.pdf", kOld});

  // The receiver's row is older than the sent one, so its card raises no objection. The photo
  // written next is what makes this copy differ and brings up the question.
  receiver.sql().execute("INSERT INTO missions (id, updated_at, client_id, reference, biens, dossier_path) VALUES "
                         "('m1', '2025-12-01T08:00:00.000000Z', 'c1', 'REF-7', '[]', ?)",
                         {folder});
  test_files::write(receiver.documents() + "/" + folder + "/photos/ici.jpg", "photo prise ici");
  // Set before startReceiver, which registers the question's handler only when an answer is
  // present.
  replaceAnswer = true;
  startReceiver();
  const SendMissionOutcome outcome = send([this] { return shownCode; });
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  EXPECT_EQ(questions.size(), 1);
  const TransferMergeResult& r = received.back();
  EXPECT_TRUE(r.whole);
  // One photo: the damaged picture was refused and the PDF does not count as a photo.
  EXPECT_EQ(r.photosReceived, 1);
  // g2's file was found missing on the sender, while abimee.jpg was turned down by the receiver:
  // both causes end in the same list.
  EXPECT_EQ(r.notCarried, QStringList({"rapport Rapport DPE (fichier introuvable)", "photos/abimee.jpg (non reçu)"}));
  ASSERT_TRUE(r.previousFolder.startsWith(folder + "_avant_transfert_")) << r.previousFolder.toStdString();
  EXPECT_TRUE(r.receivedMessage().endsWith(" Le dossier que cet appareil avait de cette mission est conservé dans " +
                                           r.previousFolder + "."));
  // The sender's message gives the same list from its own side, so its user knows which files are
  // still there alone.
  EXPECT_TRUE(outcome.result->sentMessage().endsWith(
      " Resté sur cet appareil : rapport Rapport DPE (fichier introuvable), photos/abimee.jpg (non reçu)."));

  const QString docs = receiver.documents();
  EXPECT_EQ(test_files::read(docs + "/" + folder + "/photos/p.jpg"), photo);
  EXPECT_EQ(test_files::read(docs + "/" + folder + "/rapports/Rapport_Gaz.pdf"), QByteArray("%PDF-1.4 rapport"));
  // The local photo is not mixed into the received folder; it is found in the folder set aside,
  // checked on the next line.
  EXPECT_FALSE(QFileInfo::exists(docs + "/" + folder + "/photos/ici.jpg"));
  EXPECT_EQ(test_files::read(docs + "/" + r.previousFolder + "/photos/ici.jpg"), QByteArray("photo prise ici"));
  auto dossier = DossierDb::open(docs, folder);
  EXPECT_EQ(dossier->db().scalar("SELECT value FROM meta WHERE key = 'releve'").toString(), "de l'expéditeur");
  EXPECT_EQ(receiver.value("croquis", "k1", "titre"), "RDC");
  EXPECT_EQ(receiver.value("documents_generes", "g1", "file_uri"), "rapports/Rapport_Gaz.pdf")
      << "named inside the mission's folder";
  // The staging area holds nothing between transfers: the files were moved out of it or dropped.
  EXPECT_TRUE(QDir(receiver.service->stagingRoot()).isEmpty());
}

// A re-sent mission sets aside the folder it replaces only while that folder holds
// something the mission now lacks: an unchanged copy goes, one holding a photo taken here
// stays (and is named), and only those.
TEST_F(LocalSendServiceTest, AFolderSetAsideStaysOnlyWhileItHoldsSomethingTheMissionLacks) {
  // Five transfers of the same mission follow, with one photo added on the receiver between the
  // second and the third.
  const QString folder = senderDossier();
  test_files::write(sender.documents() + "/" + folder + "/photos/p.jpg", jpegBytes({12, 10}, Qt::blue));
  replaceAnswer = true;
  startReceiver();
  const QString docs = receiver.documents();
  // Lists the disk anew at each call, and matches on the prefix since the rest of the name varies
  // from one transfer to the next.
  const auto keptFolders = [&] {
    return QDir(docs + "/dossiers/2026").entryList({"REF-7_avant_transfert_*"}, QDir::Dirs);
  };
  const auto sendAgain = [&] {
    const SendMissionOutcome outcome = send([this] { return shownCode; });
    EXPECT_TRUE(outcome.result) << outcome.error.toStdString();
    return received.back();
  };
  // The first transfer meets no folder to replace; the second is the first that can set one aside.
  sendAgain();
  EXPECT_TRUE(sendAgain().previousFolder.isEmpty()) << "the same mission again: nothing to keep";
  // A folder identical to what came is removed again, so sending a mission many times does not
  // pile up copies.
  EXPECT_EQ(keptFolders(), QStringList());

  // This photo exists on the receiver alone. Replacing the folder would lose it, so the folder
  // that contains it has to remain.
  test_files::write(docs + "/" + folder + "/photos/ici.jpg", "photo prise ici");
  const TransferMergeResult withPhoto = sendAgain();
  ASSERT_FALSE(withPhoto.previousFolder.isEmpty());
  EXPECT_TRUE(withPhoto.receivedMessage().endsWith(" est conservé dans " + withPhoto.previousFolder + "."));
  // previousFolder is a path relative to the documents; its last section is the bare name that the
  // listing gives.
  EXPECT_EQ(keptFolders(), QStringList{withPhoto.previousFolder.section('/', -1)});

  // The live folder now matches the sent one again, so these two transfers leave nothing new
  // beside. They must not remove the folder kept earlier either, which the listing then confirms.
  EXPECT_TRUE(sendAgain().previousFolder.isEmpty());
  EXPECT_TRUE(sendAgain().previousFolder.isEmpty());
  EXPECT_EQ(keptFolders(), QStringList{withPhoto.previousFolder.section('/', -1)});
  EXPECT_EQ(test_files::read(docs + "/" + withPhoto.previousFolder + "/photos/ici.jpg"), QByteArray("photo prise ici"));
  EXPECT_TRUE(QFileInfo::exists(docs + "/" + folder + "/photos/p.jpg"));
}

// A copy here holding what the sent one lacks (a survey row changed here later, a row and a
// photo added here, the mission's card changed here) is replaced only when its user says so:
// the question names the mission and what differs; kept, nothing of it changes and both sides
// are told why.
TEST_F(LocalSendServiceTest, ACopyChangedHereIsReplacedOnlyWhenItsUserSaysSo) {
  const QString folder = senderDossier();
  {
    // The inner scope lets go of the survey before the transfer opens it.
    auto dossier = DossierDb::open(sender.documents(), folder);
    dossier->db().execute("INSERT INTO diag_gaz (id, updated_at, notes_generales) VALUES ('gaz', ?, 'bureau')", {kOld});
  }
  startReceiver();
  // Gives both devices the same mission first, so that the later differences come from the edits
  // below and nothing else.
  ASSERT_TRUE(send([this] { return shownCode; }).result);
  const QString docs = receiver.documents();
  // Opens the survey at each call, so it reads the file that stands in the folder now, which may
  // have been swapped by a transfer in between.
  const auto notesHere = [&] {
    auto dossier = DossierDb::open(docs, folder);
    return dossier->db().scalar("SELECT notes_generales FROM diag_gaz WHERE id = 'gaz'").toString();
  };
  {
    auto dossier = DossierDb::open(docs, folder);
    // A row both devices have, made later here (kNew against kOld), and a row that the sender
    // never had: the two ways in which a survey can hold more than the sent one.
    dossier->db().execute("UPDATE diag_gaz SET notes_generales = 'terrain', updated_at = ? WHERE id = 'gaz'", {kNew});
    dossier->db().execute("INSERT INTO gaz_appareils (id, updated_at, marque) VALUES ('app', ?, 'Saunier')", {kNew});
  }
  test_files::write(docs + "/" + folder + "/photos/ici.jpg", jpegBytes({9, 9}, Qt::red));
  // The first transfer stamped both copies with the current time, so the local card needs a date
  // well ahead of it to count as changed later.
  receiver.sql().execute("UPDATE missions SET statut = 'Terminée', updated_at = '2030-01-01T00:00:00.000000Z'");
  // The order is part of the text: the mission's card, then the files, then the tables with their
  // number of rows.
  const QString differences = "fiche de la mission, photos/ici.jpg, diag_gaz : 1 ligne, gaz_appareils : 1 ligne";
  // The first transfer already marked the sender's mission; a later one that is turned down must
  // leave this very value.
  const QString markedOnce = sender.value("missions", "m1", "transferred_at");

  struct Case {
    std::optional<bool> answer;
    bool replaced;
  };
  // The replacing case comes last because it overwrites the local changes that the two others
  // need. Without a handler to ask the user, the result is the same as an answer to keep.
  for (const Case& c : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.answer ? (*c.answer ? "replace" : "keep") : "not asked");
    // A running service keeps the handlers it was given, so the new answer takes effect only after
    // a stop and a start.
    receiver.service->stop();
    replaceAnswer = c.answer;
    questions.clear();
    startReceiver();
    const SendMissionOutcome outcome = send([this] { return shownCode; });
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    const TransferMergeResult& r = received.back();
    // Without a handler the list must stay empty: the copy is kept without a word to the user, and
    // only the result tells of it.
    EXPECT_EQ(questions, c.answer ? QStringList{"« Bureau » envoie la mission REF-7, mais la copie de cet appareil a "
                                                "des modifications que la copie reçue n'a pas : " +
                                                differences +
                                                ".\n\nGarder la copie de cet appareil, ou la remplacer par la "
                                                "copie reçue (le dossier de cet appareil est alors conservé à côté, "
                                                "sous un nom daté ; la fiche de la mission, ses croquis, plans et rapports "
                                                "prennent les valeurs reçues) ?"}
                                  : QStringList());
    EXPECT_EQ(r.missionAdded, c.replaced);
    // The result is not a failure when the copy is kept: the transfer ended well, with
    // missionAdded false on both sides.
    EXPECT_EQ(outcome.result->missionAdded, c.replaced);
    EXPECT_EQ(notesHere(), c.replaced ? "bureau" : "terrain");
    EXPECT_EQ(receiver.value("missions", "m1", "statut"), c.replaced ? sender.value("missions", "m1", "statut") : "Terminée");
    if (c.replaced) {
      EXPECT_TRUE(r.previousFolder.startsWith(folder + "_avant_transfert_")) << r.previousFolder.toStdString();
      // Replacing moves the local photo out of the way rather than deleting it, so its bytes must
      // be unchanged in the dated folder.
      EXPECT_EQ(test_files::read(docs + "/" + r.previousFolder + "/photos/ici.jpg"), jpegBytes({9, 9}, Qt::red));
      continue;
    }
    // The two messages below describe one event from opposite ends, and each tells its reader
    // which way to send next.
    EXPECT_EQ(r.receivedMessage(), "Mission REF-7 non reçue : la copie de cet appareil a des modifications que la "
                                   "copie envoyée n'a pas (" + differences + "). Elle est gardée telle quelle ; "
                                   "envoyez-la d'ici vers l'autre appareil pour qu'il les ait aussi.");
    EXPECT_EQ(outcome.result->sentMessage(), "Mission REF-7 non reçue : l'autre appareil a gardé sa copie, qui a des "
                                             "modifications que celle-ci n'a pas (" + differences + "). Faites-vous "
                                             "envoyer sa copie pour les avoir ici.");
    EXPECT_EQ(test_files::read(docs + "/" + folder + "/photos/ici.jpg"), jpegBytes({9, 9}, Qt::red));
    // A kept copy must leave no dated folder and no half-written one beside the mission's own.
    EXPECT_EQ(QDir(docs + "/dossiers/2026").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"REF-7"});
    EXPECT_EQ(sender.value("missions", "m1", "transferred_at"), markedOnce) << "not marked again";
  }
  EXPECT_TRUE(QDir(receiver.service->stagingRoot()).isEmpty());
}

// The sender reads the mission's rows and survey beside the window, through connections of
// its own: the window's thread reads none of them.
TEST_F(LocalSendServiceTest, TheSenderReadsTheMissionBesideTheWindow) {
  const QString folder = senderDossier();
  sender.sql().execute("INSERT INTO croquis (id, mission_id, bien_id, titre, created_at, updated_at) VALUES "
                       "('k1', 'm1', 'b1', 'RDC', ?, ?)",
                       {kOld, kOld});
  startReceiver();
  // The count belongs to the whole process, not to one service, so the test compares it with its
  // value just before the transfer.
  const int before = MissionContents::windowThreadReads();
  const SendMissionOutcome outcome = send([this] { return shownCode; });
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  // Checked before the test opens a survey itself, so that its own reads cannot enter the count.
  EXPECT_EQ(MissionContents::windowThreadReads(), before);
  EXPECT_EQ(receiver.value("croquis", "k1", "titre"), "RDC");
  auto dossier = DossierDb::open(receiver.documents(), folder);
  EXPECT_EQ(dossier->db().scalar("SELECT value FROM meta WHERE key = 'releve'").toString(), "de l'expéditeur");
}

// A device of an earlier version sends the mission's rows only: its survey stays there,
// as both sides say.
// A received mission, whole or its rows only, is merged beside the window through a
// connection of the merge's own: the window's connection writes none of its rows, and
// what follows it reads them again.
TEST_F(LocalSendServiceTest, AReceivedMissionIsMergedBesideTheWindowAndTheListsFollow) {
  const QString folder = senderDossier();
  test_files::write(sender.documents() + "/" + folder + "/photos/p.jpg", jpegBytes({12, 10}, Qt::blue));
  startReceiver();
  SqliteDb& here = receiver.sql();
  int writtenHere = 0;
  QSet<QString> reported;
  // Watches the connection the window uses. The merge writes through another one, so this counter
  // stays at zero even though the rows appear in the same database.
  QObject::connect(&here, &SqliteDb::rowWritten, [&](const QString&, qint64) { ++writtenHere; });
  // The tables may be reported in several signals, so they are gathered into one set.
  QObject::connect(&here, &SqliteDb::tablesChanged, [&](const QSet<QString>& tables) { reported.unite(tables); });

  const SendMissionOutcome outcome = send([this] { return shownCode; });
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  EXPECT_TRUE(received.back().whole);
  EXPECT_EQ(received.back().photosReceived, 1);
  EXPECT_EQ(receiver.value("missions", "m1", "reference"), "REF-7");
  EXPECT_EQ(receiver.value("biens", "b2", "ville"), "Agde");
  // Waited for rather than read once: the news can reach the window's connection after the sender
  // already has its outcome.
  EXPECT_EVENTUALLY_TRUE(reported.contains("missions") && reported.contains("clients"));

  // The rows of an earlier sender, without the survey.
  reported.clear();
  // Emptied just before, so that "missions" from the first merge cannot pass for news of this one.
  const QString session = handshake();
  ASSERT_EQ(payload(session, shownCode).status, 200);
  ASSERT_EQ(finalize(session).status, 200);
  EXPECT_EQ(receiver.value("missions", "m9", "client_id"), "c9");
  EXPECT_EVENTUALLY_TRUE(reported.contains("missions"));
  // Read at the very end, so it covers the whole mission as well as the rows sent alone.
  EXPECT_EQ(writtenHere, 0);
  EXPECT_EQ(receiver.service->sessionCount(), 0);
  EXPECT_TRUE(QDir(receiver.service->stagingRoot()).isEmpty());
}

// While a whole mission is merged beside the window, the window goes on: the dossier of
// the folder it replaces is closed meanwhile, another mission's stays open for its page.
TEST_F(LocalSendServiceTest, WhileAMissionIsMergedOnlyTheDossierItReplacesIsClosed) {
  // No answer to the question is prepared here: the receiver's copy has an empty survey and no
  // files, so it holds nothing the sent one lacks and is replaced without asking.
  const QString folder = senderDossier();
  receiver.sql().execute("INSERT INTO missions (id, updated_at, client_id, reference, biens, dossier_path) VALUES "
                         "('m1', '2025-12-01T08:00:00.000000Z', 'c1', 'REF-7', '[]', ?)",
                         {folder});
  // Opened before the transfer and kept open, as a page would: the same object is later seen
  // closed and then open again on the new survey.
  auto replaced = DossierDb::open(receiver.documents(), folder);
  // Another mission's survey, open over the same period; it must not notice the merge.
  auto other = DossierDb::open(receiver.documents(), "dossiers/2026/AUTRE");
  // Lives as long as the page's connection does.
  other->db().execute("CREATE TEMP TABLE page_ouverte (x)");
  startReceiver();
  // The merge waits for a thread of the pool, held once the sender asks for it.
  std::unique_ptr<HeldPool> held;
  std::optional<SendMissionOutcome> outcome;
  // Called directly instead of through send, which returns only at the end: the test has to act
  // while the merge is still waiting.
  sender.service->sendMission(
      sender.rows("SELECT * FROM missions WHERE id = 'm1'").at(0), sender.rows("SELECT * FROM clients"),
      sender.rows("SELECT * FROM biens ORDER BY id"),
      [&](const QString& step) {
        // This step is announced after the rows and files have gone, so the pool is blocked for
        // the merge and not for the work that comes before it.
        if (step == "Finalisation…") held = std::make_unique<HeldPool>(backgroundPool());
      },
      receiver.asPeer(), [this](auto reply) { reply(shownCode); }, [&](const SendMissionOutcome& o) { outcome = o; });
  // A closed survey shows that the merge has been asked for and its folder set free, although no
  // thread can run it yet.
  ASSERT_TRUE(waitFor([&] { return held && !replaced->isOpen(); }, 60000));
  EXPECT_TRUE(other->isOpen());
  // Writing works while the merge waits, which a check of isOpen alone would not show.
  other->db().execute("INSERT INTO meta (key, value) VALUES ('saisie', 'pendant la réception')");
  // Without this the wait above could have been met by a merge already finished, and the checks on
  // the open survey would prove nothing.
  EXPECT_FALSE(outcome.has_value());
  // From here on the queued merge gets its thread and really runs.
  held->release();
  // The other mission's page goes on writing while the merge runs.
  int typed = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        // One row is written at each poll, so writes on this connection overlap the merge from
        // start to end.
        other->db().execute("INSERT INTO page_ouverte (x) VALUES (?)", {++typed});
        return outcome.has_value();
      },
      60000));
  ASSERT_TRUE(outcome->result) << outcome->error.toStdString();
  EXPECT_FALSE(held->overran());
  EXPECT_TRUE(other->isOpen());
  // A temporary table belongs to one connection and disappears with it. Finding as many rows as
  // were typed shows both that no write was lost and that the connection was never closed and
  // opened again.
  EXPECT_EQ(other->db().scalar("SELECT count(*) FROM page_ouverte").toInt(), typed);
  ASSERT_TRUE(replaced->isOpen());
  // Read through the object opened before the transfer, which must now show the received survey.
  EXPECT_EQ(replaced->db().scalar("SELECT value FROM meta WHERE key = 'releve'").toString(), "de l'expéditeur");
}

// The whole flag is left at its default of false, as in a result from a sender that transmits rows
// only; the wording of both messages hangs on it.
TEST(LocalSendMessagesTest, AnEarlierSendersRowsOnlyAreSaidToLeaveTheSurveyBehind) {
  TransferMergeResult rowsOnly;
  rowsOnly.missionAdded = true;
  EXPECT_TRUE(rowsOnly.receivedMessage().endsWith(
      ". Le relevé (pièces, diagnostics et leurs photos) reste sur l'appareil expéditeur : exportez-y le dossier "
      "complet (.diagexp) pour les avoir ici."));
  // The sender learns the result as JSON, so the round trip checks that what it words its message
  // from survives the wire.
  const TransferMergeResult back = TransferMergeResult::fromJson(rowsOnly.toJson());
  EXPECT_FALSE(back.whole);
  EXPECT_TRUE(back.sentMessage().endsWith(". Le relevé (pièces, diagnostics et leurs photos) reste sur cet appareil : "
                                          "exportez le dossier complet (.diagexp) pour les transmettre."));
}

// Four ways to fail, one after the other: refused on the receiver's screen, wrong code, code not
// given, receiver gone. The counts after the third cover the ones before it too.
TEST_F(LocalSendServiceTest, ARefusedOfferOrAWrongCodeEndsTheSendWithItsMessage) {
  startReceiver(false);
  // The offer is refused before any code is wanted, so the number typed here plays no part.
  EXPECT_EQ(send([] { return QString("1234"); }).error, "Transfert refusé par le receveur.");
  receiver.service->stop();

  startReceiver(true);
  // Codes start at 1000, so 1000 could by chance be the right one; in that case 1001 is used, and
  // the code typed is wrong in every run.
  const SendMissionOutcome wrong = send([this] { return shownCode == "1000" ? QString("1001") : QString("1000"); });
  EXPECT_EQ(wrong.error, "Code de pairing incorrect.");
  // A cancelled entry ends with the same text as a wrong code.
  EXPECT_EQ(send([] { return std::nullopt; }).error, "Code de pairing incorrect.") << "cancelled";
  EXPECT_EQ(receiver.count("missions"), 0);
  // None of the failed sends may mark the mission as handed over.
  EXPECT_TRUE(sender.value("missions", "m1", "transferred_at").isEmpty());
  EXPECT_TRUE(received.empty());

  receiver.service->stop();
  // Only the presence of a message is asked for here; what it says about the network has a test of
  // its own further down.
  const SendMissionOutcome gone = send([] { return QString("1234"); });
  EXPECT_FALSE(gone.error.isEmpty());
  EXPECT_FALSE(gone.result);
}

TEST_F(LocalSendServiceTest, TheCodeIsProvedByTheSenderAndWrongCodesAreLimited) {
  startReceiver();
  // Posted by hand and not through handshake, because the whole answer is examined and not just
  // its session_id.
  const HttpResponse hello = postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/handshake",
                                    R"({"sender":{"device_name":"X"},"mission_summary":{}})");
  const Json answer = bodyOf(hello);
  EXPECT_EQ(answer.value("accepted", false), true);
  // The code must go from one screen to the other through the users. If the answer gave it away,
  // typing it would prove nothing.
  EXPECT_FALSE(answer.contains("pairing_code")) << answer.dump();
  const QString session = QString::fromStdString(answer.value("session_id", ""));
  EXPECT_TRUE(session.startsWith("s_"));

  const QString wrongCode = shownCode == "1000" ? "1001" : "1000";
  const HttpResponse wrong = payload(session, wrongCode);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(bodyOf(wrong), Json({{"error", "wrong_pairing_code"}}));
  EXPECT_EQ(payload(session, shownCode).status, 200) << "the session survives one wrong code";
  const HttpResponse done = finalize(session);
  EXPECT_EQ(done.status, 200);
  // The result fields stand at the top level of the answer, where the sender reads them.
  EXPECT_EQ(bodyOf(done)["mission_added"], true);
  EXPECT_EQ(receiver.value("missions", "m9", "client_id"), "c9");
  // The payload was consumed by the first finalize, so a repeated request cannot merge the mission
  // twice.
  const HttpResponse again = finalize(session);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(bodyOf(again), Json({{"error", "no_payload"}}));

  const QString early = handshake();
  EXPECT_EQ(finalize(early).status, 400) << "finalize before payload";
  // Three wrong codes are each answered 401; the session is dropped with the third, so the right
  // code that follows finds none.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(payload(early, wrongCode).status, 401);
  const HttpResponse ended = payload(early, shownCode);
  EXPECT_EQ(ended.status, 404) << "three wrong codes end the session";
  EXPECT_EQ(bodyOf(ended), Json({{"error", "unknown_session"}}));
  // A missing session id is treated like an unknown one.
  EXPECT_EQ(payload("", shownCode).status, 404);
}

TEST_F(LocalSendServiceTest, ASessionWithoutFinalizeEndsAfterFiveMinutes) {
  ManualClock clock;
  // A reference and not a copy: adding to it moves the clock the service reads.
  qint64& now = clock.now;
  startReceiver();
  const QString late = handshake();
  // Copied, because the next handshake puts another code in shownCode.
  const QString lateCode = shownCode;
  const QString kept = handshake();
  // This session got its payload but no finalize, so the test covers expiry both before and after
  // the rows have arrived.
  ASSERT_EQ(payload(kept, shownCode).status, 200);
  // 5 × 60 × 1000 = 300,000 ms, the age at which a session is still accepted: the limit itself is
  // included.
  now += 5 * 60 * 1000;
  EXPECT_EQ(payload(late, lateCode).status, 200) << "five minutes exactly";
  // One millisecond more ends it. The payload accepted just before did not prolong the session:
  // its life runs from the start, not from its last use.
  now += 1;
  EXPECT_EQ(payload(late, lateCode).status, 404);
  receiver.service->sweep();
  EXPECT_EQ(receiver.service->sessionCount(), 0);
  // The rows that were waiting in this session have gone with it, so there is nothing left to
  // merge.
  EXPECT_EQ(finalize(kept).status, 400);
}

TEST_F(LocalSendServiceTest, OneOfferWaitsAtATimeAndAnOfferWithoutAScreenIsRefused) {
  // Keeps the answer function instead of calling it, which leaves the first offer waiting as it
  // would on a user who has not decided.
  std::function<void(bool)> pending;
  LocalSendHandlers handlers;
  handlers.onOffer = [&](const Json&, const QString&, std::function<void(bool)> answer) { pending = answer; };
  receiver.service->start(handlers);
  std::optional<HttpResponse> first;
  // The client must outlive the waiting request, and the test must go on meanwhile, so postTo
  // cannot be used for this offer.
  HttpClient client;
  client.post(QUrl(QString("http://127.0.0.1:%1/tarvelinko/v1/transfer/handshake").arg(receiver.service->httpPort())),
              "{}", "application/json", 5000, &client, [&](const HttpResponse& r) { first = r; });
  ASSERT_TRUE(waitFor([&] { return bool(pending); }));
  // The second offer is refused at once and does not reach the handler, so it cannot overwrite the
  // pending answer.
  const Json second = bodyOf(postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/handshake", "{}"));
  EXPECT_EQ(second, Json({{"accepted", false}, {"reason", "rejected"}}));
  EXPECT_FALSE(first.has_value()) << "the first offer still waits on the user";
  // Answers the first offer: the refusal of the second one left it untouched.
  pending(true);
  ASSERT_TRUE(waitFor([&] { return first.has_value(); }));
  EXPECT_EQ(bodyOf(*first).value("accepted", false), true);

  // Without handlers (no screen) every offer is refused.
  receiver.service->stop();
  receiver.service->start({});
  EXPECT_EQ(bodyOf(postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/handshake", "{}")),
            Json({{"accepted", false}, {"reason", "rejected"}}));
  // An unknown path is told apart from a refused offer: a 404 with its own error name.
  const HttpResponse info = postTo(receiver.service->httpPort(), "/tarvelinko/v1/nothing", "{}");
  EXPECT_EQ(info.status, 404);
  EXPECT_EQ(bodyOf(info), Json({{"error", "not_found"}}));
  // Text that is not JSON is refused as invalid before anyone is asked, so it is not answered as a
  // refused offer.
  const HttpResponse notJson = postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/handshake", "oops");
  EXPECT_EQ(notJson.status, 400);
  EXPECT_EQ(bodyOf(notJson), Json({{"error", "invalid_transfer"},
                                   {"message", "Requête invalide : un objet JSON est attendu."}}));
}

TEST_F(LocalSendServiceTest, BodiesOverTheirCapAreRefusedBeforeBeingRead) {
  startReceiver();
  const quint16 port = receiver.service->httpPort();
  // One byte over 1 MiB: 1,048,577 is refused while the cap itself is not exceeded by 1,048,576.
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/handshake", 1024 * 1024 + 1).startsWith("HTTP/1.1 413"));
  // The session x does not exist, yet the answer is 413 and not 404: for finalize the size is
  // judged first. The payload and photo requests below do it the other way round.
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/finalize?session=x", 1024 * 1024 + 1).startsWith("HTTP/1.1 413"));
  // An unknown session is answered from the head, whatever size it announces.
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/payload?session=x", 20 * 1024 * 1024 + 1).startsWith("HTTP/1.1 404"));
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/photo?session=x", 20 * 1024 * 1024 + 1).startsWith("HTTP/1.1 404"));
  // 5 MiB is above the handshake's cap but within a payload's, and the unknown session still
  // decides the answer.
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/payload?session=x", 5 * 1024 * 1024).startsWith("HTTP/1.1 404"));
  // Two megabytes are fine for a payload (here: an unknown session).
  const QByteArray big = "{\"pairing_code\":\"" + QByteArray(2 * 1024 * 1024, '7') + "\"}";
  // Unlike the others this body is sent in full, which checks that a refusal also gets through to
  // a client that has megabytes to write.
  EXPECT_EQ(postTo(port, "/tarvelinko/v1/transfer/payload?session=x", big).status, 404);
  // The oversized offer was answered before the screen heard of it.
  EXPECT_TRUE(offers.empty());

  // A session opened here may send a large payload, within its cap; no photo before its code.
  const QString session = handshake();
  ASSERT_FALSE(session.isEmpty());
  // With a real session the payload's own cap shows at last: 20 MiB and one byte gives 413.
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/payload?session=" + session, 20 * 1024 * 1024 + 1)
                  .startsWith("HTTP/1.1 413"));
  // The size is within bounds here, so the 403 comes from the code that has not been proved yet,
  // and it comes before any photo byte is sent.
  EXPECT_TRUE(headOnly(port, "/tarvelinko/v1/transfer/photo?session=" + session + "&photo_id=p1", 5 * 1024 * 1024)
                  .startsWith("HTTP/1.1 403"));
}

// A paired peer's payload nested deeper than any real one is refused whole: copying
// such a value into a row recursed once per level and overflowed the stack.
TEST_F(LocalSendServiceTest, APayloadNestedTooDeepIsRefusedAndMergesNothing) {
  startReceiver();
  const QString session = handshake();
  // 200,000 opening and as many closing brackets make about 400 KB, well below the payload's cap
  // of 20 MiB: the depth, and not the size, has to cause the refusal.
  const QByteArray deep = QByteArray(200'000, '[') + QByteArray(200'000, ']');
  // Built as text, so the receiver is the first to deal with the nesting; the rest of the payload
  // is valid and carries the right code.
  const QByteArray body = "{\"pairing_code\":\"" + shownCode.toUtf8() +
                          "\",\"mission\":{\"id\":\"m9\",\"client_id\":\"c9\"},\"clients\":[],"
                          "\"biens\":[{\"id\":\"b9\",\"ville\":" + deep + "}]}";
  const HttpResponse refused =
      postTo(receiver.service->httpPort(), "/tarvelinko/v1/transfer/payload?session=" + session, body);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(bodyOf(refused).value("error", ""), "invalid_transfer");
  // The refused payload was not kept in the session, so finalize has nothing to merge.
  EXPECT_EQ(finalize(session).status, 400);
  EXPECT_EQ(receiver.count("biens"), 0);
  EXPECT_EQ(receiver.count("missions"), 0);
}

TEST_F(LocalSendServiceTest, ThePhotoEndpointWritesOnlyAPairedSessionsMissionPhotos) {
  startReceiver();
  // This session stays without a proved code, to show that knowing its id is not enough to send
  // photos.
  const QString unpaired = handshake();
  const QString paired = handshake();
  // Here shownCode belongs to the second session. The mission's folder has a space in its name,
  // which also checks that the id is percent-encoded and decoded along the way.
  ASSERT_EQ(payload(paired, shownCode,
                    {{"mission", {{"id", "m9"}, {"client_id", "c9"}, {"updated_at", kOld.toStdString()},
                                  {"dossier_path", "dossiers/M 1"}}}})
                .status,
            200);
  const QByteArray picture = pngBytes({12, 10});
  const QByteArray image = picture.toBase64();
  // The photo travels as base64 in the body, while its id, a path relative to the documents, goes
  // in the query.
  const auto photo = [&](const QString& session, const QString& id) {
    return postTo(receiver.service->httpPort(),
                  "/tarvelinko/v1/transfer/photo?session=" + session + "&photo_id=" + QUrl::toPercentEncoding(id),
                  image);
  };
  const QString docs = receiver.documents();
  receiver.sql();  // opened as the photos' checks open it
  // The raw bytes of the database file, to be compared after the refused requests: one of them
  // names this very file as its photo.
  const QByteArray dbBefore = [&] {
    QFile f(docs + "/SQLite/tarvelinko.db");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  struct Case {
    QString session, photoId;
    int status;
  };
  // A photo is accepted only directly inside the photos folder of the session's own mission. The
  // cases miss this in different ways: a path that climbs or is absolute, a wrong extension,
  // another mission's folder, a folder below photos, no photos folder, a session without its code,
  // and no session.
  for (const Case& c : {Case{paired, "../x.jpg", 400}, Case{paired, "/etc/x.jpg", 400},
                        Case{paired, "SQLite/tarvelinko.db", 400}, Case{paired, "dossiers/a/photos/x.sh", 400},
                        Case{paired, "dossiers/a/photos/../../../x.jpg", 400}, Case{paired, "dossiers/a/x.jpg", 400},
                        Case{paired, "dossiers/a/photos/p.jpg", 400}, Case{paired, "dossiers/M 1/photos/a/p.jpg", 400},
                        Case{paired, "dossiers/M 1/p.jpg", 400}, Case{unpaired, "dossiers/M 1/photos/p.jpg", 403},
                        Case{"nope", "dossiers/M 1/photos/p.jpg", 404}}) {
    EXPECT_EQ(photo(c.session, c.photoId).status, c.status) << c.photoId.toStdString();
  }
  // A refusal must not even create the folders on the way to the file.
  EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers"));
  // The place beside the documents folder that "../x.jpg" would have reached.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(docs).absolutePath() + "/x.jpg"));
  QFile db(docs + "/SQLite/tarvelinko.db");
  ASSERT_TRUE(db.open(QIODevice::ReadOnly));
  EXPECT_EQ(db.readAll(), dbBefore);

  // The bytes are a PNG under a .jpg name: the picture has to decode, but its format need not
  // match the extension.
  EXPECT_EQ(photo(paired, "dossiers/M 1/photos/p.jpg").status, 200);
  EXPECT_EQ(photo(paired, "dossiers/M 1/photos/p.jpg").status, 200) << "replaced, counted once";
  // An extension in capitals is accepted as well.
  EXPECT_EQ(photo(paired, "dossiers/M 1/photos/q.PNG").status, 200);
  EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers")) << "staged until the mission is stored";
  // Three requests but two names, hence 2: a photo sent again replaces the staged one.
  EXPECT_EQ(bodyOf(finalize(paired))["photos_received"], 2);
  QFile written(docs + "/dossiers/M 1/photos/p.jpg");
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The file equals the bytes sent, so the decoding serves as a check and the picture is not
  // encoded anew.
  EXPECT_EQ(written.readAll(), picture);
  EXPECT_TRUE(QFileInfo::exists(docs + "/dossiers/M 1/photos/q.PNG"));
  EXPECT_EQ(receiver.value("missions", "m9", "dossier_path"), "dossiers/M 1");
  // Each session stages its files in a directory named after its id, which is removed with the
  // session.
  EXPECT_FALSE(QFileInfo::exists(receiver.service->stagingRoot() + "/" + paired));
}

// The received mission's photos go into its own folder here, whatever folder the peer
// names: never into another mission's, nor through a link that leads elsewhere.
TEST_F(LocalSendServiceTest, APeerNeverWritesIntoAnotherMissionsFolder) {
  startReceiver();
  SqliteDb& db = receiver.sql();
  // Two missions with folders of their own: m9 is the one received first, "other" the one whose
  // folder must stay out of reach.
  db.execute("INSERT INTO missions (id, updated_at, client_id, dossier_path) VALUES "
             "('other', ?, 'c1', 'dossiers/2026/Autre'), ('m9', ?, 'c1', 'dossiers/2026/Ici')",
             {kOld, kOld});
  const QString docs = receiver.documents();
  const QByteArray image = jpegBytes({12, 10}).toBase64();
  const auto photo = [&](const QString& session, const QString& id) {
    return postTo(receiver.service->httpPort(),
                  "/tarvelinko/v1/transfer/photo?session=" + session + "&photo_id=" + QUrl::toPercentEncoding(id),
                  image)
        .status;
  };
  // Opens a session for the given mission and proves its code. EXPECT is used because the lambda
  // returns a value.
  const auto paired = [&](const Json& mission) {
    const QString session = handshake();
    EXPECT_EQ(payload(session, shownCode, {{"mission", mission}}).status, 200);
    return session;
  };

  // A mission known here keeps its folder: the peer's folder is ignored.
  const QString known = paired({{"id", "m9"}, {"client_id", "c1"}, {"updated_at", kNew.toStdString()},
                                {"dossier_path", "dossiers/2026/Autre"}});
  // The folder recorded here counts, not the one in the payload: the id under Autre is refused,
  // the same name under Ici is accepted.
  EXPECT_EQ(photo(known, "dossiers/2026/Autre/photos/p.jpg"), 400);
  EXPECT_EQ(photo(known, "dossiers/2026/Ici/photos/p.jpg"), 200);
  EXPECT_EQ(finalize(known).status, 200);
  // Even a newer mission does not move the folder recorded on this device.
  EXPECT_EQ(receiver.value("missions", "m9", "dossier_path"), "dossiers/2026/Ici");

  // A new mission may not take a folder that another mission records, holds or lies in.
  for (const char* folder : {"dossiers/2026/Autre", "dossiers/2026", "dossiers/2026/Autre/photos"}) {
    // The three folders overlap with dossiers/2026/Autre as the same folder, its parent and its
    // child. Any of them would let the new mission's files land in the other one's.
    const QString session =
        paired({{"id", "new"}, {"client_id", "c1"}, {"updated_at", kNew.toStdString()}, {"dossier_path", folder}});
    EXPECT_EQ(photo(session, QString(folder) + "/photos/p.jpg"), 400) << folder;
    // The mission is not refused for its folder: its rows are stored, and the folder is simply
    // left blank.
    EXPECT_EQ(finalize(session).status, 200);
    EXPECT_EQ(receiver.value("missions", "new", "dossier_path"), "") << folder;
    // Without this the next turn would find the mission already here and follow the rule for known
    // missions instead of the one for new ones.
    db.exec("DELETE FROM missions WHERE id = 'new'");
  }
  // No refused photo created the other mission's folder, which has existed only in its row so far.
  EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers/2026/Autre"));

  // A folder on the way, or the photo itself, that is a link is refused.
  QTemporaryDir outside;
  // The first case makes the photos folder itself a link to a directory outside the documents.
  ASSERT_TRUE(QDir().mkpath(docs + "/dossiers/Lien"));
  ASSERT_TRUE(QFile::link(outside.path(), docs + "/dossiers/Lien/photos"));
  ASSERT_TRUE(QDir().mkpath(docs + "/dossiers/Fichier/photos"));
  // The second case links the photo's own name to a file that does not exist. An existence test
  // reports such a link as absent, while writing through it would create the target, so the link
  // itself must be noticed.
  ASSERT_TRUE(QFile::link(outside.path() + "/cible.jpg", docs + "/dossiers/Fichier/photos/p.jpg"));
  for (const char* folder : {"dossiers/Lien", "dossiers/Fichier"}) {
    const QString session =
        paired({{"id", "new"}, {"client_id", "c1"}, {"updated_at", kNew.toStdString()}, {"dossier_path", folder}});
    EXPECT_EQ(photo(session, QString(folder) + "/photos/p.jpg"), 400) << folder;
  }
  // Nothing was written through either link, neither into the linked directory nor as the link's
  // missing target.
  EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// A photo reaches the mission's folder only with the mission: one sent for a mission
// that the receiver keeps as newer, or for a session never finalized, leaves nothing
// behind, and the local photo of that name stays as it was.
TEST_F(LocalSendServiceTest, PhotosOfAMissionNotStoredAreDiscarded) {
  startReceiver();
  const QString docs = receiver.documents();
  // The local mission is stamped kNew and the sent ones kOld, so the merge keeps this one, and no
  // question handler is set to decide otherwise.
  receiver.sql().execute("INSERT INTO missions (id, updated_at, client_id, dossier_path) VALUES "
                         "('m9', ?, 'c1', 'dossiers/Ici')",
                         {kNew});
  ASSERT_TRUE(QDir().mkpath(docs + "/dossiers/Ici/photos"));
  const auto writeFile = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  // A file that is not there gives "<absent>", which cannot be mistaken for an empty one in the
  // comparisons.
  const auto readFile = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
  };
  ASSERT_TRUE(writeFile(docs + "/dossiers/Ici/photos/ph0.jpg", "local photo"));
  const auto photo = [&](const QString& session, const QString& id) {
    return postTo(receiver.service->httpPort(),
                  "/tarvelinko/v1/transfer/photo?session=" + session + "&photo_id=" + QUrl::toPercentEncoding(id),
                  jpegBytes({12, 10}, Qt::blue).toBase64())
        .status;
  };
  const QString staging = receiver.service->stagingRoot();
  // One way for a session to end without its mission being stored; the function gets the session's
  // id and brings that end about.
  struct Ending {
    const char* name;
    std::function<void(const QString& session)> end;
  };
  ManualClock clock;
  for (const Ending& ending :
       {Ending{"refused at finalize",
               [&](const QString& session) {
                 // Keeping the local mission is a normal result and not an error, hence 200 with
                 // mission_added false and no photo counted.
                 const HttpResponse r = finalize(session);
                 EXPECT_EQ(r.status, 200);
                 EXPECT_EQ(bodyOf(r)["mission_added"], false);
                 EXPECT_EQ(bodyOf(r)["photos_received"], 0);
               }},
        Ending{"merge failed", [&](const QString& session) {
                 // A second payload in the same session takes the place of the first. Its client
                 // has a column that does not exist, which passes here and fails only in the
                 // merge.
                 ASSERT_EQ(payload(session, shownCode,
                                   {{"mission", {{"id", "m9"}, {"updated_at", kOld.toStdString()}}},
                                    {"clients", {{{"id", "c1"}, {"couleur", "bleu"}}}}})
                               .status,
                           200);
                 EXPECT_EQ(finalize(session).status, 400);
               }},
        Ending{"expired", [&](const QString&) {
                 // One millisecond past the session's life, so the sweep has to drop it along with
                 // its staged files.
                 clock.now += LocalSendService::kSessionLifetimeMs + 1;
                 receiver.service->sweep();
               }},
        Ending{"service stopped", [&](const QString&) {
                 // Stopping ends the open sessions and clears their files; starting again gives
                 // the checks after it a running service to ask.
                 receiver.service->stop();
                 startReceiver();
               }}}) {
    const QString session = handshake();
    ASSERT_EQ(payload(session, shownCode, {{"mission", {{"id", "m9"}, {"client_id", "c9"}, {"updated_at", kOld.toStdString()}}}})
                  .status,
              200);
    // One name that exists in the local folder and one that does not: the first could be
    // overwritten, the second left behind.
    ASSERT_EQ(photo(session, "dossiers/Ici/photos/ph0.jpg"), 200) << ending.name;
    ASSERT_EQ(photo(session, "dossiers/Ici/photos/ph1.jpg"), 200) << ending.name;
    // Read before the end of the session: staging alone must not touch the mission's folder.
    EXPECT_EQ(readFile(docs + "/dossiers/Ici/photos/ph0.jpg"), "local photo") << ending.name;
    ending.end(session);
    EXPECT_EQ(receiver.service->sessionCount(), 0) << ending.name;
    EXPECT_EQ(readFile(docs + "/dossiers/Ici/photos/ph0.jpg"), "local photo") << ending.name;
    EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers/Ici/photos/ph1.jpg")) << ending.name;
    EXPECT_TRUE(QDir(staging).isEmpty()) << ending.name;
  }
  EXPECT_EQ(receiver.value("missions", "m9", "updated_at"), kNew);
  // The client_id of the sent mission was c9, so c1 shows that no part of it entered the local
  // row.
  EXPECT_EQ(receiver.value("missions", "m9", "client_id"), "c1");
}

// A received photo is kept only when it decodes: one that does not never takes the place of
// the photo here, even when the peer's mission wins; the staged photos of all sessions
// together stay within their cap.
TEST_F(LocalSendServiceTest, ReceivedPhotosAreDecodedBeforeBeingKeptAndTheirStagingIsBounded) {
  LocalSendOptions options = loopbackOptions(freeUdpPort());
  const QByteArray small = jpegBytes({12, 10}, Qt::blue);
  // Room for two and a half small photos: two fit, a third does not.
  options.maxStagedBytes = small.size() * 2 + small.size() / 2;
  // The cap is an option given at construction, so the service is replaced before it is started.
  receiver.service = std::make_unique<LocalSendService>(receiver.db, receiver.documents(), receiver.identity, options);
  startReceiver();
  const QString docs = receiver.documents();
  receiver.sql().execute("INSERT INTO missions (id, updated_at, client_id, dossier_path) VALUES ('m9', ?, 'c1', 'dossiers/Ici')",
                         {kOld});
  const QByteArray local = jpegBytes({16, 16});
  // The photo that the broken ones try to replace, under the same name; its bytes are compared at
  // the end.
  test_files::write(docs + "/dossiers/Ici/photos/ph0.jpg", local);
  const auto photo = [&](const QString& session, const QString& id, const QByteArray& bytes) {
    return postTo(receiver.service->httpPort(),
                  "/tarvelinko/v1/transfer/photo?session=" + session + "&photo_id=" + QUrl::toPercentEncoding(id),
                  bytes.toBase64())
        .status;
  };
  const QString session = handshake();
  // The sent mission is newer than the local one, so it wins the merge: the local photo has to
  // survive because of the decoding, not because the mission was refused.
  ASSERT_EQ(payload(session, shownCode,
                    {{"mission", {{"id", "m9"}, {"client_id", "c1"}, {"updated_at", kNew.toStdString()}}}})
                .status,
            200);
  // Large enough that 60 % of it still has an intact header: reading the size or the signature
  // would accept it, decoding the picture to its end does not. The text after JPEG marker bytes in
  // the first case tests the same for a bare signature.
  const QByteArray cut = jpegBytes({640, 480}, Qt::darkCyan);
  for (const auto& [what, bytes] : std::vector<std::pair<const char*, QByteArray>>{
           {"24 bytes that are no picture", QByteArray("\xff\xd8\xff\xe0 ce n'est pas un JPEG", 24)},
           {"a JPEG cut short", cut.left(cut.size() * 6 / 10)},
           {"nothing", QByteArray()}})
    EXPECT_EQ(photo(session, "dossiers/Ici/photos/ph0.jpg", bytes), 400) << what;
  EXPECT_EQ(photo(session, "dossiers/Ici/photos/ph1.jpg", small), 200);
  // The staged total stays at one photo after this, which leaves room for ph2. Counted twice, ph2
  // would already pass the cap.
  EXPECT_EQ(photo(session, "dossiers/Ici/photos/ph1.jpg", small), 200) << "a photo sent again counts once";
  EXPECT_EQ(photo(session, "dossiers/Ici/photos/ph2.jpg", small), 200);
  // 3 photos against room for 2.5. The session goes on after this refusal, and the two staged
  // photos are still stored below.
  EXPECT_EQ(photo(session, "dossiers/Ici/photos/ph3.jpg", small), 413) << "past the cap";
  const HttpResponse done = finalize(session);
  ASSERT_EQ(done.status, 200);
  EXPECT_EQ(bodyOf(done)["mission_added"], true);
  EXPECT_EQ(bodyOf(done)["photos_received"], 2);
  // The merge changed the mission but left this photo alone, since nothing valid was staged under
  // its name.
  EXPECT_EQ(test_files::read(docs + "/dossiers/Ici/photos/ph0.jpg"), local);
  EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers/Ici/photos/ph3.jpg"));
}

// A receiver whose transfer space is full refuses the files: the sender is told so in
// French, and nothing of the mission is stored there.
TEST_F(LocalSendServiceTest, AReceiverWithoutRoomForTheFilesIsSaidAndStoresNothing) {
  LocalSendOptions options = loopbackOptions(freeUdpPort());
  const QByteArray photo = jpegBytes({64, 48}, Qt::blue);
  // Half the photo's size, so the very first file does not fit.
  options.maxStagedBytes = photo.size() / 2;
  receiver.service = std::make_unique<LocalSendService>(receiver.db, receiver.documents(), receiver.identity, options);
  startReceiver();
  const QString folder = "dossiers/2026/REF-8";
  sender.sql().execute("UPDATE missions SET dossier_path = ? WHERE id = 'm1'", {folder});
  // Opening the survey creates it, and with it the mission's folder.
  DossierDb::open(sender.documents(), folder)->close();
  test_files::write(sender.documents() + "/" + folder + "/photos/p.jpg", photo);

  const SendMissionOutcome outcome = send([this] { return shownCode; });
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.error, "Envoi refusé par l'autre appareil : les fichiers de la mission dépassent la place "
                           "qu'il réserve aux transferts (HTTP 413). Rien n'y a été enregistré.");
  // The rows had been accepted with the payload, but without a finalize they never reach the
  // database.
  EXPECT_TRUE(receiver.rows("SELECT id FROM missions WHERE id = 'm1'").empty());
  EXPECT_FALSE(QFileInfo::exists(receiver.documents() + "/" + folder));
}

// A whole mission's payload whose report record names a file outside the mission's folder
// is refused in French before any file is staged, and nothing is stored; a record naming a
// file of the folder is kept relative to it, whether sent so or by an earlier version.
TEST_F(LocalSendServiceTest, AReportRecordNamingAFileOutsideTheMissionsFolderRefusesTheTransfer) {
  startReceiver();
  const QString docs = receiver.documents();
  // A whole mission that is valid except for the report's path, so a refusal can come from that
  // path alone.
  const auto wholePayload = [](const QString& fileUri) {
    Json report{{"id", "g1"},          {"updated_at", kOld.toStdString()}, {"mission_id", "m9"},
                {"type_document", "rapport"}, {"label", "Rapport Gaz"},    {"file_uri", fileUri.toStdString()},
                {"format", "pdf"},     {"created_at", kOld.toStdString()}};
    return Json{{"whole", true},
                {"mission", {{"id", "m9"}, {"client_id", "c9"}, {"updated_at", kOld.toStdString()},
                             {"dossier_path", "dossiers/La"}}},
                {"main_rows", {{"documents_generes", Json::array({report})}}},
                {"dossier", {{"path", "dossiers/La"}, {"version", 1}, {"tables", Json::object()},
                             {"files", Json::array()}}},
                {"profile_files", Json::array()},
                {"left_behind", Json::array()}};
  };
  // The paths cover absolute ones, file URLs, climbing ones, one that passes through the right
  // folder and leaves it again, the survey's own file, a drive letter and backslashes. None may
  // pass for a file of dossiers/La.
  for (const QString& uri : {QString("/etc/passwd"), docs + "/SQLite/tarvelinko.db", QString("file:///etc/passwd"),
                             QString("../../SQLite/tarvelinko.db"), QString("rapports/../../Autre/r.pdf"),
                             QString("/home/autre/Documents/dossiers/La/../Autre/r.pdf"), QString("dossier.db"),
                             QString("C:/Users/x/r.pdf"), QString("rapports\\r.pdf")}) {
    const QString session = handshake();
    const HttpResponse refused = payload(session, shownCode, wholePayload(uri));
    EXPECT_EQ(refused.status, 400) << uri.toStdString();
    // The refusal comes with the payload, before any file is sent, and has an error name of its
    // own so that the sender can show the message.
    EXPECT_EQ(bodyOf(refused).value("error", ""), "invalid_report_path") << uri.toStdString();
    EXPECT_EQ(QString::fromStdString(bodyOf(refused).value("message", "")),
              "Transfert refusé : le rapport « Rapport Gaz » désigne un fichier hors du dossier de la mission (" + uri +
                  "). Rien n'a été enregistré.");
    EXPECT_EQ(finalize(session).status, 400) << "the session ended";
    // The sum is zero only if both tables are empty.
    EXPECT_EQ(receiver.count("missions") + receiver.count("documents_generes"), 0) << uri.toStdString();
    EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers")) << uri.toStdString();
    // Merged without the wire, the same payload is refused as well, nothing written.
    try {
      // The check is repeated by the merge itself, so a caller that goes around the requests meets
      // the same refusal.
      receiver.service->applyIncomingPayload(wholePayload(uri));
      ADD_FAILURE() << uri.toStdString();
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Transfert refusé : le rapport « Rapport Gaz »")) << e.what();
    }
    EXPECT_EQ(receiver.count("missions") + receiver.count("documents_generes"), 0) << uri.toStdString();
    EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers")) << uri.toStdString();
  }
  // Three ways to name the same report: relative to the mission's folder, absolute on another
  // machine, and relative to the documents. In the last two what follows dossiers/La is kept, so
  // all three give rapports/Rapport_Gaz.pdf.
  for (const QString& uri : {QString("rapports/Rapport_Gaz.pdf"),
                             QString("/home/autre/Documents/dossiers/La/rapports/Rapport_Gaz.pdf"),
                             QString("dossiers/La/rapports/Rapport_Gaz.pdf")}) {
    const QString session = handshake();
    ASSERT_EQ(payload(session, shownCode, wholePayload(uri)).status, 200) << uri.toStdString();
    ASSERT_EQ(finalize(session).status, 200) << uri.toStdString();
    EXPECT_EQ(receiver.value("documents_generes", "g1", "file_uri"), "rapports/Rapport_Gaz.pdf") << uri.toStdString();
    // Each turn starts from a receiver without the mission, so the path stored comes from this
    // payload and not from an earlier one.
    receiver.sql().execute("DELETE FROM documents_generes");
    receiver.sql().execute("DELETE FROM missions");
    QDir(docs + "/dossiers").removeRecursively();
  }
}

// A session stages no more files than it announced, nor more bytes: the offer's photos and
// size for an earlier sender's photos, and every file a whole mission's payload lists,
// photo or not.
TEST_F(LocalSendServiceTest, ASessionStagesNoMoreFilesOrBytesThanItAnnounced) {
  startReceiver();
  receiver.sql().execute("INSERT INTO missions (id, updated_at, client_id, dossier_path) VALUES ('m9', ?, 'c1', 'dossiers/Ici')",
                         {kOld});
  // The summary goes into the offer and sets the limits; the mission is always m9, newer than the
  // local row, so nothing but the announcement can stand in its way.
  const auto paired = [&](const QByteArray& summary, Json extra = Json::object()) {
    const QString session = handshake(summary);
    extra["mission"] = {{"id", "m9"}, {"client_id", "c1"}, {"updated_at", kNew.toStdString()}};
    EXPECT_EQ(payload(session, shownCode, extra).status, 200);
    return session;
  };
  // Reduces an answer to one word, "ok" or the error's name, with the status number where the body
  // names no error.
  const auto post = [&](const QString& session, const QString& id, const QByteArray& bytes) {
    const HttpResponse r = postTo(receiver.service->httpPort(),
                                  "/tarvelinko/v1/transfer/photo?session=" + session + "&photo_id=" +
                                      QUrl::toPercentEncoding(id),
                                  bytes.toBase64());
    return r.status == 200 ? QString("ok") : QString::fromStdString(bodyOf(r).value("error", std::to_string(r.status)));
  };
  const auto photo = [&](const QString& session, const QString& name, const QByteArray& bytes) {
    return post(session, "dossiers/Ici/photos/" + name, bytes);
  };
  const QByteArray small = jpegBytes({12, 10});
  // About 800 KB.
  const QByteArray large = noisePng(520);
  ASSERT_GT(large.size(), 600 * 1024);
  ASSERT_LT(large.size(), 1024 * 1024);

  const QString none = paired("{}");
  // An offer that announces nothing gives the right to no photo at all.
  EXPECT_EQ(photo(none, "p1.jpg", small), "more_than_announced");
  const QString two = paired(R"({"photos_count":2,"approx_size_mb":0})");
  EXPECT_EQ(photo(two, "p1.jpg", small), "ok");
  // Two photos were announced; sending p1 again does not use up the second place, which p2 then
  // takes.
  EXPECT_EQ(photo(two, "p1.jpg", small), "ok") << "the same photo sent again";
  EXPECT_EQ(photo(two, "p2.jpg", small), "ok");
  EXPECT_EQ(photo(two, "p3.jpg", small), "more_than_announced");
  // Going past the announcement costs the session, so even a photo it had accepted before is now
  // refused, and its staged files are gone.
  EXPECT_EQ(photo(two, "p1.jpg", small), "unknown_session") << "a session past its announcement ends";
  EXPECT_FALSE(QFileInfo::exists(receiver.service->stagingRoot() + "/" + two));
  // An announced size of 0 still leaves about one megabyte: a large and a small picture fit, a
  // second large one makes about 1.6 million bytes and does not.
  const QString oneMegabyte = paired(R"({"photos_count":5,"approx_size_mb":0})");
  EXPECT_EQ(photo(oneMegabyte, "p1.png", large), "ok");
  EXPECT_EQ(photo(oneMegabyte, "p2.jpg", small), "ok");
  EXPECT_EQ(photo(oneMegabyte, "p2.png", large), "more_than_announced");
  // With 1 announced there is room for about two megabytes: two large pictures make 1,622,400
  // bytes plus a little, the third brings them to over 2.4 million.
  const QString twoMegabytes = paired(R"({"photos_count":5,"approx_size_mb":1})");
  EXPECT_EQ(photo(twoMegabytes, "p1.png", large), "ok");
  EXPECT_EQ(photo(twoMegabytes, "p2.png", large), "ok");
  EXPECT_EQ(photo(twoMegabytes, "p3.png", large), "more_than_announced");

  // A whole mission: its report and its notes count as its photo does, whatever the offer's
  // photo count says; one file more is refused.
  const Json whole{{"whole", true},
                   {"dossier", {{"path", "dossiers/La"}, {"version", 1}, {"tables", Json::object()},
                                {"files", {"photos/a.jpg", "rapports/Rapport_Gaz.pdf", "notes.txt"}}}},
                   {"profile_files", Json::array()}};
  // The offer says one photo, but the payload lists three files, and for a whole mission that list
  // sets the number.
  const QString tooMany = paired(R"({"photos_count":1,"approx_size_mb":1})", whole);
  for (const char* file : {"photos/a.jpg", "rapports/Rapport_Gaz.pdf", "notes.txt"})
    EXPECT_EQ(post(tooMany, QString("dossiers/La/") + file, small), "ok") << file;
  // The fourth file ends the session, and with it the mission: finalize has nothing to store and
  // the local row keeps its date.
  EXPECT_EQ(post(tooMany, "dossiers/Ici/photos/b.jpg", small), "more_than_announced");
  EXPECT_EQ(finalize(tooMany).status, 400);
  EXPECT_EQ(receiver.value("missions", "m9", "updated_at"), kOld);
  const QString mission = paired(R"({"photos_count":1,"approx_size_mb":1})", whole);
  EXPECT_EQ(post(mission, "dossiers/La/photos/a.jpg", small), "ok");
  // Files that are not pictures are taken as they are, without decoding.
  EXPECT_EQ(post(mission, "dossiers/La/rapports/Rapport_Gaz.pdf", "%PDF-1.4 rapport"), "ok");
  EXPECT_EQ(post(mission, "dossiers/La/notes.txt", "notes"), "ok");
  const HttpResponse done = finalize(mission);
  ASSERT_EQ(done.status, 200);
  // Three files arrived, yet only the one under photos is counted here.
  EXPECT_EQ(bodyOf(done)["photos_received"], 1);
  // The file was sent under dossiers/La, the sender's folder, and is stored in dossiers/Ici, the
  // folder this mission has here.
  EXPECT_EQ(test_files::read(receiver.documents() + "/dossiers/Ici/notes.txt"), QByteArray("notes"));
}

// A file that grows between the offer and its sending passes what the offer announced: the
// receiver refuses it, the sender says so in French, and nothing is stored there.
TEST_F(LocalSendServiceTest, AFileGrownSinceTheOfferIsRefusedAndTheSenderSaysSo) {
  startReceiver();
  const QString folder = "dossiers/2026/REF-9";
  sender.sql().execute("UPDATE missions SET dossier_path = ? WHERE id = 'm1'", {folder});
  DossierDb::open(sender.documents(), folder)->close();
  const QString annex = sender.documents() + "/" + folder + "/rapports/Annexe.pdf";
  // A few bytes at the time of the offer, so the announced size is next to nothing.
  test_files::write(annex, "%PDF-1.4 annexe");
  // The code is asked for after the offer has been accepted and before the files are sent, which
  // makes this function the place to change a file in between.
  const SendMissionOutcome outcome = send([&] {
    // 2.5 MiB, more than the margin that the announcement of a tiny file leaves.
    test_files::write(annex, QByteArray(2 * 1024 * 1024 + 512 * 1024, 'x'));
    return shownCode;
  });
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.error, "Envoi refusé par l'autre appareil : les fichiers de la mission dépassent ce que l'envoi "
                           "avait annoncé (un fichier a-t-il changé pendant l'envoi ?). Rien n'y a été enregistré ; "
                           "relancez l'envoi.");
  EXPECT_TRUE(receiver.rows("SELECT id FROM missions WHERE id = 'm1'").empty());
  EXPECT_FALSE(QFileInfo::exists(receiver.documents() + "/" + folder));
}

// A file larger than one request goes in parts and arrives whole; a receiver of an earlier
// version, which takes every file whole, gets the others, and both sides name the large ones.
TEST_F(LocalSendServiceTest, ALargeFileGoesInPartsOrIsNamedWhereItStays) {
  LocalSendOptions small = loopbackOptions(freeUdpPort());
  // Files above 4,096 bytes now count as large, so parts can be tested without megabytes of data.
  small.filePartBytes = 4096;
  sender.service = std::make_unique<LocalSendService>(sender.db, sender.documents(), sender.identity, small);
  // The fixture's own sender was started in its constructor; the one that replaces it has to be
  // started here.
  sender.service->start({});
  const QString folder = senderDossier();
  const QByteArray picture = noisePng(80);
  // Makes sure the picture needs at least four parts, so there are middle ones as well as a first
  // and a last.
  ASSERT_GT(picture.size(), 3 * 4096);
  // A report of over 10 KiB goes in three parts. Its bytes vary along the file, so parts put in
  // the wrong order would show in the comparison.
  QByteArray report = "%PDF-1.4 ";
  while (report.size() < 10 * 1024) report += QByteArray::number(report.size());
  test_files::write(sender.documents() + "/" + folder + "/photos/grande.png", picture);
  test_files::write(sender.documents() + "/" + folder + "/rapports/Gros.pdf", report);
  test_files::write(sender.documents() + "/" + folder + "/photos/petite.jpg", jpegBytes({12, 10}));

  for (const bool parts : {true, false}) {
    LocalSendOptions options = loopbackOptions(freeUdpPort());
    // With false the receiver behaves like one that knows whole files only, and the sender must
    // find that out before sending.
    options.acceptFileParts = parts;
    receiver.service = std::make_unique<LocalSendService>(receiver.db, receiver.documents(), receiver.identity, options);
    startReceiver();
    // Removes what the first turn stored, so the files found after the second one can only come
    // from it.
    QDir(receiver.documents() + "/dossiers").removeRecursively();
    receiver.sql().execute("DELETE FROM missions");
    const SendMissionOutcome outcome = send([this] { return shownCode; });
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    const QString docs = receiver.documents() + "/" + folder;
    // The small file fits in one request and arrives in both cases.
    EXPECT_EQ(test_files::read(docs + "/photos/petite.jpg"), jpegBytes({12, 10}));
    if (parts) {
      EXPECT_EQ(received.back().notCarried, QStringList());
      // Two photos, although one took several requests: parts do not count one by one.
      EXPECT_EQ(received.back().photosReceived, 2);
      EXPECT_EQ(test_files::read(docs + "/photos/grande.png"), picture);
      EXPECT_EQ(test_files::read(docs + "/rapports/Gros.pdf"), report);
    } else {
      // Files that cannot go are named with the reason, and the transfer still succeeds with the
      // rest.
      const QStringList named{"photos/grande.png (trop volumineux pour le transfert local)",
                              "rapports/Gros.pdf (trop volumineux pour le transfert local)"};
      EXPECT_EQ(received.back().notCarried, named);
      EXPECT_TRUE(outcome.result->sentMessage().endsWith(" Resté sur cet appareil : " + named.join(", ") + "."));
      EXPECT_FALSE(QFileInfo::exists(docs + "/photos/grande.png"));
      EXPECT_FALSE(QFileInfo::exists(docs + "/rapports/Gros.pdf"));
    }
  }
}

// Parts follow one another from the start of the file; a file left unfinished is not kept.
TEST_F(LocalSendServiceTest, PartsFollowOneAnotherAndAnUnfinishedFileIsNotKept) {
  startReceiver();
  const QString session = handshake();
  // The session's file list has two names: notes.txt will be completed, plan.txt left half way.
  ASSERT_EQ(payload(session, shownCode,
                    {{"whole", true},
                     {"mission", {{"id", "m9"}, {"client_id", "c9"}, {"updated_at", kOld.toStdString()},
                                  {"dossier_path", "dossiers/La"}}},
                     {"dossier", {{"path", "dossiers/La"}, {"version", 1}, {"tables", Json::object()},
                                  {"files", {"notes.txt", "plan.txt"}}}}})
                .status,
            200);
  // Sends some bytes of a file with the place where they start and the size the whole file will
  // have.
  const auto part = [&](const char* file, qint64 offset, qint64 size, const QByteArray& bytes) {
    const HttpResponse r = postTo(receiver.service->httpPort(),
                                  QString("/tarvelinko/v1/transfer/photo?session=%1&photo_id=dossiers/La/%2&offset=%3&size=%4")
                                      .arg(session, file)
                                      .arg(offset)
                                      .arg(size),
                                  bytes.toBase64());
    return r.status == 200 ? QString("ok") : QString::fromStdString(bodyOf(r).value("error", std::to_string(r.status)));
  };
  // Nothing of this file is here yet, so the only acceptable start is 0.
  EXPECT_EQ(part("notes.txt", 4, 10, "5678"), "invalid_part") << "not where the file stands";
  EXPECT_EQ(part("notes.txt", 0, 10, "0123"), "ok");
  // Four bytes are staged, so a part starting at 6 would leave a gap.
  EXPECT_EQ(part("notes.txt", 6, 10, "6789"), "invalid_part");
  // 4 + 7 = 11 bytes would pass the announced 10. The refusal leaves the four staged bytes as they
  // were, and the next part continues from them.
  EXPECT_EQ(part("notes.txt", 4, 10, "4567890"), "invalid_part") << "past the size it gave";
  EXPECT_EQ(part("notes.txt", 4, 10, "456789"), "ok");
  // Four bytes of eight: accepted as a part, but the file stays incomplete.
  EXPECT_EQ(part("plan.txt", 0, 8, "abcd"), "ok");
  EXPECT_EQ(part("plan.txt", -1, 8, "efgh"), "invalid_part");
  const HttpResponse done = finalize(session);
  ASSERT_EQ(done.status, 200);
  // The missing end of plan.txt does not stop the mission: it is merged, and the file is named as
  // not received.
  EXPECT_EQ(TransferMergeResult::fromJson(bodyOf(done)).notCarried, QStringList{"plan.txt (non reçu)"});
  // Neither the refused parts nor their bytes left a trace between the two accepted ones.
  EXPECT_EQ(test_files::read(receiver.documents() + "/dossiers/La/notes.txt"), QByteArray("0123456789"));
  EXPECT_FALSE(QFileInfo::exists(receiver.documents() + "/dossiers/La/plan.txt"));
}

// A sender that is refused keeps its copy as it was, stamp included.
TEST_F(LocalSendServiceTest, TheSendersCopyIsMarkedOnlyWhenTheReceiverStoredIt) {
  startReceiver();
  // The receiver's own m1 is stamped kNew against the sender's kOld, so its card is the later one.
  receiver.sql().execute("INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m1', ?, 'c1', 'Ici')",
                         {kNew});
  // Noted before the transfer, since the point is that it does not change.
  const QString statusBefore = sender.value("missions", "m1", "sync_status");
  const SendMissionOutcome refused = send([this] { return shownCode; });
  // The exchange itself went well, so there is a result and no error; missionAdded tells that the
  // mission was not taken.
  ASSERT_TRUE(refused.result) << refused.error.toStdString();
  EXPECT_FALSE(refused.result->missionAdded);
  EXPECT_EQ(refused.result->sentMessage(), "Mission REF-7 non reçue : l'autre appareil a gardé sa copie, qui a des "
                                           "modifications que celle-ci n'a pas (fiche de la mission). Faites-vous "
                                           "envoyer sa copie pour les avoir ici.");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].receivedMessage(), "Mission REF-7 non reçue : la copie de cet appareil a des modifications que "
                                           "la copie envoyée n'a pas (fiche de la mission). Elle est gardée telle "
                                           "quelle ; envoyez-la d'ici vers l'autre appareil pour qu'il les ait aussi.");
  // Marking the mission would also give it a new date, and a copy that was turned down would then
  // look like the later one.
  EXPECT_EQ(sender.value("missions", "m1", "updated_at"), kOld);
  EXPECT_EQ(sender.value("missions", "m1", "transferred_at"), "");
  EXPECT_EQ(sender.value("missions", "m1", "sync_status"), statusBefore);
  EXPECT_EQ(receiver.value("missions", "m1", "reference"), "Ici");

  // Edited on the sender after the receiver's copy: it is stored and then marked.
  const QString later = "2026-03-01T08:00:00.000000Z";
  // March is after the receiver's February date, so this time the sender's copy wins.
  sender.sql().execute("UPDATE missions SET updated_at = ?, reference = 'REF-7b' WHERE id = 'm1'", {later});
  const SendMissionOutcome stored = send([this] { return shownCode; });
  ASSERT_TRUE(stored.result) << stored.error.toStdString();
  EXPECT_TRUE(stored.result->missionAdded);
  EXPECT_TRUE(stored.result->sentMessage().startsWith("Envoyé ✔ — Mission reçue · "));
  // Both sides are told that the mission came whole.
  EXPECT_EQ(received.back().receivedMessage(),
            received.back().summary() + ". Mission reçue avec ses relevés, croquis, plans, photos et rapports.");
  EXPECT_TRUE(stored.result->sentMessage().endsWith(
      ". Mission transmise avec ses relevés, croquis, plans, photos et rapports."));
  EXPECT_EQ(receiver.value("missions", "m1", "reference"), "REF-7b");
  // Recording the transfer counts as an edit of the sender's row, so its date moves on.
  EXPECT_GT(sender.value("missions", "m1", "updated_at"), later);
  EXPECT_FALSE(sender.value("missions", "m1", "transferred_at").isEmpty());
}

TEST(LocalSendAnnouncementTest, AnnouncementsAreReadAsTheProtocolSays) {
  // Only the JSON varies; the address, this device's own id and the time of hearing are given from
  // outside.
  const auto peer = [](const char* json) { return parseAnnouncement(json, "192.168.1.20", "dev_me", 42); };
  EXPECT_FALSE(peer(R"({"device_id":"dev_me","device_name":"Moi"})")) << "this device's own";
  // Without an id, or with an empty one, a device could not be recognized when heard again, so the
  // announcement is dropped.
  EXPECT_FALSE(peer(R"({"device_name":"Sans id","http_port":1})"));
  EXPECT_FALSE(peer(R"({"device_id":"","http_port":1})"));
  EXPECT_FALSE(peer("not json"));
  // The least that makes a peer: the id also serves as the name, and the platform and port take
  // default values.
  const auto bare = peer(R"({"device_id":"dev_x"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "dev_x");
  EXPECT_EQ(bare->platform, "linux");
  EXPECT_EQ(bare->port, 53317);
  // The address comes from where the datagram was received, not from what it says.
  EXPECT_EQ(bare->address, "192.168.1.20");
  EXPECT_EQ(bare->lastHeardMs, 42);
  const auto full = peer(R"({"device_id":"dev_y","device_name":"iPad","platform":"ios","http_port":53400})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "iPad");
  EXPECT_EQ(full->platform, "ios");
  EXPECT_EQ(full->port, 53400);
}

TEST(LocalSendAnnouncementTest, APeerSilentForMoreThanThirtySecondsIsForgotten) {
  LocalSendDevice device("dev_me", "Moi");
  // The service is not started: datagrams are handed to it directly, so no other device can add to
  // the list.
  LocalSendService service(device.db, device.documents(), device.identity, loopbackOptions(freeUdpPort()));
  // Set before the first datagram, since the time of hearing is taken from this clock.
  ManualClock clock;
  qint64& now = clock.now;
  QSignalSpy changes(&service, &LocalSendService::peersChanged);
  service.handleDatagram(R"({"device_id":"dev_b","device_name":"Zoé"})", "10.0.0.2");
  service.handleDatagram(R"({"device_id":"dev_a","device_name":"Agathe"})", "10.0.0.3");
  service.handleDatagram(R"({"device_id":"dev_me"})", "10.0.0.4");
  // Two devices give two changes; the third datagram carries this device's own id and is ignored.
  EXPECT_EQ(changes.size(), 2);
  ASSERT_EQ(service.peerList().size(), 2);
  // Agathe was heard second but stands first: the list is sorted by name.
  EXPECT_EQ(service.peerList()[0].name, "Agathe");
  // Only dev_a speaks again at 20 s, so from here the two devices have different ages.
  now += 20'000;
  service.handleDatagram(R"({"device_id":"dev_a","device_name":"Agathe"})", "10.0.0.3");
  EXPECT_EQ(changes.size(), 2) << "a device heard again, unchanged, changes nothing shown";
  now += 10'999;  // dev_b: 30.999 s, whole seconds 30
  service.sweep();
  EXPECT_EQ(service.peerList().size(), 2);
  EXPECT_EQ(changes.size(), 2) << "a sweep that removes nothing says nothing";
  // The age is compared in whole seconds, so dev_b goes when it reaches 31 s and not just after
  // 30. By then dev_a has been silent for only 11 s.
  now += 1;  // dev_b: 31 s
  service.sweep();
  ASSERT_EQ(service.peerList().size(), 1);
  EXPECT_EQ(service.peerList()[0].name, "Agathe");
  EXPECT_EQ(changes.size(), 3);
}

// A flood of announcements costs bounded work: the list changes only when a device
// appears or changes, holds no more than its cap, and an oversized datagram is not read.
TEST(LocalSendAnnouncementTest, AFloodOfAnnouncementsIsBounded) {
  LocalSendDevice device("dev_me", "Moi");
  LocalSendService service(device.db, device.documents(), device.identity, loopbackOptions(freeUdpPort()));
  QSignalSpy changes(&service, &LocalSendService::peersChanged);
  // The JSON would be valid, so it is the length of the datagram that keeps this device out of the
  // list.
  service.handleDatagram(R"({"device_id":"dev_big","device_name":")" + QByteArray(4000, 'x') + R"("})", "10.0.0.9");
  EXPECT_TRUE(service.peerList().isEmpty());
  // The same announcement 5,000 times gives one change, the one of its first appearance.
  for (int i = 0; i < 5000; ++i) service.handleDatagram(R"({"device_id":"dev_a","device_name":"Agathe"})", "10.0.0.3");
  EXPECT_EQ(changes.size(), 1);
  service.handleDatagram(R"({"device_id":"dev_a","device_name":"Agathe B"})", "10.0.0.3");
  EXPECT_EQ(changes.size(), 2) << "a renamed device is shown";
  // 5,000 different ids, many more than there are places.
  for (int i = 0; i < 5000; ++i)
    service.handleDatagram(QString(R"({"device_id":"dev_%1"})").arg(i).toUtf8(), "10.0.0.4");
  EXPECT_EQ(service.peerList().size(), LocalSendService::kMaxPeers);
  // dev_a already has one place, so kMaxPeers − 1 new devices fit and each gives one change. The
  // ones beyond the cap are ignored without a signal, and two changes came before.
  EXPECT_EQ(changes.size(), 2 + LocalSendService::kMaxPeers - 1);
}

// The receiver holds at most sixteen connections. Whatever sixteen peers do with theirs
// (nothing, a head trickled, a body nobody asked for trickled, coming back as soon as
// they are dropped), a new request takes the place of the oldest one still being read:
// the info request is answered long before any time limit (here ten minutes) frees one.
TEST(LocalSendReceiverTest, InfoIsAnsweredWhateverSixteenPeersDoWithThePlaces) {
  LocalSendDevice device("dev_me", "Moi");
  LocalSendOptions options = loopbackOptions(freeUdpPort());
  // The time limits are set so far away that none can free a place within the 30 seconds the test
  // waits: an answer proves that a place was taken from another connection.
  options.idleLimitMs = 600'000;
  options.headerLimitMs = 600'000;
  options.minBodyBytesPerSecond = 1;
  // One way of holding a connection: what is written at first, and whether the peer connects again
  // when it is dropped.
  struct Case {
    const char* what;
    QByteArray opening;  // written once connected; then one byte per tick
    bool comesBack;
  };
  const std::vector<Case> cases = {
      {"silent", "", false},
      {"a head trickled", "POST /tarvelinko/v1/transfer/handshake HTTP/1.1\r\nX-Pad: ", true},
      {"20 MB announced to an unknown session",
       "POST /tarvelinko/v1/transfer/payload?session=inconnue HTTP/1.1\r\nContent-Length: 20971520\r\n\r\n{", true},
      {"an offer's body trickled", "POST /tarvelinko/v1/transfer/handshake HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n{",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A service for each case, so every place is free at its start.
    LocalSendService service(device.db, device.documents(), device.identity, options);
    service.start({});
    const quint16 port = service.httpPort();
    // Declared before the sockets, because their handlers write to it and it must outlive them.
    int dropped = 0;
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < LocalSendSockets::kMaxConnections; ++i) {
      peers.push_back(std::make_unique<QTcpSocket>());
      QTcpSocket* socket = peers.back().get();
      const QByteArray opening = c.opening;
      // Connected before connectToHost so that the first connection is not missed; it also writes
      // the opening again each time the peer comes back.
      QObject::connect(socket, &QTcpSocket::connected, socket, [socket, opening] {
        if (!opening.isEmpty()) socket->write(opening);
      });
      QObject::connect(socket, &QTcpSocket::stateChanged, socket,
                       [socket, port, &dropped, back = c.comesBack](QAbstractSocket::SocketState state) {
                         if (state != QAbstractSocket::UnconnectedState) return;
                         ++dropped;
                         // Connecting again is put off to the event loop, so the socket has
                         // finished handling its disconnection before it is used anew.
                         if (back)
                           QTimer::singleShot(0, socket, [socket, port] { socket->connectToHost(QHostAddress::LocalHost, port); });
                       });
      socket->connectToHost(QHostAddress::LocalHost, port);
      ASSERT_TRUE(socket->waitForConnected(5000));
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      // The silent case must stay silent; a byte would turn it into a trickled head.
      if (c.opening.isEmpty()) return;
      for (const auto& socket : peers)
        if (socket->state() == QAbstractSocket::ConnectedState) socket->write("a");
    });
    // A byte every 20 ms makes the connections look active, so a receiver that looked for idle
    // ones would find none.
    tick.start(20);
    // Every place taken and being used.
    QTest::qWait(100);

    QTcpSocket info;
    info.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(info.waitForConnected(5000));
    // A complete request in one go: it needs its place for a moment only.
    info.write("GET /tarvelinko/v1/info HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(waitFor([&] {
      answer += info.readAll();
      return answer.contains("\r\n\r\n");
    }, 30'000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_GT(dropped, 0) << "a place was given up";
    tick.stop();
    // This is QObject's disconnect: it removes the signal handlers and does not close the socket.
    // Without it, the service's stop would drop the peers and send them connecting again.
    for (const auto& socket : peers) socket->disconnect();
    service.stop();
  }
}

// A connection that sends nothing is dropped after the idle limit.
TEST(LocalSendReceiverTest, IdleConnectionsAreDropped) {
  LocalSendDevice device("dev_me", "Moi");
  LocalSendOptions options = loopbackOptions(freeUdpPort());
  // The head's time limit is put far above the idle limit, so the drop can only come from the
  // silence.
  options.headerLimitMs = 60'000;
  options.idleLimitMs = 50;
  LocalSendService quick(device.db, device.documents(), device.identity, options);
  quick.start({});
  QTcpSocket idle;
  idle.connectToHost(QHostAddress::LocalHost, quick.httpPort());
  ASSERT_TRUE(idle.waitForConnected(5000));
  // A head that was begun and then left: having sent something once does not protect the
  // connection.
  idle.write("POST /tarvelinko/v1/transfer/handshake HTTP/1.1\r\n");
  EXPECT_TRUE(waitFor([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 10000));
}

// Senders that trickle their bytes are never idle, yet lose their place when their
// request is not whole in time, head or body: the info request is answered while they
// keep coming back for the places.
TEST(LocalSendReceiverTest, TricklingSendersCannotHoldThePlaces) {
  LocalSendDevice device("dev_me", "Moi");
  LocalSendOptions options = loopbackOptions(freeUdpPort());
  // The idle limit is out of the way here, and the two others are short: 300 ms for a head, and a
  // least rate of 1,000 bytes per second for a body.
  options.idleLimitMs = 60'000;
  options.headerLimitMs = 300;
  options.minBodyBytesPerSecond = 1000;
  LocalSendService service(device.db, device.documents(), device.identity, options);
  service.start({});
  const quint16 port = service.httpPort();

  // One byte of an endless head per tick; taken again as soon as the receiver drops it.
  int dropped = 0;
  std::vector<std::unique_ptr<QTcpSocket>> slow;
  for (int i = 0; i < LocalSendSockets::kMaxConnections; ++i) {
    slow.push_back(std::make_unique<QTcpSocket>());
    QTcpSocket* socket = slow.back().get();
    // The head never gets its final blank line, so each of these requests stays unfinished until
    // the receiver gives up on it.
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket] { socket->write("POST /tarvelinko/v1/transfer/handshake HTTP/1.1\r\nX-Pad: "); });
    QObject::connect(socket, &QTcpSocket::stateChanged, socket, [socket, port, &dropped](QAbstractSocket::SocketState state) {
      if (state != QAbstractSocket::UnconnectedState) return;
      ++dropped;
      // Comes back right after the drop, so the places are wanted again the moment they become
      // free.
      QTimer::singleShot(0, socket, [socket, port] { socket->connectToHost(QHostAddress::LocalHost, port); });
    });
    socket->connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket->waitForConnected(5000));
  }
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    for (const auto& socket : slow)
      if (socket->state() == QAbstractSocket::ConnectedState) socket->write("a");
  });
  tick.start(20);

  QTcpSocket info;
  info.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(info.waitForConnected(5000));
  info.write("GET /tarvelinko/v1/info HTTP/1.1\r\nHost: x\r\n\r\n");
  QByteArray answer;
  // Among sixteen peers that keep returning, the request still has to find a place and an answer.
  EXPECT_TRUE(waitFor([&] {
    answer += info.readAll();
    return answer.contains("\r\n\r\n");
  }, 30'000));
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
  EXPECT_GT(dropped, 0);

  // A whole head, then a body trickled far below the rate its length allows.
  QTcpSocket body;
  body.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(body.waitForConnected(5000));
  // 1,000 bytes announced at the least rate of 1,000 per second allow about one second, while one
  // byte every 20 ms brings about fifty. The head is whole, so it is the body's limit that must
  // end this one.
  body.write("POST /tarvelinko/v1/transfer/handshake HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{");
  // A second handler on the same timer; with the socket as its context it goes away together with
  // it.
  QObject::connect(&tick, &QTimer::timeout, &body, [&body] {
    if (body.state() == QAbstractSocket::ConnectedState) body.write(" ");
  });
  EXPECT_TRUE(waitFor([&] { return body.state() == QAbstractSocket::UnconnectedState; }, 30'000));
  // The unfinished offer was dropped or refused, but never accepted.
  EXPECT_FALSE(body.readAll().startsWith("HTTP/1.1 200"));
  tick.stop();
  // The handlers are removed before the service goes out of scope and closes the connections, or
  // the sockets would try to come back.
  for (const auto& socket : slow) socket->disconnect();
}

TEST(LocalSendAnnouncementTest, TwoDevicesFindEachOtherByMulticastOnLoopback) {
  // Both services listen on the same UDP port and group, which is what lets them hear each other;
  // their HTTP ports differ.
  const quint16 udp = freeUdpPort();
  LocalSendDevice a("dev_a", "Bureau");
  LocalSendDevice b("dev_b", "Tablette");
  a.service = std::make_unique<LocalSendService>(a.db, a.documents(), a.identity, loopbackOptions(udp));
  b.service = std::make_unique<LocalSendService>(b.db, b.documents(), b.identity, loopbackOptions(udp));
  a.service->start({});
  b.service->start({});
  // Exactly one peer each: the other device, and not themselves, although a multicast sender on
  // loopback can hear its own datagrams too.
  ASSERT_TRUE(waitFor([&] { return a.service->peerList().size() == 1 && b.service->peerList().size() == 1; }));
  const DiscoveredPeer heard = a.service->peerList()[0];
  EXPECT_EQ(heard.id, "dev_b");
  EXPECT_EQ(heard.name, "Tablette");
  EXPECT_EQ(heard.platform, "linux");
  EXPECT_EQ(heard.address, "127.0.0.1");
  // The announcement carries the port the service really got, which a sender needs to reach it.
  EXPECT_EQ(heard.port, b.service->httpPort());
  // Created after the discovery, so it records what stop does and not the arrival of dev_b.
  QSignalSpy cleared(a.service.get(), &LocalSendService::peersChanged);
  a.service->stop();
  EXPECT_TRUE(a.service->peerList().isEmpty());
  ASSERT_FALSE(cleared.isEmpty());
  // The signal carries the new list as its argument; stopping has to announce the empty one, or a
  // window would go on showing the peer.
  EXPECT_TRUE(cleared.last().at(0).value<QList<DiscoveredPeer>>().isEmpty());
}

TEST(LocalSendRecordsTest, IdentifiersCodesAndResults) {
  // The code is drawn at random, so many draws are checked. Four characters and a value of at
  // least 1000 mean that it never begins with a zero.
  for (int i = 0; i < 200; ++i) {
    const QString code = generatePairingCode();
    ASSERT_EQ(code.size(), 4) << code.toStdString();
    ASSERT_GE(code.toInt(), 1000);
  }
  const QString id = makeSessionId();
  EXPECT_TRUE(id.startsWith("s_"));
  // Two parts in base-36 digits after the prefix, the last one eight long.
  EXPECT_TRUE(QRegularExpression("^s_[0-9a-z]+_[0-9a-z]{8}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_NE(makeSessionId(), makeSessionId());

  EXPECT_EQ(TransferMergeResult().summary(), "Mission non reçue · Clients +0/~0 · Logements +0/~0 · Photos 0");
  // Numbers are read loosely and the flag strictly: 2.9 becomes 2, a missing count 0, but a 1 in
  // place of true does not pass for a stored mission.
  const TransferMergeResult read =
      TransferMergeResult::fromJson({{"mission_added", 1}, {"clients_added", 2.9}, {"biens_updated", 3}});
  EXPECT_FALSE(read.missionAdded) << "only exactly true";
  EXPECT_EQ(read.clientsAdded, 2);
  EXPECT_EQ(read.biensUpdated, 3);
  EXPECT_EQ(read.photosReceived, 0);
  TransferMergeResult r;
  r.missionAdded = true;
  r.biensAdded = 2;
  EXPECT_EQ(TransferMergeResult::fromJson(r.toJson()).summary(), r.summary());

  // An offer without a client still gets a label, a dash. A company is shown by its
  // raison_sociale, and nom is used where there is none.
  EXPECT_EQ(offerClientLabel(Json::array()), "—");
  EXPECT_EQ(offerClientLabel(Json::array({{{"type_client", "Particulier"}, {"nom", "Roux"}}})), "Roux");
  EXPECT_EQ(offerClientLabel(Json::array({{{"type_client", "Professionnel"}, {"nom", "Roux"}, {"raison_sociale", "SCI Mer"}}})),
            "SCI Mer");
  EXPECT_EQ(offerClientLabel(Json::array({{{"type_client", "Syndic"}, {"nom", "Roux"}}})), "Roux");

  MainDbFixture main;
  // The preferences file is kept outside the documents folder of the fixture.
  PreferenceStore prefs(main.docs.outside() + "/identity.ini");
  const DeviceIdentity first = DeviceIdentity::load(prefs);
  EXPECT_TRUE(QRegularExpression("^dev_[0-9a-z]+_[0-9a-z]{6}$").match(first.id).hasMatch()) << first.id.toStdString();
  EXPECT_FALSE(first.name.isEmpty());
  prefs.setString("localsend_device_name", "Poste du bureau");
  // A second load stands for the next start of the application: the id has to be the same, or its
  // peers would take it for another device, while the name follows the preference.
  const DeviceIdentity second = DeviceIdentity::load(prefs);
  EXPECT_EQ(second.id, first.id) << "kept in the preferences";
  EXPECT_EQ(second.name, "Poste du bureau");
}

// Calls the merge without any connection, so each rule for rows is seen alone. The service is not
// started, and opens no port.
class LocalSendMergeTest : public ::testing::Test {
 protected:
  // Declared before the service, which is built from its database and documents and so needs it to
  // exist first and to go last.
  LocalSendDevice device{"dev_me", "Moi"};
  LocalSendService service{device.db, device.documents(), device.identity};
};

TEST_F(LocalSendMergeTest, EachIncomingRowFollowsTheUpdateRule) {
  SqliteDb& db = device.sql();
  // Each id names the situation of the local row; "added" is missing from the list because it
  // exists only in the payload.
  for (const auto& [id, stamp] : std::vector<std::pair<QString, QString>>{
           {"equal", kNew}, {"emptyLocal", ""}, {"older", kOld}, {"unreadable", kOld}, {"newerHere", kNew}})
    db.execute("INSERT INTO clients (id, updated_at, nom) VALUES (?, ?, 'local')", {id, stamp});
  // A row deleted here at kNew; the incoming copy dated kOld must not bring it back.
  db.execute("INSERT INTO clients (id, updated_at, nom, deleted_at) VALUES ('deleted', ?, 'local', ?)", {kNew, kNew});
  const auto client = [](const char* id, const QString& stamp) {
    return Json{{"id", id}, {"updated_at", stamp.toStdString()}, {"nom", "incoming"}};
  };
  // The incoming stamps are chosen against the local ones: the same for "equal", a word instead of
  // a date for "unreadable", an empty one for "added".
  const Json payload{{"mission", {{"id", "m1"}, {"client_id", "equal"}, {"updated_at", kOld.toStdString()}}},
                     {"clients",
                      {client("equal", kNew), client("emptyLocal", kOld), client("older", kNew),
                       client("unreadable", "hier"), client("newerHere", kOld), client("added", ""),
                       client("deleted", kOld)}},
                     {"biens", {{{"id", "b1"}, {"client_id", "added"}, {"updated_at", kNew.toStdString()}}}}};
  const TransferMergeResult r = service.applyIncomingPayload(payload);
  // One client is added, and two are updated: "emptyLocal", whose local row had no date, and
  // "older".
  EXPECT_EQ(r.summary(), "Mission reçue · Clients +1/~2 · Logements +1/~0 · Photos 0");
  // The incoming row wins only when it is strictly later or the local one has no date. On a tie,
  // or with a date that cannot be read, the local row stays.
  for (const auto& [id, nom] : std::vector<std::pair<QString, QString>>{{"equal", "local"},
                                                                        {"emptyLocal", "incoming"},
                                                                        {"older", "incoming"},
                                                                        {"unreadable", "local"},
                                                                        {"newerHere", "local"},
                                                                        {"added", "incoming"},
                                                                        {"deleted", "local"}})
    EXPECT_EQ(device.value("clients", id, "nom"), nom) << id.toStdString();
  EXPECT_EQ(device.value("clients", "added", "sync_status"), "pending_sync");
  // A row that was not written keeps its status, so it is not queued for synchronization for
  // nothing.
  EXPECT_EQ(device.value("clients", "equal", "sync_status"), "local_only");

  // The received mission replaces the local one unless it was changed here after the
  // sender's copy; it is stamped with the time it was received.
  db.execute("UPDATE missions SET updated_at = ?, notes = 'ici' WHERE id = 'm1'", {kNew});
  // The clients and properties are left out, which is allowed. The mission itself was given the
  // date kNew here just before, against kOld in the payload.
  TransferMergeResult again = service.applyIncomingPayload(Json{{"mission", payload["mission"]}});
  EXPECT_FALSE(again.missionAdded);
  EXPECT_EQ(again.summary(), "Mission non reçue · Clients +0/~0 · Logements +0/~0 · Photos 0");
  EXPECT_EQ(device.value("missions", "m1", "notes"), "ici");
  Json newer = payload["mission"];
  // Written without fractions of a second, unlike the stored dates, and still recognized as later.
  newer["updated_at"] = "2026-03-01T08:00:00Z";
  newer["notes"] = "reçue";
  EXPECT_TRUE(service.applyIncomingPayload(Json{{"mission", newer}}).missionAdded);
  EXPECT_EQ(device.value("missions", "m1", "notes"), "reçue");
  EXPECT_GT(device.value("missions", "m1", "updated_at"), "2026-03-01");
  // The mission was received three times and replaced in place, never added twice.
  EXPECT_EQ(device.count("missions"), 1);
}

// A newer row sent with some columns changes only those; the others stay.
TEST_F(LocalSendMergeTest, ARowSentInPartChangesOnlyWhatItCarries) {
  SqliteDb& db = device.sql();
  db.execute("INSERT INTO clients (id, updated_at, nom, prenom, ville) VALUES ('c1', ?, 'Martin', 'Élodie', 'Sète')",
             {kOld});
  db.execute("INSERT INTO missions (id, updated_at, client_id, reference, notes) VALUES ('m1', ?, 'c1', 'R-1', 'n')",
             {kOld});
  // Both rows leave out columns that are filled in here; an absent column must not be read as an
  // empty value.
  const TransferMergeResult r = service.applyIncomingPayload(
      Json{{"mission", {{"id", "m1"}, {"updated_at", kNew.toStdString()}, {"statut", "Terminée"}}},
           {"clients", {{{"id", "c1"}, {"nom", "Martin-Roux"}, {"updated_at", "2099-01-01T00:00:00Z"}}}}});
  EXPECT_EQ(r.summary(), "Mission reçue · Clients +0/~1 · Logements +0/~0 · Photos 0");
  EXPECT_EQ(device.value("clients", "c1", "nom"), "Martin-Roux");
  EXPECT_EQ(device.value("clients", "c1", "prenom"), "Élodie");
  EXPECT_EQ(device.value("clients", "c1", "ville"), "Sète");
  EXPECT_EQ(device.value("missions", "m1", "statut"), "Terminée");
  EXPECT_EQ(device.value("missions", "m1", "reference"), "R-1");
  // The mission came without a client_id and keeps the one it had, so it stays attached to its
  // client.
  EXPECT_EQ(device.value("missions", "m1", "client_id"), "c1");
}

// A value that does not fit its column refuses the whole transfer, naming the row;
// nothing is written, so no mission or property ends up hidden from its list.
TEST_F(LocalSendMergeTest, AWronglyTypedValueRefusesTheTransferByName) {
  // Three valid rows that together would be accepted; each case spoils one value in one of them.
  const Json mission{{"id", "m1"}, {"client_id", "c1"}, {"updated_at", kOld.toStdString()}};
  const Json client{{"id", "c1"}, {"updated_at", kNew.toStdString()}, {"nom", "Roux"}};
  const Json bien{{"id", "b1"}, {"client_id", "c1"}, {"updated_at", kNew.toStdString()}};
  struct Case {
    const char* list;
    const char* key;
    Json value;
    const char* refusal;
  };
  // The three kinds of mismatch: a fraction for a whole number, a list for a single value and a
  // word for a number. The refusal names the table, the row, the column and the value.
  const Case cases[] = {
      {"mission", "duree_estimee", 1.5,
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : 1.5)."},
      {"clients", "nom", Json::array({"x"}),
       "Ligne clients « c1 » refusée : la colonne « nom » attend une seule valeur (reçu : [\"x\"])."},
      {"biens", "surface_habitable", "grand",
       "Ligne biens « b1 » refusée : la colonne « surface_habitable » attend un nombre (reçu : grand)."},
  };
  for (const Case& c : cases) {
    Json payload{{"mission", mission}, {"clients", {client}}, {"biens", {bien}}};
    // The mission is a single object while the other two are lists, hence the two ways to reach
    // the row.
    if (std::string(c.list) == "mission")
      payload["mission"][c.key] = c.value;
    else
      payload[c.list][0][c.key] = c.value;
    try {
      service.applyIncomingPayload(payload);
      ADD_FAILURE() << c.key;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
    // The sum counts the valid rows too: one bad value keeps all three tables empty.
    EXPECT_EQ(device.count("clients") + device.count("biens") + device.count("missions"), 0) << c.key;
  }
}

TEST_F(LocalSendMergeTest, AnUnknownColumnOrAMalformedPayloadWritesNothing) {
  const Json mission{{"id", "m1"}, {"client_id", "c1"}, {"updated_at", kOld.toStdString()}};
  const Json good{{"id", "c1"}, {"updated_at", kNew.toStdString()}, {"nom", "Roux"}};
  // Gives the text of the refusal, or an empty string if the payload was accepted, so that an
  // accepted payload fails the comparison.
  const auto refused = [&](const Json& payload) {
    try {
      service.applyIncomingPayload(payload);
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  // A column name that holds SQL is treated like any other unknown name: it is quoted in the
  // message, and no row is written.
  EXPECT_EQ(refused({{"mission", mission}, {"clients", {good}}, {"biens", {{{"id", "b1"}, {"nom\" TEXT); --", 1}}}}}),
            "Ligne biens « b1 » refusée : colonne inconnue « nom\" TEXT); -- ».");
  EXPECT_EQ(refused({{"mission", {{"id", "m1"}, {"hack", 1}}}, {"clients", {good}}}),
            "Ligne missions « m1 » refusée : colonne inconnue « hack ».");
  // Malformed in three ways: no mission, a list with something that is not a row, and text where a
  // list belongs. They share one message since there is no row to name.
  EXPECT_EQ(refused({{"clients", {good}}}), "Transfert invalide.");
  EXPECT_EQ(refused({{"mission", mission}, {"clients", {good, 3}}}), "Transfert invalide.");
  EXPECT_EQ(refused({{"mission", mission}, {"clients", "c1"}}), "Transfert invalide.");
  // A row the database refuses half way: the rows before it are undone too.
  EXPECT_FALSE(refused({{"mission", {{"id", "m1"}, {"client_id", nullptr}}}, {"clients", {good}}}).isEmpty());
  // The client was valid in these attempts, so an empty table shows that the transaction was
  // undone as a whole.
  EXPECT_EQ(device.count("clients"), 0);
  EXPECT_EQ(device.count("biens"), 0);
  EXPECT_EQ(device.count("missions"), 0);
}

// What was sent is at fault, not the receiver: a 4xx with its cause.
TEST_F(LocalSendServiceTest, AMergeRefusedOnTheWireIsAnswered400WithItsText) {
  startReceiver();
  const QString session = handshake();
  // The payload is accepted with its unknown column, because the columns are compared with the
  // tables only when the rows are merged.
  ASSERT_EQ(payload(session, shownCode, {{"clients", {{{"id", "c1"}, {"couleur", "bleu"}}}}}).status, 200);
  const HttpResponse r = finalize(session);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(bodyOf(r), Json({{"error", "invalid_transfer"},
                             {"message", "Ligne clients « c1 » refusée : colonne inconnue « couleur »."}}));
  EXPECT_EQ(receiver.count("missions"), 0);
  // The receiver's screen is not told of a mission received when the merge failed.
  EXPECT_TRUE(received.empty());
}

// The head of a request is taken only in its plain form; anything else is refused from the
// bytes alone with its 4xx, never reaching the receiver.
TEST(LocalSendReceiverTest, RequestHeadsAreReadOnlyInTheirPlainForm) {
  using Head = LocalSendSockets::Head;
  // A head as bytes, with the state and the status expected; the status is 0 where there is
  // nothing to refuse.
  struct Case {
    const char* what;
    QByteArray bytes;
    Head::State state;
    int status;
  };
  const QByteArray tail = "Host: x\r\n\r\n";
  // Incomplete means that more bytes may still make it whole, while a refusal is final. A head
  // that is too large is refused even before its end has come, or its sender could go on for ever.
  // Two lengths are refused because they leave it open where the body ends.
  const std::vector<Case> cases = {
      {"a plain request", "POST /a?session=s_1 HTTP/1.1\r\nContent-Length: 2\r\n" + tail + "{}", Head::State::Whole, 0},
      {"no length", "GET /tarvelinko/v1/info HTTP/1.0\r\n" + tail, Head::State::Whole, 0},
      {"a head not yet whole", "POST /a HTTP/1.1\r\nHost: x\r\n", Head::State::Incomplete, 0},
      {"a head too large", "GET /a HTTP/1.1\r\nX: " + QByteArray(20000, 'a'), Head::State::Refused, 431},
      {"a whole head too large", "GET /a HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", Head::State::Refused, 431},
      {"a chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + tail, Head::State::Refused, 411},
      {"no version", "GET /a\r\n" + tail, Head::State::Refused, 400},
      {"a target that is no path", "GET http://ailleurs/a HTTP/1.1\r\n" + tail, Head::State::Refused, 400},
      {"an unknown version", "GET /a HTTP/2.0\r\n" + tail, Head::State::Refused, 400},
      {"an empty request line", "\r\n" + tail, Head::State::Refused, 400},
      {"a line without a colon", "GET /a HTTP/1.1\r\nHost x\r\n\r\n", Head::State::Refused, 400},
      {"a folded header", "GET /a HTTP/1.1\r\nHost: x\r\n continued\r\n\r\n", Head::State::Refused, 400},
      {"a negative length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n" + tail, Head::State::Refused, 400},
      {"a signed length", "POST /a HTTP/1.1\r\nContent-Length: +5\r\n" + tail, Head::State::Refused, 400},
      {"a length past any body", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n" + tail,
       Head::State::Refused, 400},
      {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 20\r\n" + tail, Head::State::Refused, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Works on bytes alone, so no socket or service is needed.
    const Head head = LocalSendSockets::readHead(c.bytes);
    EXPECT_EQ(head.state, c.state);
    EXPECT_EQ(head.status, c.status);
  }
  const Head plain = LocalSendSockets::readHead(cases[0].bytes);
  EXPECT_EQ(plain.request.method, "POST");
  EXPECT_EQ(plain.request.path, "/a");
  EXPECT_EQ(plain.request.query.queryItemValue("session"), "s_1");
  EXPECT_EQ(plain.length, 2);
  // bodyStart points just past the blank line, so the rest of the buffer is the body, as long as
  // the announced length of 2.
  EXPECT_EQ(cases[0].bytes.mid(plain.bodyStart), "{}");
}

// On the wire: a malformed head is answered 400, and the receiver goes on answering.
TEST(LocalSendReceiverTest, AMalformedRequestIsAnswered400) {
  LocalSendDevice device{"dev_r", "Récepteur"};
  LocalSendService service(device.db, device.documents(), device.identity, loopbackOptions(freeUdpPort()));
  service.start({});
  // A target that is a full address and a repeated length: the two are caught at different points
  // of the head, one in its first line and one among its headers.
  for (const QByteArray& request : {QByteArray("GET http://ailleurs/ HTTP/1.1\r\nHost: x\r\n\r\n"),
                                    QByteArray("POST /tarvelinko/v1/transfer/handshake HTTP/1.1\r\nContent-Length: 2\r\n"
                                               "Content-Length: 9\r\n\r\n{}")}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.httpPort());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(request);
    QByteArray answer;
    waitFor([&] {
      answer += socket.readAll();
      return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 Bad Request")) << answer.toStdString();
  }
  HttpClient client;
  std::optional<HttpResponse> info;
  // Asked of the same service after both refusals, so it shows that they did not disturb it.
  client.get(QUrl(QString("http://127.0.0.1:%1/tarvelinko/v1/info").arg(service.httpPort())), 5000, &client,
             [&](const HttpResponse& r) { info = r; });
  ASSERT_TRUE(waitFor([&] { return info.has_value(); }));
  EXPECT_EQ(info->status, 200);
}

// A receiver whose disk is full says so on its screen, and the sender is told in French;
// nothing of the mission is stored.
TEST_F(LocalSendServiceTest, AFullDiskOnTheReceiverIsSaidOnBothScreens) {
  LocalSendOptions options = loopbackOptions(freeUdpPort());
  // 1 TiB at first, so the setup runs with plenty of room.
  qint64 freeBytes = qint64(1) << 40;
  // Captured by reference, so the space can shrink later although the options were copied into the
  // service.
  options.freeBytes = [&freeBytes](const QString&) { return freeBytes; };
  receiver.service = std::make_unique<LocalSendService>(receiver.db, receiver.documents(), receiver.identity, options);
  QStringList failures;
  // Written out here because startReceiver sets no onFailed handler, and that handler's message is
  // what this test is about.
  LocalSendHandlers handlers;
  handlers.onOffer = [this](const Json&, const QString& code, std::function<void(bool)> answer) {
    shownCode = code;
    answer(true);
  };
  handlers.onFailed = [&failures](const QString& message) { failures << message; };
  receiver.service->start(handlers);
  const QString folder = senderDossier();
  test_files::write(sender.documents() + "/" + folder + "/photos/p.jpg", jpegBytes({64, 48}, Qt::blue));
  // 10 MiB left is far more than this small mission needs and is still treated as a full disk: the
  // receiver keeps a reserve instead of filling the disk to its last byte.
  freeBytes = 10 << 20;

  const SendMissionOutcome outcome = send([this] { return shownCode; });
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.error, "Envoi impossible : l'autre appareil n'a plus de place libre. Rien n'y a été enregistré ; "
                           "libérez-y de la place puis relancez l'envoi.");
  // The same event in two wordings: the receiver is told to ask for a new send, the sender to
  // start it again once there is room.
  EXPECT_EQ(failures, QStringList{"Réception impossible : cet appareil n'a plus de place libre. Rien n'a été "
                                  "enregistré ; libérez de la place puis demandez un nouvel envoi."});
  EXPECT_TRUE(receiver.rows("SELECT id FROM missions WHERE id = 'm1'").empty());
  EXPECT_FALSE(QFileInfo::exists(receiver.documents() + "/" + folder));
}

// No answer from the other device is said of the local network, never of Internet.
TEST_F(LocalSendServiceTest, AnUnreachablePeerIsSaidOfTheLocalNetwork) {
  // Taken while the service runs, so the peer has the real port; stopping it afterwards leaves an
  // address where nobody listens.
  DiscoveredPeer gone = receiver.asPeer();
  receiver.service->stop();
  std::optional<SendMissionOutcome> outcome;
  // The client and property lists may stay empty, because the very first request fails.
  sender.service->sendMission(sender.rows("SELECT * FROM missions WHERE id = 'm1'").at(0), Json::array(), Json::array(),
                              [](const QString&) {}, gone, [](auto reply) { reply(std::nullopt); },
                              [&](const SendMissionOutcome& o) { outcome = o; });
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->result);
  EXPECT_TRUE(outcome->error.startsWith("L'autre appareil est injoignable : ")) << outcome->error.toStdString();
  EXPECT_TRUE(outcome->error.contains("même réseau local")) << outcome->error.toStdString();
  // A general network message would send the user to check the wrong connection, so the word must
  // not appear.
  EXPECT_FALSE(outcome->error.contains("Internet")) << outcome->error.toStdString();
}

}  // namespace
