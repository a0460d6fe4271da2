/*
 * Checks the two routes by which a report is mailed: straight to an SMTP server when the profile
 * enables it and names a host, otherwise through an HTTP relay. The fixture points both routes at
 * servers on the local machine, and its send helper runs the service and waits for the callback.
 * Tests vary the profile, the server's mode or the time limits, then compare what the user is told
 * with what the server received.
 */
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "services/email_service.h"
#include "services/vendor_service.h"
#include "support/local_http_server.h"
#include "support/local_smtp_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Mode = LocalSmtpServer::Mode;

// Built on first use and shared by the whole run. The fixture trusts this authority and the
// servers present its certificates, so both must come from the same object.
const TestCertificates& certificates() {
  static TestCertificates certs;
  return certs;
}

// On success the confirmation is set and the error empty; on failure it is the reverse. The
// answered flag tells a failure from a callback that has not come.
struct Outcome {
  std::optional<QString> confirmation;
  QString error;
  bool answered = false;
};

class EmailServiceTest : public ::testing::Test {
 protected:
  EmailServiceTest() {
    // The extra "/vendeur" lets the relay test see that a path in the base address is kept: the
    // request goes to /vendeur/api/send-report.php.
    docs.preferences->setString(VendorService::kBaseUrlKey, http.baseUrl() + "/vendeur");
    docs.preferences->setString(EmailService::kCaFileKey, certificates().caFile());
    pdfPath = docs.outside() + "/rapport.pdf";
    QFile pdf(pdfPath);
    pdf.open(QIODevice::WriteOnly);
    // As 7 shares no factor with 256, these 3000 bytes run through every byte value, zero and line
    // breaks included. Handling the file as text would therefore change it and fail the
    // comparisons.
    for (int i = 0; i < 3000; ++i) pdf.write(QByteArray(1, char(i * 7)));
  }

  QByteArray pdfBytes() const {
    QFile f(pdfPath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

  // The password is left empty here because tests put it in the secure store under
  // "smtp_password_" followed by the profile's id, hence smtp_password_p1.
  QVariantMap smtpProfile(quint16 port, const QString& secure = "tls", const QString& account = "cabinet@exemple.fr") {
    return {{"id", "p1"},           {"smtp_enabled", qlonglong(1)}, {"smtp_host", "127.0.0.1"},
            {"smtp_port", port},    {"smtp_secure", secure},        {"smtp_email", account},
            {"smtp_password", ""},  {"smtp_from_name", "Cabinet Étoile — Diagnostics"}};
  }

  // The accents, long dashes and apostrophe are deliberate: they cannot travel unencoded in plain
  // ASCII headers, so a lost encoding shows up in the subject.
  EmailRequest request(const QVariantMap& profile) const {
    EmailRequest r;
    r.to = "client@exemple.fr";
    r.subject = "Diag Étoile — Rapport DPE — 12 rue de l'Église, Sète";
    r.body = "Bonjour M. Dupont,\n\nVeuillez trouver ci-joint le rapport.\n\nCordialement,";
    r.attachmentName = "Rapport DPE Dupont.pdf";
    r.attachmentPath = pdfPath;
    r.profile = profile;
    return r;
  }

  // Builds a new service for each message, so preferences changed inside a test take effect. The
  // callback writes to a local by reference, which is why the function waits before returning. If
  // 60 s pass, the expectation fails and the outcome comes back unanswered.
  Outcome send(const EmailRequest& r, EmailService::Limits limits = {}) {
    EmailService service(nullptr, docs.secureStore.get(), limits);
    QObject context;
    Outcome out;
    service.send(r, &context, [&](const std::optional<QString>& c, const QString& e) {
      out.confirmation = c;
      out.error = e;
      out.answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return out.answered; }, 60000));
    return out;
  }

  TempDocuments docs;
  LocalHttpServer http;
  QString pdfPath;
};

TEST(SmtpRouteTest, TheProfileChoosesTheRouteAndItsSettings) {
  struct Case {
    QVariantMap profile;
    bool smtp;
    int port;
    bool implicitTls;
  };
  // SMTP needs both the flag and a host that is not blank; otherwise there is no route and the
  // relay is used. A missing or unreadable port such as "abc" becomes 587, while the text "2525"
  // is read as a number. The match on "ssl" is case-sensitive: "SSL" does not give implicit TLS.
  const Case cases[] = {
      {{}, false, 0, false},
      {{{"smtp_enabled", qlonglong(1)}, {"smtp_host", ""}}, false, 0, false},
      {{{"smtp_enabled", qlonglong(1)}, {"smtp_host", "   "}}, false, 0, false},
      {{{"smtp_enabled", qlonglong(0)}, {"smtp_host", "smtp.exemple.fr"}}, false, 0, false},
      {{{"smtp_enabled", true}, {"smtp_host", "smtp.exemple.fr"}}, true, 587, false},
      {{{"smtp_enabled", qlonglong(1)}, {"smtp_host", "smtp.exemple.fr"}, {"smtp_port", "abc"}}, true, 587, false},
      {{{"smtp_enabled", qlonglong(1)}, {"smtp_host", "smtp.exemple.fr"}, {"smtp_port", qlonglong(465)},
        {"smtp_secure", "ssl"}},
       true, 465, true},
      {{{"smtp_enabled", qlonglong(1)}, {"smtp_host", "smtp.exemple.fr"}, {"smtp_port", "2525"},
        {"smtp_secure", "SSL"}},
       true, 2525, false},
  };
  for (const Case& c : cases) {
    const auto route = smtpRouteFor(c.profile);
    EXPECT_EQ(route.has_value(), c.smtp) << c.profile.value("smtp_host").toString().toStdString();
    // Without a route there is nothing to dereference, and the port and TLS columns of those rows
    // carry no meaning.
    if (!route || !c.smtp) continue;
    EXPECT_EQ(route->port, c.port);
    EXPECT_EQ(route->implicitTls, c.implicitTls);
  }
}

// The password comes from the keyring; the message a mail reader opens shows the
// sender's name, the subject and the attachment as they were given.
TEST_F(EmailServiceTest, StartTlsWithLoginDeliversTheMessageAndItsAttachment) {
  ASSERT_TRUE(certificates().ok());
  // The space and the accent in the password check that the login sends it whole and in the
  // encoding the server expects.
  LocalSmtpServer server(Mode::StartTls, certificates(), "cabinet@exemple.fr", "s3cret é");
  ASSERT_TRUE(server.started());
  docs.secureStore->values["smtp_password_p1"] = "s3cret é";

  const Outcome out = send(request(smtpProfile(server.port())));
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.confirmation.value_or(""), "Email envoyé via SMTP.");

  const auto received = server.received();
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0].envelope["login"], "cabinet@exemple.fr");
  EXPECT_EQ(received[0].envelope["tls"], true);
  EXPECT_EQ(received[0].envelope["mail_from"], "cabinet@exemple.fr");
  EXPECT_EQ(received[0].envelope["rcpt_tos"], Json::array({"client@exemple.fr"}));

  const Json shown = LocalSmtpServer::parse(received[0].raw);
  EXPECT_EQ(shown["from_name"], "Cabinet Étoile — Diagnostics");
  EXPECT_EQ(shown["from_address"], "cabinet@exemple.fr");
  EXPECT_EQ(shown["subject"], "Diag Étoile — Rapport DPE — 12 rue de l'Église, Sète");
  // Mail lines end in CRLF, so they are brought back to "\n" before comparing with the text that
  // was given.
  EXPECT_EQ(QString::fromStdString(shown["body"].get<std::string>()).replace("\r\n", "\n"),
            "Bonjour M. Dupont,\n\nVeuillez trouver ci-joint le rapport.\n\nCordialement,");
  ASSERT_EQ(shown["attachments"].size(), 1u);
  EXPECT_EQ(shown["attachments"][0]["filename"], "Rapport DPE Dupont.pdf");
  EXPECT_EQ(shown["attachments"][0]["content_type"], "application/pdf");
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(shown["attachments"][0]["base64"].get<std::string>())),
            pdfBytes());
}

TEST_F(EmailServiceTest, AWrongPasswordIsRefusedByTheServer) {
  LocalSmtpServer server(Mode::StartTls, certificates(), "cabinet@exemple.fr", "bon");
  ASSERT_TRUE(server.started());
  docs.secureStore->values["smtp_password_p1"] = "mauvais";
  const Outcome out = send(request(smtpProfile(server.port())));
  EXPECT_FALSE(out.confirmation);
  // Only the start is compared, which leaves room for further detail after it.
  EXPECT_TRUE(out.error.startsWith("Envoi SMTP impossible : identifiant ou mot de passe refusé")) << out.error.toStdString();
  // The refusal comes at login, before any message is handed over.
  EXPECT_TRUE(server.received().isEmpty());
}

// "ssl" speaks TLS from the first byte; without an account nothing logs in; a missing
// file leaves the message without attachment; line breaks cannot add headers.
TEST_F(EmailServiceTest, ImplicitTlsWithoutAccountSendsWithoutLoginOrMissingFile) {
  LocalSmtpServer server(Mode::Implicit, certificates());
  ASSERT_TRUE(server.started());
  EmailRequest r = request(smtpProfile(server.port(), "ssl", ""));
  r.profile["smtp_from_name"] = "";
  // By SMTP a missing file does not stop the message, whereas the relay route refuses to send, as
  // tested further down.
  r.attachmentPath = docs.outside() + "/absent.pdf";
  // The line break is removed and not replaced, so the two parts join as "RapportBcc: ..." and
  // remain one subject. The recipient's trailing break is dropped in the same way.
  r.subject = "Rapport\r\nBcc: espion@exemple.fr";
  r.to = "client@exemple.fr\r\n";
  const Outcome out = send(r);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.confirmation.value_or(""), "Email envoyé via SMTP.");

  const auto received = server.received();
  ASSERT_EQ(received.size(), 1);
  EXPECT_TRUE(received[0].envelope["login"].is_null());
  EXPECT_EQ(received[0].envelope["tls"], true);
  EXPECT_EQ(received[0].envelope["rcpt_tos"], Json::array({"client@exemple.fr"}));
  EXPECT_FALSE(received[0].raw.contains("\nBcc:"));
  const Json shown = LocalSmtpServer::parse(received[0].raw);
  EXPECT_EQ(shown["subject"], "RapportBcc: espion@exemple.fr");
  EXPECT_EQ(shown["from_name"], "");
  EXPECT_TRUE(shown["attachments"].empty());
  // Without an attachment the message must still carry a readable body.
  EXPECT_FALSE(shown["body"].is_null());
}

TEST_F(EmailServiceTest, AServerWithoutStartTlsOrWithAnUnknownAuthorityIsRefused) {
  {
    // A "tls" profile demands STARTTLS. When the server does not offer it, sending stops and
    // nothing goes out unencrypted.
    LocalSmtpServer plain(Mode::Plain, certificates());
    ASSERT_TRUE(plain.started());
    const Outcome out = send(request(smtpProfile(plain.port())));
    EXPECT_FALSE(out.confirmation);
    EXPECT_TRUE(out.error.contains("STARTTLS")) << out.error.toStdString();
    EXPECT_TRUE(plain.received().isEmpty());
  }
  TestCertificates other;
  ASSERT_TRUE(other.ok());
  // The servers below keep the shared certificates while the client now trusts only another
  // authority, so the handshake must fail both after STARTTLS and with TLS from the first byte.
  docs.preferences->setString(EmailService::kCaFileKey, other.caFile());
  for (const char* secure : {"tls", "ssl"}) {
    LocalSmtpServer server(QString(secure) == "ssl" ? Mode::Implicit : Mode::StartTls, certificates());
    ASSERT_TRUE(server.started());
    const Outcome out = send(request(smtpProfile(server.port(), secure)));
    EXPECT_FALSE(out.confirmation);
    EXPECT_TRUE(out.error.startsWith("Envoi SMTP impossible : certificat du serveur SMTP refusé")) << out.error.toStdString();
    EXPECT_TRUE(server.received().isEmpty()) << secure;
  }
}

TEST_F(EmailServiceTest, ASilentServerEndsAtTheTimeLimit) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> held;
  // The connection is accepted but no greeting is ever sent, so only a time limit can end the
  // attempt.
  QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
  // The first limit stays at two minutes so that it cannot be what ends this attempt; the relay
  // test at the end shortens that one instead.
  const Outcome out = send(request(smtpProfile(silent.serverPort())), {120000, 200, 200});
  EXPECT_FALSE(out.confirmation);
  EXPECT_TRUE(out.error.contains("délai dépassé")) << out.error.toStdString();
}

TEST_F(EmailServiceTest, TheRelayGetsTheDocumentAndItsAnswerIsRead) {
  http.setHandler([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, R"({"success": true, "message": "Rapport envoyé à client@exemple.fr"})"};
  });
  // SMTP is enabled but the host is empty, so this profile still takes the relay.
  QVariantMap profile{{"smtp_enabled", qlonglong(1)}, {"smtp_host", ""}, {"smtp_email", "x@y.fr"}};
  const Outcome out = send(request(profile));
  EXPECT_EQ(out.confirmation.value_or(""), "Rapport envoyé à client@exemple.fr");
  ASSERT_EQ(http.requests.size(), 1);
  const auto& sent = http.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url.path(), "/vendeur/api/send-report.php");
  EXPECT_EQ(sent.headers.value("content-type"), "application/json");
  const Json body = Json::parse(sent.body.toStdString());
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  // This order is not alphabetical, so the comparison relies on Json keeping keys in the order
  // they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"to", "subject", "body", "attachment_base64", "attachment_name"}));
  EXPECT_EQ(body["to"], "client@exemple.fr");
  EXPECT_EQ(body["subject"], "Diag Étoile — Rapport DPE — 12 rue de l'Église, Sète");
  EXPECT_EQ(body["attachment_name"], "Rapport DPE Dupont.pdf");
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["attachment_base64"].get<std::string>()),
                                   QByteArray::AbortOnBase64DecodingErrors),
            pdfBytes());
}

TEST_F(EmailServiceTest, RelayAnswersAndRefusals) {
  // Tells a cut at 200 characters from one at 200 bytes: the first keeps 150 "a" and 50 "é", while
  // the second would keep only 25 "é", since each takes two bytes in UTF-8.
  const QString longBody = QString(150, QChar('a')) + QString(850, QChar(u'é'));
  struct Case {
    int status;
    QByteArray body;
    std::optional<QString> confirmation;
    QString error;
  };
  // Only the boolean true counts as success; the text "true" is a refusal. A refusal shows
  // "message" or "error" when present, else "Envoi refusé". JSON that is not an object is reported
  // as unreadable, and an HTML error page is replaced by a plain sentence instead of being quoted.
  const Case cases[] = {
      {200, R"({"success": true})", "Email envoyé.", ""},
      {200, R"({"success": false, "message": "Quota dépassé"})", std::nullopt, "Quota dépassé"},
      {200, R"({"success": false, "error": "Adresse invalide"})", std::nullopt, "Adresse invalide"},
      {200, R"({"success": "true"})", std::nullopt, "Envoi refusé"},
      {200, "[1, 2]", std::nullopt, "Réponse du service d'envoi illisible."},
      {500, longBody.toUtf8(), std::nullopt, "Erreur serveur 500: " + longBody.left(200)},
      {403, "", std::nullopt, "Erreur serveur 403: "},
      {502, "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>", std::nullopt, "Erreur serveur 502: le service a renvoyé une page d'erreur, réessayez plus tard."},
  };
  for (const Case& c : cases) {
    http.setHandler([&](const LocalHttpServer::Request&) { return LocalHttpServer::Response{c.status, c.body}; });
    const Outcome out = send(request({}));
    EXPECT_EQ(out.confirmation, c.confirmation) << c.body.toStdString();
    EXPECT_EQ(out.error, c.error) << c.body.toStdString();
  }
  // The prefix has 20 characters and the excerpt 200, which makes 220.
  EXPECT_EQ(("Erreur serveur 500: " + longBody.left(200)).size(), 220);
}

TEST_F(EmailServiceTest, TheRelayFailsWithoutItsAttachmentOrOnTime) {
  EmailRequest r = request({});
  r.attachmentPath = docs.outside() + "/absent.pdf";
  const Outcome missing = send(r);
  EXPECT_FALSE(missing.confirmation);
  // The error names only the file, not the folder it was looked for in.
  EXPECT_EQ(missing.error, "Pièce jointe introuvable : absent.pdf");
  // The attachment is checked before anything is sent, so the relay sees no request.
  EXPECT_TRUE(http.requests.isEmpty());

  http.setHandler([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response stall;
    stall.stall = true;
    return stall;
  });
  // Only the first limit is short, so it is the one that ends the wait on a relay that never
  // answers.
  const Outcome late = send(request({}), {200, 30000, 120000});
  EXPECT_FALSE(late.confirmation);
  EXPECT_FALSE(late.error.isEmpty());
}

}  // namespace
