/*
 * Provides the tools for running two copies of the application against each other in one process.
 * LocalSendDevice bundles a database, an identity and an optional service, with shortcuts to read
 * its rows; sendOverLoopback performs a whole transfer between two databases and returns what the
 * receiver merged. Devices that should discover each other must be given the same port from
 * freeUdpPort().
 */
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <optional>

#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "features/localsend/local_send_service.h"
#include "support/main_db_fixture.h"
#include "support/wait_for.h"

// A free UDP port of 127.0.0.1 for one test's announcements.
inline quint16 freeUdpPort() {
  QUdpSocket probe;
  // Port 0 lets the system choose. The probe closes on return, which leaves the number free for
  // the services to bind.
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

// Everything stays on this machine: the server on 127.0.0.1, announcements on lo with a
// time-to-live of 0.
inline LocalSendOptions loopbackOptions(quint16 discoveryPort) {
  LocalSendOptions o;
  o.httpAddress = "127.0.0.1";
  // The system picks the HTTP port too, so the real one has to be asked from the service through
  // httpPort() once it has started.
  o.httpPort = 0;
  o.discoveryAddress = QString::fromLatin1(LocalSendService::kMulticastGroup);
  o.discoveryPort = discoveryPort;
  o.multicastInterface = "lo";
  o.multicastTtl = 0;
  o.announceIntervalMs = 100;
  return o;
}

// One copy of the application: its main database in its own Documents folder.
struct LocalSendDevice {
  explicit LocalSendDevice(const QString& id, const QString& name) : identity{id, name} {}
  // Goes one folder up from the one holding the database file: Documents/x/main.db gives
  // Documents.
  QString documents() const { return QDir::cleanPath(QFileInfo(main.path()).absolutePath() + "/.."); }
  SqliteDb& sql() { return db->db(); }
  Json rows(const QString& sqlText, const QVariantList& params = {}) {
    Json out = Json::array();
    for (const SqlRow& r : sql().select(sqlText, params)) out.push_back(rowToJson(r));
    return out;
  }
  // Table and column names are pasted into the text because SQL can bind only values. A missing
  // row gives "<absent>", which keeps it apart from a null column, read as an empty string.
  QString value(const char* table, const QString& id, const char* column) {
    const auto r = sql().selectOne(QString("SELECT %1 FROM %2 WHERE id = ?").arg(column, table), {id});
    return r ? r->value(column).toString() : QString("<absent>");
  }
  int count(const char* table) { return sql().scalar(QString("SELECT COUNT(*) FROM %1").arg(table)).toInt(); }
  DiscoveredPeer asPeer() const {
    return {identity.id, identity.name, "linux", "127.0.0.1", service ? service->httpPort() : 0, 0};
  }

  // The order of these members matters: the database is opened from the path of main, and
  // destruction runs backwards, so the service goes first and the files last.
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  DeviceIdentity identity;
  std::unique_ptr<LocalSendService> service;
};

// A mission sent from one device's transfer service to another's, on 127.0.0.1: the
// receiver accepts (with its options as `receiverSetup` leaves them), the sender types the
// code shown there. The receiver's result.
inline TransferMergeResult sendOverLoopback(DriftDb& from, const QString& fromDocuments, DriftDb& to,
                                            const QString& toDocuments, const Json& mission, const Json& clients,
                                            const Json& biens,
                                            const std::function<void(LocalSendOptions&)>& receiverSetup = {}) {
  const quint16 udp = freeUdpPort();
  // The caller keeps ownership of both databases; the empty deleter lets the services share them
  // without deleting them.
  const auto unowned = [](DriftDb& db) { return std::shared_ptr<DriftDb>(&db, [](DriftDb*) {}); };
  LocalSendService sender(unowned(from), fromDocuments, {"dev_a", "Bureau"}, loopbackOptions(udp));
  LocalSendOptions receiverOptions = loopbackOptions(udp);
  if (receiverSetup) receiverSetup(receiverOptions);
  LocalSendService receiver(unowned(to), toDocuments, {"dev_b", "Terrain"}, receiverOptions);
  sender.start({});
  QString code;
  LocalSendHandlers handlers;
  // The offer arrives before the sender is asked for the code, so the code is already stored when
  // the reply below uses it.
  handlers.onOffer = [&code](const Json&, const QString& shown, std::function<void(bool)> answer) {
    code = shown;
    answer(true);
  };
  receiver.start(handlers);
  std::optional<SendMissionOutcome> outcome;
  // The peer is described by hand, so nothing waits for discovery. This must come after
  // receiver.start(), when the port is known.
  sender.sendMission(
      mission, clients, biens, [](const QString&) {},
      DiscoveredPeer{"dev_b", "Terrain", "linux", "127.0.0.1", receiver.httpPort(), 0},
      [&code](auto reply) { reply(code); }, [&outcome](const SendMissionOutcome& o) { outcome = o; });
  EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 120000));
  EXPECT_TRUE(outcome && outcome->result) << (outcome ? outcome->error.toStdString() : "");
  // A failed transfer is recorded above without stopping the test, and the caller then gets an
  // empty result.
  return outcome && outcome->result ? *outcome->result : TransferMergeResult{};
}
