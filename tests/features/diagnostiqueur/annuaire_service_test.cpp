/*
 * Runs the directory service against a local HTTP server and a temporary documents folder, from
 * the download to the search result. A search first makes sure a recent copy is on disk, then
 * reads that file and answers through a callback, so the helpers turn the event loop until the
 * answer comes. The parsed directory is cached for the whole class, not per service object, and
 * the clock is global too, so both are reset around the tests. A failed or refused download leaves
 * the previous copy in use.
 */
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/annuaire_service.h"
#include "shared/clock.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"

namespace {

// Both rows describe the same person, so a search must give one person with two certificates.
const QByteArray kCsv =
    "Nom;Prénom;Société;Adresse;CP;Ville;Tél;Mobile;Email;Organisme;Réf;Type;Numéro;Début;Fin\n"
    "LEROY;Jeanne;Diag Ouest;2 rue Y;44000;Nantes;;;j@diag.fr;Dekra;;DPE;D-1;2023/05/01;2030/04/30\n"
    "LEROY;Jeanne;Diag Ouest;2 rue Y;44000;Nantes;;;j@diag.fr;Dekra;;Gaz;G-1;2023/05/01;2030/04/30\n";

class AnnuaireServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { AnnuaireService::dropCache(); }
  void TearDown() override {
    // The clock moved by makeStale outlives the test object, so it is put back here or later tests
    // would run in the future.
    Clock::setNow({});
    AnnuaireService::dropCache();
  }

  // A failed ASSERT here leaves this helper only, not the test that called it. The file is closed,
  // and its bytes flushed, when f goes out of scope.
  static void writeLocal(const QByteArray& bytes) {
    QFile f(AnnuaireService::localPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QByteArray readLocal() {
    QFile f(AnnuaireService::localPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Moves the clock instead of the file's date: 8 days ahead, a copy written just now is past the
  // 7-day limit. Call it after writeLocal.
  static void makeStale() {
    const QDateTime later = QDateTime::currentDateTime().addDays(8);
    Clock::setNow([later] { return Clock::fromDateTime(later); });
  }
  // The callback writes into locals of this function, so it must not return before the answer.
  // After 10 seconds without one, the test fails and false is returned.
  static bool ensure(const AnnuaireService& service) {
    QObject context;
    std::optional<bool> out;
    service.ensureAnnuaireDownloaded(&context, [&](bool ok) { out = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(false);
  }
  static AnnuaireService::Outcome find(const AnnuaireService& service, const QString& q) {
    QObject context;
    std::optional<AnnuaireService::Outcome> out;
    service.searchDiagnostiqueur(q, &context, [&](AnnuaireService::Outcome o) { out = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(AnnuaireService::Outcome{});
  }

  // As a member it exists before SetUp and lasts until after TearDown, so both run with the
  // temporary folder in place.
  TempDocuments docs;
};

TEST_F(AnnuaireServiceTest, DownloadsOnceThenUsesTheFreshCopy) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, kCsv, "text/csv"};
  });
  AnnuaireService service(server.baseUrl());
  const auto first = find(service, "jeanne");
  ASSERT_EQ(first.persons.size(), 1);
  EXPECT_EQ(first.persons[0].certifications.size(), 2);
  EXPECT_EQ(first.persons[0].certifications[1].debut, "01/05/2023");
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0].url.path(), AnnuaireService::kDatasetPath);
  // The file holds the body byte for byte, not a rewritten form of it.
  EXPECT_EQ(readLocal(), kCsv);

  EXPECT_EQ(find(service, "leroy").persons.size(), 1);
  EXPECT_EQ(server.requests.size(), 1) << "a copy younger than 7 days needs no request";
}

TEST_F(AnnuaireServiceTest, StaleCopyIsReplacedAndTheCacheDropped) {
  writeLocal("Nom\nANCIEN;A;B;;;;;;;;;DPE;1;;\n");
  // This search loads the old directory into the cache. The copy is still fresh, so the dead
  // address is not needed.
  EXPECT_TRUE(find(AnnuaireService("http://127.0.0.1:1"), "jeanne").persons.isEmpty());
  makeStale();
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, kCsv, "text/csv"};
  });
  // Another service object finds Jeanne, which it could not do if the lines cached by the search
  // above were still used.
  EXPECT_EQ(find(AnnuaireService(server.baseUrl()), "jeanne").persons.size(), 1);
  EXPECT_EQ(readLocal(), kCsv);
}

TEST_F(AnnuaireServiceTest, FailedDownloadsKeepTheStaleCopy) {
  writeLocal(kCsv);
  makeStale();
  LocalHttpServer server([](const LocalHttpServer::Request& req) {
    LocalHttpServer::Response res{500, "erreur", "text/plain"};
    res.stall = req.url.query().contains("stall");
    return res;
  });
  // True means that a usable copy is on disk, even an old one, not that the download worked.
  EXPECT_TRUE(ensure(AnnuaireService(server.baseUrl())));
  EXPECT_EQ(readLocal(), kCsv);
  EXPECT_TRUE(ensure(AnnuaireService("http://127.0.0.1:1")));

  LocalHttpServer stalled([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response res;
    res.stall = true;
    return res;
  });
  // The third argument is the time limit in milliseconds; 300 ends the stalled request well within
  // the helper's 10-second wait.
  EXPECT_TRUE(ensure(AnnuaireService(stalled.baseUrl(), nullptr, 300)));
  EXPECT_EQ(readLocal(), kCsv);
  EXPECT_EQ(find(AnnuaireService(stalled.baseUrl(), nullptr, 300), "jeanne").persons.size(), 1);
}

TEST_F(AnnuaireServiceTest, ACutDownloadNeverReplacesAGoodCopy) {
  writeLocal(kCsv);
  makeStale();
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    // The changed first name makes the answer differ from the stored copy, so anything written
    // from the cut body would show in the comparison.
    LocalHttpServer::Response res{200, QByteArray(kCsv).replace("Jeanne", "Jeannette"), "text/csv"};
    res.cutAfter = 120;
    return res;
  });
  EXPECT_TRUE(ensure(AnnuaireService(server.baseUrl())));
  EXPECT_EQ(readLocal(), kCsv);
}

TEST_F(AnnuaireServiceTest, SearchesWaitingTogetherShareOneDownload) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, kCsv, "text/csv"};
  });
  AnnuaireService service(server.baseUrl());
  QObject context;
  int answered = 0;
  // The three calls are made before the event loop turns, so the first download cannot have ended
  // when the others ask for it. Each answer adds one person, hence the total of 3.
  for (int i = 0; i < 3; ++i)
    service.searchDiagnostiqueur("jeanne", &context, [&](AnnuaireService::Outcome o) {
      answered += o.persons.size();
    });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 3; }, 10000));
  EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(AnnuaireServiceTest, NoCopyAndNoNetworkGivesNothing) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{404, "non", "text/plain"};
  });
  AnnuaireService service(server.baseUrl());
  EXPECT_FALSE(ensure(service));
  const auto outcome = find(service, "jeanne");
  EXPECT_TRUE(outcome.persons.isEmpty());
  // A missing directory is not reported as an error; it looks the same as a search without a
  // match.
  EXPECT_TRUE(outcome.error.isEmpty());
  EXPECT_FALSE(QFile::exists(AnnuaireService::localPath()));
}

// Whatever a 200 carries, only a whole directory replaces the local copy: not an
// error page, an empty or a non-UTF-8 body, nor an answer past the size cap.
TEST_F(AnnuaireServiceTest, OnlyADirectoryReplacesTheLocalCopy) {
  // The two data rows are repeated 40 times after the original text. With the cap set to its size
  // minus one, this answer is a single byte too long, though its content is valid.
  const QByteArray bigCsv = kCsv + QByteArray(kCsv).mid(kCsv.indexOf('\n') + 1).repeated(40);
  // The third answer has the full 15 columns, so only its encoding can have it refused: 0xE9
  // followed by a plain letter is not UTF-8.
  const QList<QByteArray> answers = {"<html><body>Maintenance</body></html>", "",
                                     QByteArray("Nom;Pr\xe9nom;a;b;c;d;e;f;g;h;i;j;k;l;m\n"), bigCsv};
  for (const QByteArray& answer : answers) {
    writeLocal(kCsv);
    makeStale();
    LocalHttpServer server([answer](const LocalHttpServer::Request&) {
      return LocalHttpServer::Response{200, answer, "text/csv"};
    });
    EXPECT_TRUE(ensure(AnnuaireService(server.baseUrl(), nullptr, 10000, bigCsv.size() - 1))) << answer.left(20).data();
    EXPECT_EQ(readLocal(), kCsv) << answer.left(20).data();
    EXPECT_EQ(find(AnnuaireService(server.baseUrl(), nullptr, 10000, bigCsv.size() - 1), "jeanne").persons.size(), 1);
    // The partial download file must not stay behind after a refusal.
    EXPECT_FALSE(QFile::exists(AnnuaireService::localPath() + ".part"));
    Clock::setNow({});
  }
  // Without a copy, a refused answer leaves none: the search finds nothing, quietly.
  QFile::remove(AnnuaireService::localPath());
  // The searches in the loop read the good copy, so the cache must be emptied as well as the file
  // removed.
  AnnuaireService::dropCache();
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, "<html></html>", "text/html"};
  });
  const auto outcome = find(AnnuaireService(server.baseUrl()), "jeanne");
  EXPECT_TRUE(outcome.persons.isEmpty());
  EXPECT_TRUE(outcome.error.isEmpty());
  EXPECT_FALSE(QFile::exists(AnnuaireService::localPath()));
}

TEST_F(AnnuaireServiceTest, ALocalCopyThatIsNoUtf8EndsWithAnError) {
  // The copy is fresh, so it is read without a request. Unlike a missing file, an unreadable one
  // gives a message.
  writeLocal(QByteArray("Nom;Pr\xe9nom\nLEROY;Jeanne\xff\xfe;", 24));
  const auto outcome = find(AnnuaireService("http://127.0.0.1:1"), "jeanne");
  EXPECT_TRUE(outcome.persons.isEmpty());
  EXPECT_EQ(outcome.error, QString::fromUtf8("L'annuaire téléchargé n'est pas un fichier texte UTF-8."));
}

}  // namespace
