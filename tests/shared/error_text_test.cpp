#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "data/db/sqlite_db.h"
#include "platform/error_text.h"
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

// A failure the program caught reads as French whoever raised it: the standard library's and the
// JSON reader's English go to the log, our own sentences (SQLite's included) are kept.
TEST(ErrorTextTest, CaughtFailuresReadAsFrenchSentences) {
  QTemporaryDir dir;
  auto caught = [](auto&& run) -> QString {
    try {
      run();
    } catch (const std::exception& e) {
      return userErrorText(e);
    }
    return "nothing thrown";
  };
  const QString programFault =
      "Erreur interne du programme : réessayez ; si elle persiste, redémarrez l'application.";
  EXPECT_EQ(caught([&] {
              std::filesystem::copy_file((dir.path() + "/absent.db").toStdString(), (dir.path() + "/copie.db").toStdString());
            }),
            "Fichier ou dossier introuvable.");
  EXPECT_EQ(caught([] {
              std::ofstream full;
              full.exceptions(std::ios::failbit | std::ios::badbit);
              full.open("/dev/full");
              full << std::string(1 << 16, 'x') << std::flush;
            }),
            "Opération sur le disque impossible : réessayez.");
  EXPECT_EQ(caught([] { [[maybe_unused]] const auto parsed = nlohmann::json::parse("{\"pieces\": ["); }),
            "Données illisibles : leur format n'est pas celui attendu.");
  EXPECT_EQ(caught([] { (void)std::stoi("douze"); }), programFault);
  EXPECT_EQ(caught([] { (void)std::vector<int>{}.at(3); }), programFault);
  EXPECT_EQ(caught([] { throw std::invalid_argument("prix_ht n'est pas un nombre"); }), "prix_ht n'est pas un nombre");
  EXPECT_EQ(caught([] { throw failure("Sauvegarde refusée : archive vide."); }), "Sauvegarde refusée : archive vide.");

  // A real refused write: a database opened read-only.
  const QString path = dir.filePath("lecture.db");
  SqliteDb(path).execute("CREATE TABLE t (x INTEGER)");
  SqliteDb readOnly(path, SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(caught([&] { readOnly.execute("INSERT INTO t VALUES (1)"); }),
            "Écriture refusée sur le fichier de données : vérifiez les droits du dossier Documents.");
  EXPECT_EQ(caught([&] { readOnly.execute("SELECT * FROM absente"); }),
            "Données illisibles : le fichier est incomplet ou d'une autre version. Restaurez une sauvegarde ou mettez "
            "l'application à jour.");
  try {
    readOnly.execute("SELECT * FROM absente");
  } catch (const SqliteError& e) {
    EXPECT_EQ(errorLine(e).left(19), "Erreur : Données il");
    EXPECT_EQ(errorText(std::current_exception()), userErrorText(e));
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
