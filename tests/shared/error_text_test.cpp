#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "data/db/sqlite_db.h"
#include "shared/error_text.h"
#include "shared/network_error_text.h"

namespace {

// A full disk is said as such, in French, whether the system or a flush at close tells it.
TEST(ErrorTextTest, AFullDiskSaysSoInFrench) {
  QFile full("/dev/full");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  EXPECT_EQ(full.write(QByteArray(64 * 1024, 'x')), -1);
  EXPECT_EQ(fileErrorText(full), "espace disque insuffisant : libérez de la place puis réessayez");

  QTemporaryDir dir;
  QFile missing(dir.filePath("absent/x.txt"));
  EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
  EXPECT_EQ(fileErrorText(missing), "ouverture impossible : vérifiez que le fichier existe et ses droits");
}

// SQLite's own English never reaches the user: each result code has its sentence, and a
// trigger of ours keeps its French refusal.
TEST(ErrorTextTest, SqliteFailuresAreFrenchSentences) {
  const struct {
    int code;
    const char* technical;
    const char* shown;
  } cases[] = {
      {SQLITE_FULL, "database or disk is full", "Espace disque insuffisant : libérez de la place puis réessayez."},
      {SQLITE_IOERR_WRITE, "disk I/O error",
       "Lecture ou écriture sur le disque impossible : vérifiez la place libre et le disque, puis réessayez."},
      {SQLITE_ERROR, "no such table: pieces_mesures",
       "Données illisibles : le fichier est incomplet ou d'une autre version. Restaurez une sauvegarde ou mettez "
       "l'application à jour."},
      {SQLITE_NOTADB, "file is not a database", "Fichier de données endommagé : restaurez une sauvegarde."},
      {SQLITE_CONSTRAINT_TRIGGER, "disque plein", "disque plein"},
  };
  for (const auto& c : cases) {
    const SqliteError e = SqliteError::fromSqlite(c.code, c.technical);
    EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.shown)) << c.technical;
    EXPECT_EQ(e.text(), QString::fromUtf8(c.technical)) << "kept for the log";
    EXPECT_EQ(errorText(std::make_exception_ptr(e)), QString::fromUtf8(c.shown));
  }
}

// Qt Network's English ("Connection refused", "Host xyz not found") stays in the log: each
// failure the user can act on says what to do.
TEST(ErrorTextTest, NetworkFailuresAreFrenchSentences) {
  const struct {
    QNetworkReply::NetworkError error;
    const char* shown;
  } cases[] = {
      {QNetworkReply::HostNotFoundError, "serveur injoignable : vérifiez la connexion à Internet puis réessayez"},
      {QNetworkReply::ConnectionRefusedError, "serveur injoignable : vérifiez la connexion à Internet puis réessayez"},
      {QNetworkReply::RemoteHostClosedError, "la connexion a été interrompue : réessayez"},
      {QNetworkReply::SslHandshakeFailedError,
       "connexion sécurisée impossible : vérifiez la date et l'heure de l'ordinateur puis réessayez"},
      {QNetworkReply::ProxyNotFoundError, "le proxy ne répond pas : vérifiez les réglages réseau du système"},
      {QNetworkReply::ProtocolFailure, "échange avec le serveur impossible : réessayez plus tard"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(networkErrorText(c.error, "Connection refused"), QString::fromUtf8(c.shown)) << c.error;
}

}  // namespace
