// The template space client against a small server on 127.0.0.1 and the
// in-memory secure store.
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "features/rapports/templates/espace_sync_service.h"
#include "features/rapports/templates/template_storage.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/json.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/test_files.h"
#include "support/wait_for.h"
#include "tests/features/rapports/docx_package.h"

namespace {

// Keeps the order in which keys were written.
class OrderedSecureStore : public MemorySecureStore {
 public:
  // The key is logged before the base class stores it, so the list holds the order of the writes,
  // which the stored values alone do not show. The callback goes on to the base class, which
  // answers the caller as usual.
  void write(const QString& key, const QString& value, DoneCallback done) override {
    written << key;
    MemorySecureStore::write(key, value, std::move(done));
  }
  QStringList written;
};

// Replies are built as Json and dumped, so the server sends the same kind of text that bodyOf
// parses on the request side.
QByteArray jsonBytes(const Json& value) { return QByteArray::fromStdString(value.dump()); }

Json bodyOf(const LocalHttpServer::Request& request) { return Json::parse(request.body.toStdString()); }

// Shortens a request to its path plus the bare value of "action", so sync.php?action=docx_list
// becomes "/espace/api/sync.php?docx_list". Other parameters such as "diag" are left out and have
// to be read separately. A request without an action gives its path alone, as the uploads do.
QString actionOf(const LocalHttpServer::Request& request) {
  const QString action = QUrlQuery(request.url).queryItemValue("action");
  return request.url.path() + (action.isEmpty() ? "" : "?" + action);
}

// Joins one service to its own server, Documents folder and secure store. A test sets the server's
// handler, starts a call through await or sync, then inspects the recorded requests, the stored
// keys and the files. No account is present until connect is called.
struct EspaceFixture {
  EspaceFixture() {
    // The service takes its address from this preference, so it has to be set before the first
    // call. It replaces the real host with the local server.
    docs.preferences->setString("vendor_base_url", server.baseUrl());
    // The platform gets the same shared object the fixture holds, so a test can read what the
    // service stored, and in which order.
    Platform::setSecureStore(secure);
  }
  // Puts the account straight into the values without going through write, so the list of written
  // keys stays empty and holds only what the service itself wrote.
  void connect() {
    secure->values.insert(EspaceSyncService::kTokenKey, "jeton-42");
    secure->values.insert(EspaceSyncService::kEmailKey, "marie@example.fr");
  }
  // Runs a call of the service and waits for its error text (empty on success).
  QString await(const std::function<void(EspaceSyncService::Done)>& call) {
    // The optional separates "no answer yet" from the empty text that means success. After a
    // timeout the placeholder text is returned, so a call that never answered cannot pass for a
    // success in the caller's comparison.
    std::optional<QString> result;
    call([&](QString error) { result = error; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
    return result.value_or("(pas de réponse)");
  }
  // Same waiting as await, for the call that reports a summary and an error together. A timeout
  // returns two empty texts, so here it is the expectation on waitFor that marks the failure.
  std::pair<QString, QString> sync() {
    std::optional<std::pair<QString, QString>> result;
    service.syncAll(store, [&](QString summary, QString error) { result = {summary, error}; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
    return result.value_or(std::pair<QString, QString>{});
  }

  // Members are built in this order and destroyed in reverse: the store needs the root of docs,
  // and the service comes last so that it goes away before the server and the secure store it
  // works with.
  TempDocuments docs;
  std::shared_ptr<OrderedSecureStore> secure = std::make_shared<OrderedSecureStore>();
  LocalHttpServer server;
  TemplateStorage store{docs.root()};
  EspaceSyncService service;
};

}  // namespace

TEST(EspaceSyncService, LoginStoresTheTokenThenTheEmail) {
  EspaceFixture f;
  f.server.setHandler([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, jsonBytes({{"ok", true}, {"token", "jeton-neuf"}})};
  });
  // The accented letter in the password checks that text outside ASCII reaches the server
  // unchanged through the JSON body.
  EXPECT_EQ(f.await([&](auto done) { f.service.login("marie@example.fr", "s3cret é", done); }), "");
  ASSERT_EQ(f.server.requests.size(), 1);
  const auto& request = f.server.requests.first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url.path(), "/espace/api/app_login.php");
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  EXPECT_EQ(bodyOf(request),
            (Json{{"email", "marie@example.fr"}, {"password", "s3cret é"}, {"device_name", "linux Tarvelinko"}}));
  // The order matters here, not just the content: the token is written first and the email after
  // it.
  EXPECT_EQ(f.secure->written, (QStringList{"espace_sync_token", "espace_sync_email"}));
  EXPECT_EQ(f.secure->values.value("espace_sync_token"), "jeton-neuf");
  EXPECT_EQ(f.secure->values.value("espace_sync_email"), "marie@example.fr");

  std::optional<QString> email;
  f.service.email([&](std::optional<QString> value) { email = value; });
  // The email comes back through a callback that may run after the call returns, hence the
  // repeated check instead of a single comparison.
  EXPECT_EVENTUALLY_EQ(email.value_or(""), "marie@example.fr");

  EXPECT_EQ(f.await([&](auto done) { f.service.logout(done); }), "");
  // Logout has to remove both keys; a leftover email would fail this as much as a leftover token.
  EXPECT_TRUE(f.secure->values.isEmpty());
}

TEST(EspaceSyncService, RefusedLoginOrRegistrationKeepsTheAccount) {
  struct Case {
    bool registration;
    int status;
    QByteArray body;
    QString error;
  };
  // The server's own error text wins when there is one; otherwise the message is built from the
  // HTTP status. A 200 with "ok" true but no token still counts as a refusal, because there would
  // be nothing to store. A body that is not JSON gets its own message, again with the status.
  const QList<Case> cases{
      {false, 401, jsonBytes({{"ok", false}, {"error", "Mot de passe incorrect"}}), "Mot de passe incorrect"},
      {false, 403, jsonBytes({{"ok", false}}), "Connexion refusée (403)"},
      {false, 200, jsonBytes({{"ok", true}}), "Connexion refusée (200)"},
      {false, 502, "<html>Bad gateway</html>", "Réponse illisible du serveur (HTTP 502)"},
      {true, 500, jsonBytes({{"ok", false}}), "Création du compte refusée (500)"},
      {true, 409, jsonBytes({{"ok", false}, {"error", "Compte existant"}}), "Compte existant"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case gives it a fresh server and a freshly stored account, so one
    // case cannot hide a change made by another.
    EspaceFixture f;
    f.connect();
    f.server.setHandler([&c](const LocalHttpServer::Request&) { return LocalHttpServer::Response{c.status, c.body}; });
    const QString error = f.await([&](auto done) {
      if (c.registration)
        f.service.registerAccount("Durand", "Marie", "autre@example.fr", "0612345678", "abcdef", done);
      else
        f.service.login("autre@example.fr", "faux", done);
    });
    EXPECT_EQ(error, c.error);
    // The callback gives the bare message; errorText puts "Exception: " in front of it.
    EXPECT_EQ(EspaceSyncService::errorText(error), "Exception: " + c.error);
    EXPECT_EQ(f.secure->values.value("espace_sync_token"), "jeton-42");
    EXPECT_EQ(f.secure->values.value("espace_sync_email"), "marie@example.fr");
  }
}

TEST(EspaceSyncService, RegistrationSendsTheAccountFields) {
  EspaceFixture f;
  f.server.setHandler([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, jsonBytes({{"ok", true}, {"token", "t"}})};
  });
  EXPECT_EQ(f.await([&](auto done) {
              f.service.registerAccount("Durand", "Marie", "m@example.fr", "0612345678", "abcdef", done);
            }),
            "");
  ASSERT_EQ(f.server.requests.size(), 1);
  EXPECT_EQ(f.server.requests.first().url.path(), "/espace/api/app_register.php");
  EXPECT_EQ(bodyOf(f.server.requests.first()),
            (Json{{"nom", "Durand"}, {"prenom", "Marie"}, {"email", "m@example.fr"}, {"mobile", "0612345678"},
                  {"password", "abcdef"}, {"device_name", "linux Tarvelinko"}}));
  // The reply carries only "ok" and a token, so the stored address has to come from the argument
  // of the call.
  EXPECT_EQ(f.secure->values.value("espace_sync_email"), "m@example.fr");
}

TEST(EspaceSyncService, SyncTakesTheNewerSideOfEachTemplate) {
  EspaceFixture f;
  f.connect();
  // One hour back keeps even the date two minutes later in the past. The milliseconds are taken
  // off because the date texts sent below stop at whole seconds.
  const QDateTime t = QDateTime::currentDateTime().addSecs(-3600).addMSecs(-QTime::currentTime().msec());
  // The date is set after the bytes are written, since writing would move it to the present. QFile
  // needs the file open to change its time. A failed assertion leaves only this lambda, not the
  // test.
  auto local = [&](TemplateType type, const QByteArray& bytes) {
    const QString path = f.store.pathFor(type);
    test_files::write(path, bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(t, QFileDevice::FileModificationTime));
  };
  // Two different documents, so the bytes found at the end tell which side won. Both are real Word
  // packages because a download that is not one is refused.
  const QByteArray mine = docx_test::build({docx_test::paragraph("Le mien")});
  const QByteArray theirs = docx_test::build({docx_test::paragraph("Celui de l'Espace")});
  local(TemplateType::gaz, mine);                // remote 30 s older: same version
  local(TemplateType::electriciteNorme, mine);   // remote 2 min older: sent
  local(TemplateType::amiante, mine);            // not on the space: sent
  local(TemplateType::mesurage, mine);           // remote date unreadable: sent
  local(TemplateType::termites, mine);           // remote 2 min newer: received
  // electriciteArrete: remote only, dated after 1 January 2000 00:01: received
  // plomb: remote only with an unreadable date: left alone; dpe: nowhere
  const QString sql = "yyyy-MM-dd HH:mm:ss";
  // The dates are written in several ways on purpose: local time with a space, UTC with its zone
  // mark, and ISO without a zone. A date without a zone has to be read as local time, otherwise
  // the 30 second and 2 minute gaps would shift by the zone's offset.
  const Json list = {
      {"ok", true},
      {"docx",
       {{{"diag", "gaz"}, {"updated_at", t.addSecs(-30).toString(sql).toStdString()}},
        {{"diag", "electricite_norme"}, {"updated_at", t.addSecs(-120).toUTC().toString(Qt::ISODate).toStdString()}},
        {{"diag", "electricite_arrete"}, {"updated_at", "2000-01-01T00:01:30"}},
        {{"diag", "plomb"}, {"updated_at", "hier"}},
        {{"diag", "mesurage"}, {"updated_at", nullptr}},
        {{"diag", "termites"}, {"updated_at", t.addSecs(120).toString(Qt::ISODate).toStdString()}}}}};
  // Listing and downloading have their own replies; anything else, which here means the uploads to
  // docx_save.php, is simply accepted.
  f.server.setHandler([&](const LocalHttpServer::Request& request) {
    const QString action = actionOf(request);
    if (action == "/espace/api/sync.php?docx_list") return LocalHttpServer::Response{200, jsonBytes(list)};
    if (action == "/espace/api/sync.php?docx_template")
      return LocalHttpServer::Response{200, jsonBytes({{"ok", true}, {"data_b64", theirs.toBase64().toStdString()}})};
    return LocalHttpServer::Response{200, jsonBytes({{"ok", true}})};
  });

  const auto [summary, error] = f.sync();
  EXPECT_EQ(error, "");
  // Sent: electriciteNorme, amiante and mesurage. Received: electriciteArrete and termites.
  // Templates left alone do not appear in the summary.
  EXPECT_EQ(summary, "3 envoyé(s), 2 récupéré(s)");
  QStringList calls;
  for (const auto& request : f.server.requests) {
    const QString diag = QUrlQuery(request.url).queryItemValue("diag");
    calls << actionOf(request) + (diag.isEmpty() ? "" : " " + diag);
    EXPECT_EQ(request.headers.value("x-sync-token"), "jeton-42");
  }
  // One list call comes first, then at most one transfer per template, one after another. The
  // three uploads are electricite_norme, amiante_dta and mesurage in that order; gaz, plomb and
  // dpe cause no request.
  EXPECT_EQ(calls, (QStringList{"/espace/api/sync.php?docx_list", "/espace/api/docx_save.php",
                                "/espace/api/sync.php?docx_template electricite_arrete", "/espace/api/docx_save.php",
                                "/espace/api/docx_save.php", "/espace/api/sync.php?docx_template termites"}));
  // Index 3 is the fourth call, the upload of amiante. Its name on the service is amiante_dta,
  // although the local file is amiante.docx, so both form fields have to use the remote name.
  const QByteArray upload = f.server.requests.at(3).body;
  EXPECT_TRUE(upload.contains("Content-Disposition: form-data; name=\"diag\"\r\n\r\namiante_dta\r\n"));
  EXPECT_TRUE(upload.contains("Content-Disposition: form-data; name=\"file\"; filename=\"amiante_dta.docx\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n" + mine + "\r\n"));
  // The boundary is chosen by the client, so only the start of the header can be compared.
  EXPECT_TRUE(f.server.requests.at(3).headers.value("content-type").startsWith("multipart/form-data; boundary="));
  EXPECT_EQ(test_files::read(f.store.pathFor(TemplateType::termites)), theirs);
  EXPECT_EQ(test_files::read(f.store.pathFor(TemplateType::electriciteArrete)), theirs);
  // An unreadable remote date is no reason to download: no local file may appear for plomb.
  EXPECT_FALSE(f.store.isCustomised(TemplateType::plomb));
  EXPECT_EQ(test_files::read(f.store.pathFor(TemplateType::gaz)), mine);
}

TEST(EspaceSyncService, FirstFailureStopsTheSync) {
  EspaceFixture f;
  f.connect();
  // With every template present locally and a list reply that names none, each of them is due for
  // upload, so a sync that went on after a failure would show up as extra requests.
  f.store.installDefaults();
  f.server.setHandler([](const LocalHttpServer::Request& request) {
    if (request.url.path().endsWith("/sync.php")) return LocalHttpServer::Response{200, jsonBytes({{"ok", true}})};
    return LocalHttpServer::Response{200, jsonBytes({{"ok", false}})};
  });
  const auto [summary, error] = f.sync();
  // The refused upload carries no error text, so the message is built from the name of the
  // template that failed. Gaz is the first one handled.
  EXPECT_EQ(error, "Envoi échoué (gaz)");
  EXPECT_EQ(f.server.requests.size(), 2) << "list, then the first upload only";

  f.server.setHandler([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, jsonBytes({{"ok", false}, {"error", "Jeton expiré"}})};
  });
  // A refusal of the list itself stops the sync as well, and the server's text is passed on
  // unchanged.
  EXPECT_EQ(f.sync().second, "Jeton expiré");
  // The number 1 does not count as true: "ok" has to be the JSON boolean. With no error text in
  // the reply, the general message for the list is used.
  f.server.setHandler([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{200, jsonBytes({{"ok", 1}})}; });
  EXPECT_EQ(f.sync().second, "Liste distante inaccessible");
}

TEST(EspaceSyncService, StalledServerGivesTheTimeLimitError) {
  EspaceFixture f;
  f.connect();
  // A second service with very short limits, so the time limit is reached well before the test
  // stops waiting. It shares the address and the stored account of the fixture.
  EspaceSyncService quick(nullptr, EspaceLimits{200, 200, 200, 200, 200});
  f.server.setHandler([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response r;
    r.stall = true;
    return r;
  });
  std::optional<QString> error;
  quick.syncAll(f.store, [&](QString, QString e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error.has_value(); }, 5000));
  EXPECT_EQ(*error, "Délai dépassé");
  // Login has to end with the same message as the sync, so the limit also covers calls made
  // without a stored token.
  EXPECT_EQ(f.await([&](auto done) { quick.login("a@b.fr", "x", done); }), "Délai dépassé");
}

TEST(EspaceSyncService, WithoutTokenNothingIsSent) {
  EspaceFixture f;
  // The files exist, so the refused upload can only come from the absent token and not from a
  // missing template.
  f.store.installDefaults();
  const QString notConnected = "Non connecté à l'Espace modèle de rapport.";
  EXPECT_EQ(f.sync().second, notConnected);
  EXPECT_EQ(f.await([&](auto done) { f.service.download(f.store, TemplateType::gaz, done); }), notConnected);
  EXPECT_EQ(f.await([&](auto done) { f.service.upload(f.store, TemplateType::gaz, done); }), notConnected);
  // The token is checked before any request leaves, for the sync as well as for the single
  // transfers.
  EXPECT_TRUE(f.server.requests.isEmpty());
}

TEST(EspaceSyncService, GarbageDownloadKeepsTheLocalTemplate) {
  EspaceFixture f;
  f.connect();
  const QByteArray mine = docx_test::build({docx_test::paragraph("Le mien")});
  test_files::write(f.store.pathFor(TemplateType::amiante), mine);
  // Covers text that is not Base64 and valid Base64 whose bytes begin like a ZIP but are not one,
  // so decoding alone is not enough to accept a template.
  for (const std::string& data : {std::string("pas du base64 !"), QByteArray("PK pas un zip").toBase64().toStdString(),
                                  std::string()}) {
    f.server.setHandler([&](const LocalHttpServer::Request&) {
      return LocalHttpServer::Response{200, jsonBytes({{"ok", true}, {"data_b64", data}})};
    });
    const QString error = f.await([&](auto done) { f.service.download(f.store, TemplateType::amiante, done); });
    EXPECT_TRUE(error.startsWith("Modèle reçu")) << error.toStdString();
    // The received bytes have to be checked before the file is touched; writing first would
    // already have lost the user's template.
    EXPECT_EQ(test_files::read(f.store.pathFor(TemplateType::amiante)), mine);
  }
  EXPECT_EQ(QUrlQuery(f.server.requests.last().url).queryItemValue("diag"), "amiante_dta");
  f.server.setHandler([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{404, jsonBytes({{"ok", false}})}; });
  // When the server refuses without a text, the message names the template by its remote name, not
  // by its local file name.
  EXPECT_EQ(f.await([&](auto done) { f.service.download(f.store, TemplateType::amiante, done); }),
            "Téléchargement échoué (amiante_dta)");
}

TEST(EspaceSyncService, OnlineEditorOpensTheTemplatePageOnASafeAddress) {
  TempDocuments docs;
  auto launcher = std::make_shared<RecordingUrlLauncher>();
  Platform::setUrlLauncher(launcher);
  // The trailing slash is deliberate: the addresses expected below have a single slash before
  // "espace", so it must be dropped when the path is joined.
  docs.preferences->setString("vendor_base_url", "https://services.example.fr/");
  EXPECT_TRUE(openOnlineEditor(TemplateType::amiante));
  ASSERT_EQ(launcher->opened.size(), 1);
  EXPECT_EQ(launcher->opened.first().toString(), "https://services.example.fr/espace/docx_editor.php?diag=amiante_dta");
  EXPECT_EQ(EspaceSyncService::baseUrl().toString(), "https://services.example.fr/espace");

  docs.preferences->setString("vendor_base_url", "http://services.example.fr");
  // Plain http to an outside host is refused before the launcher is reached; the count at the end
  // of the test is still the one page opened over https.
  EXPECT_FALSE(openOnlineEditor(TemplateType::gaz));
  EspaceSyncService service;
  std::optional<QString> error;
  service.login("a@b.fr", "x", [&](QString e) { error = e; });
  // Read straight after the call, without waiting: a refused address is reported before login
  // returns, and no network call is needed for it.
  EXPECT_EQ(error.value_or(""), "Adresse du service refusée (https obligatoire).");
  EXPECT_EQ(launcher->opened.size(), 1);
}
