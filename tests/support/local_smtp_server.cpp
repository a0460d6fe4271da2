/*
 * Runs outside programs for mail tests: openssl makes the certificates, one Python script receives
 * messages and another parses them. The server script reports its port on standard output and
 * leaves each message in out_ as a numbered pair of files, which received() reads back. A port_
 * still at 0 means the start failed.
 */
#include "support/local_smtp_server.h"

#include <QDir>
#include <QFile>

namespace {

bool runOpenssl(const QStringList& arguments, const QString& workDir) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("openssl", arguments);
  // False as well when the program can't be started or takes over 30 seconds.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TestCertificates::TestCertificates() {
  const QString d = dir_.path();
  QFile ext(dir_.filePath("server.ext"));
  ext.open(QIODevice::WriteOnly);
  ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  ext.close();
  // The order matters: signing needs the authority's files from the first command and the request
  // from the second. The first failure skips the rest and leaves ok_ false.
  ok_ = runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "2", "-subj", "/CN=Tarvelinko Test CA"},
                   d) &&
        runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                    "/CN=127.0.0.1"},
                   d) &&
        runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
                   d);
}

LocalSmtpServer::LocalSmtpServer(Mode mode, const TestCertificates& certificates, const QString& user,
                                 const QString& password) {
  QStringList arguments{QStringLiteral(TEST_SUPPORT_DIR "/smtp_server.py"), "--out", out_.path(), "--mode",
                        mode == Mode::StartTls ? "starttls" : mode == Mode::Implicit ? "implicit" : "plain"};
  if (mode != Mode::Plain) arguments << "--cert" << certificates.certFile() << "--key" << certificates.keyFile();
  if (!user.isEmpty()) arguments << "--user" << user << "--password" << password;
  // Debian's interpreter, which has the aiosmtpd package, whatever python3 comes first on PATH.
  process_.start("/usr/bin/python3", arguments);
  if (!process_.waitForStarted(10000)) return;
  // Waits for a whole line, up to 20 seconds for each new piece of output, and gives up when the
  // wait fails. A line that isn't a number gives port 0.
  while (!process_.canReadLine() && process_.waitForReadyRead(20000)) {
  }
  if (process_.canReadLine()) port_ = quint16(process_.readLine().trimmed().toUInt());
}

LocalSmtpServer::~LocalSmtpServer() {
  process_.kill();
  // Waits for the process to end before the members, and with them the folder it writes to, are
  // destroyed.
  process_.waitForFinished(5000);
}

QList<LocalSmtpServer::Received> LocalSmtpServer::received() const {
  QList<Received> list;
  // Numbering starts at 1 and the first incomplete pair ends the list: with 1.eml, 1.json and only
  // 2.eml, one message is returned.
  for (int n = 1;; ++n) {
    QFile eml(out_.filePath(QString::number(n) + ".eml"));
    QFile envelope(out_.filePath(QString::number(n) + ".json"));
    if (!eml.open(QIODevice::ReadOnly) || !envelope.open(QIODevice::ReadOnly)) break;
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    list.append({eml.readAll(), Json::parse(envelope.readAll().toStdString(), nullptr, false)});
  }
  return list;
}

Json LocalSmtpServer::parse(const QByteArray& raw) {
  QProcess p;
  p.start("/usr/bin/python3", {QStringLiteral(TEST_SUPPORT_DIR "/parse_mail.py")});
  p.write(raw);
  // Marks the end of the input, without which a script reading to the end would keep waiting.
  p.closeWriteChannel();
  p.waitForFinished(30000);
  return Json::parse(p.readAllStandardOutput().toStdString(), nullptr, false);
}
