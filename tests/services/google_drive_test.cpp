/*
 * Exercises uploading, listing, downloading, the connection check and token refresh against a fake
 * Drive server. The helpers at the top turn each callback-based call into a blocking one: they
 * start it, wait for the answer and return it as a value. Tests then compare that value with the
 * requests the server recorded and, where it matters, with the files on disk or the tokens in the
 * secure store. Most steps can override the server's behaviour through its answer fields, and an
 * override stays in force until it is reset.
 */
#include <QFile>
#include <QObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "services/drive_status.h"
#include "services/google_drive.h"
#include "services/google_drive_auth.h"
#include "support/fake_drive_server.h"
#include "support/temp_documents.h"
#include "support/test_files.h"
#include "support/wait_for.h"

namespace {

// A successful upload has an id; a failed one has none and explains itself in error.
struct Upload {
  std::optional<QString> id;
  QString error;
};

Upload upload(const QString& token, const QString& name, const QByteArray& content) {
  QObject context;
  std::optional<Upload> out;
  uploadToDrive(token, name, content, &context,
                [&](std::optional<QString> id, QString error) { out = Upload{id, error}; });
  // EXPECT is used rather than ASSERT because ASSERT can only appear in functions returning void.
  // After a timeout the helper returns an empty Upload and the failure is already recorded.
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
  return out.value_or(Upload{});
}

QList<DriveFile> list(const QString& token) {
  QObject context;
  // The optional separates an empty listing, which is a valid answer, from no answer at all.
  std::optional<QList<DriveFile>> out;
  listDriveBackups(token, &context, [&](QList<DriveFile> files) { out = files; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
  return out.value_or(QList<DriveFile>{});
}

struct Download {
  bool ok = false;
  QString error;
  // Received and total byte counts, in the order the progress calls came.
  QList<QPair<qint64, qint64>> progress;
};

Download download(const QString& token, const QString& id, const QString& destination) {
  QObject context;
  Download d;
  // A separate flag is needed because ok false with an empty error is a real answer, identical to
  // the initial state of d.
  bool answered = false;
  downloadDriveFileTo(
      token, id, destination, &context,
      [&](bool ok, QString error) {
        d.ok = ok;
        d.error = error;
        answered = true;
      },
      [&](qint64 received, qint64 total) { d.progress << qMakePair(received, total); });
  EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
  return d;
}

DriveCheck check(const QString& token) {
  QObject context;
  std::optional<DriveCheck> out;
  checkGoogleDriveConnection(token, &context, [&](DriveCheck c) { out = c; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 15000));
  return out.value_or(DriveCheck{});
}

class GoogleDriveTest : public ::testing::Test {
 protected:
  TempDocuments docs;
  FakeDriveServer drive;
};

TEST_F(GoogleDriveTest, UploadsFindTheFolderMadeByTheFirstAndSendTheMultipartBytes) {
  // Bytes that look like the boundary's start, and a NUL, inside the payload.
  const QByteArray zip("PK\x03\x04 archive\r\n--\0end", 20);
  const Upload first = upload("jeton-valide", "tarvelinko_backup_2026.zip", zip);
  ASSERT_TRUE(first.id) << first.error.toStdString();
  const Upload second = upload("jeton-valide", "tarvelinko_backup_2027.zip", "x");
  ASSERT_TRUE(second.id);
  EXPECT_NE(*first.id, *second.id);

  // The first upload finds no folder and creates it with a POST; the second must find that one, so
  // two uploads give a single creation.
  int creations = 0;
  for (const auto& r : drive.requestsTo("/drive/v3/files")) creations += r.method == "POST";
  EXPECT_EQ(creations, 1);
  const auto lookups = drive.requestsTo("/drive/v3/files");
  ASSERT_FALSE(lookups.isEmpty());
  // The lookup comes before the creation. Quotes, spaces, slashes and the = signs inside the
  // condition are percent-encoded, while the & between parameters is not.
  EXPECT_EQ(lookups[0].target.toStdString(),
            "/drive/v3/files?q=name%3D%27TARVELINKO%27%20and%20mimeType%3D%27application%2Fvnd.google-apps.folder%27"
            "%20and%20trashed%3Dfalse&fields=files%28id%29");
  EXPECT_EQ(lookups[0].headers.value("authorization"), "Bearer jeton-valide");

  const auto uploads = drive.requestsTo("/upload/drive/v3/files");
  ASSERT_EQ(uploads.size(), 2);
  EXPECT_EQ(uploads[0].target, "/upload/drive/v3/files?uploadType=multipart");
  EXPECT_EQ(uploads[0].headers.value("content-type"), "multipart/related; boundary=tarvelinko_backup_boundary");
  // Written out byte by byte: d1 is the id the fake server gave the folder, the payload is
  // inserted untouched, and no line break follows the closing boundary.
  const QByteArray expected =
      "--tarvelinko_backup_boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
      R"({"name":"tarvelinko_backup_2026.zip","parents":["d1"]})"
      "\r\n--tarvelinko_backup_boundary\r\nContent-Type: application/zip\r\n\r\n" +
      zip + "\r\n--tarvelinko_backup_boundary--";
  EXPECT_EQ(uploads[0].body, expected);
}

// An archive uploaded from its file sends the same bytes, read as they go.
TEST_F(GoogleDriveTest, AnUploadFromAFileSendsTheSameMultipartBytes) {
  // 3 MiB plus 17 bytes is 3,145,745, so reading in blocks of a round size ends on a partial
  // block.
  QByteArray zip(3 * 1024 * 1024 + 17, Qt::Uninitialized);
  // Qt::Uninitialized leaves the bytes undefined, so each gets a value from its index: 0, 4, 8,
  // 12, 16 and so on.
  for (qsizetype i = 0; i < zip.size(); ++i) zip[i] = char((i * 131) >> 5);
  const QString path = docs.outside() + "/tarvelinko_backup_2026.zip";
  test_files::write(path, zip);
  QObject context;
  std::optional<Upload> out;
  uploadFileToDrive("jeton-valide", path, "tarvelinko_backup_2026.zip", &context,
                    [&](std::optional<QString> id, QString error) { out = Upload{id, error}; });
  ASSERT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
  ASSERT_TRUE(out->id) << out->error.toStdString();
  const auto uploads = drive.requestsTo("/upload/drive/v3/files");
  ASSERT_EQ(uploads.size(), 1);
  EXPECT_EQ(uploads[0].headers.value("content-type"), "multipart/related; boundary=tarvelinko_backup_boundary");
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(uploads[0].body == driveMultipartBody("tarvelinko_backup_2026.zip", "d1", zip));

  // Without the reset the next wait would end at once on the previous answer.
  out.reset();
  uploadFileToDrive("jeton-valide", docs.outside() + "/absente.zip", "absente.zip", &context,
                    [&](std::optional<QString> id, QString error) { out = Upload{id, error}; });
  ASSERT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
  EXPECT_FALSE(out->id);
  // A file that cannot be read is reported through the same callback, with a prefix that sets it
  // apart from an HTTP failure.
  EXPECT_TRUE(out->error.startsWith("Lecture impossible : ")) << out->error.toStdString();
}

TEST_F(GoogleDriveTest, RefusedUploadsAndTokensFail) {
  drive.uploadAnswer = LocalHttpServer::Response{403, R"({"error":{"message":"quota"}})"};
  // The message carries the status alone; the "quota" text from the answer's body is not passed
  // on.
  EXPECT_EQ(upload("jeton-valide", "a.zip", "x").error, "Upload Drive échoué (HTTP 403)");
  // The forced 403 has to go first, so that the next refusal comes from the unknown token.
  drive.uploadAnswer.reset();
  const Upload refused = upload("jeton-inconnu", "a.zip", "x");
  EXPECT_FALSE(refused.id);
  EXPECT_FALSE(refused.error.isEmpty());
}

TEST_F(GoogleDriveTest, ListingKeepsBackupNamesNewestFirst) {
  drive.addFile("tarvelinko_backup_1.zip", "1");
  drive.addFile("notes.zip", "2");
  drive.addFile("Sauvegarde mars.ZIP", "3");
  drive.addFile("tarvelinko_backup.txt", "4");
  drive.addFile("ancienne BACKUP.db", "5");
  drive.addFile("sync_ab12cd34.zip", "6");
  const QList<DriveFile> files = list("jeton-valide");
  QStringList names;
  for (const auto& f : files) names << f.name;
  // The three kept names contain "backup" or "Sauvegarde" in varying case and end in .zip or .db.
  // notes.zip and the sync_ archive lack such a word, and the .txt file has the wrong ending. They
  // come out in the reverse of the order they were added.
  EXPECT_EQ(names, (QStringList{"ancienne BACKUP.db", "Sauvegarde mars.ZIP", "tarvelinko_backup_1.zip"}));
  // files[1] is "Sauvegarde mars.ZIP", whose content is a single byte. The size is kept as text.
  EXPECT_EQ(files[1].size, "1");
  EXPECT_FALSE(files[1].createdTime.isEmpty());
  const auto listing = drive.requestsTo("/drive/v3/files").last();
  // The request asks for files that are not in the bin, newest first, and names the four fields
  // wanted. It puts no condition on the name, so the names are sorted out after the answer
  // arrives.
  EXPECT_EQ(listing.target.toStdString(),
            "/drive/v3/files?q=trashed%3Dfalse&fields=files%28id%2Cname%2Csize%2CcreatedTime%29"
            "&orderBy=createdTime%20desc&pageSize=1000");

  EXPECT_TRUE(list("jeton-inconnu").isEmpty());  // a refused listing is empty, not an error
}

TEST_F(GoogleDriveTest, DownloadsStreamWithProgressAndNeverLeaveAPartialFile) {
  const QByteArray content(300'000, 'z');
  const auto file = drive.addFile("tarvelinko_backup_1.zip", content);
  // Nothing here creates the sub folder, yet the download must succeed.
  const QString dest = docs.outside() + "/sub/restore.zip";

  Download d = download("jeton-valide", file.id, dest);
  ASSERT_TRUE(d.ok) << d.error.toStdString();
  QFile written(dest);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), content);
  ASSERT_FALSE(d.progress.isEmpty());
  // The last call must report the full size on both sides, 300,000 of 300,000.
  EXPECT_EQ(d.progress.last(), qMakePair(qint64(300'000), qint64(300'000)));
  EXPECT_EQ(drive.server.requests.last().target, "/drive/v3/files/" + file.id.toUtf8() + "?alt=media&supportsAllDrives=true");

  // No announced length: every progress call reports a total of 0.
  drive.downloadAnswer = LocalHttpServer::Response{200, content, "application/zip"};
  // The server now sends the same content without stating its length. The received count must
  // still reach 300,000, though no percentage can be worked out from it.
  drive.downloadAnswer->unannounced = true;
  d = download("jeton-valide", file.id, dest);
  ASSERT_TRUE(d.ok);
  ASSERT_FALSE(d.progress.isEmpty());
  for (const auto& [received, total] : d.progress) EXPECT_EQ(total, 0);
  EXPECT_EQ(d.progress.last().first, 300'000);

  // Cut short: no destination, no leftover.
  QFile::remove(dest);
  drive.downloadAnswer->unannounced = false;
  // The connection ends after 1,000 of the 300,000 announced bytes, which the download must treat
  // as a failure and not as a short file.
  drive.downloadAnswer->cutAfter = 1000;
  d = download("jeton-valide", file.id, dest);
  EXPECT_FALSE(d.ok);
  EXPECT_FALSE(d.error.isEmpty());
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_FALSE(QFile::exists(dest + ".part"));

  // Refused: false without an error, nothing written.
  drive.downloadAnswer.reset();
  d = download("jeton-valide", "inconnu", dest);
  EXPECT_FALSE(d.ok);
  // The empty error is how a caller tells a refused download from a broken transfer, which has a
  // text.
  EXPECT_TRUE(d.error.isEmpty());
  EXPECT_FALSE(QFile::exists(dest));
}

TEST_F(GoogleDriveTest, ConnectionCheckReadsStatusAndMessage) {
  EXPECT_EQ(check("jeton-valide"), (DriveCheck{true, 200, std::nullopt}));
  // The message is taken from the error in the answer's body, next to its status.
  EXPECT_EQ(check("jeton-inconnu"), (DriveCheck{false, 401, QString("Invalid Credentials")}));
  EXPECT_EQ(drive.server.requests.last().target.toStdString(),
            "/drive/v3/files?q=name%3D%27TARVELINKO%27%20and%20mimeType%3D%27application%2Fvnd.google-apps.folder%27"
            "%20and%20trashed%3Dfalse&pageSize=1");
  // Points the service at a loopback port where no server is expected, so the connection fails
  // before any HTTP status exists.
  Platform::preferences().setString(ServiceUrls::kGoogleDriveKey, "http://127.0.0.1:1");
  // No status and no message: a caller can tell an unreachable service from one that refused the
  // token.
  EXPECT_EQ(check("jeton-valide"), (DriveCheck{false, std::nullopt, std::nullopt}));
}

TEST_F(GoogleDriveTest, ExpiredTokenIsRefreshedOnceThenCheckedAgain) {
  docs.secureStore->values.insert(kGoogleAccessTokenKey, "jeton-perime");
  docs.secureStore->values.insert(kGoogleRefreshTokenKey, "rafraichissement");
  // The stored access token is not in this list, so the first check is refused, while the token
  // handed out by the refresh is accepted.
  drive.validTokens = {"jeton-neuf"};
  auto auth = std::make_shared<OAuthGoogleDriveAuth>();
  AsyncValue<DriveStatus> status;
  computeDriveStatus(*docs.secureStore, auth, status);
  EXPECT_EVENTUALLY_TRUE(!status.isLoading());
  EXPECT_EQ(status.value(), DriveStatus::connected);
  EXPECT_EQ(drive.requestsTo("/token").size(), 1);
  // One check refused, one refresh, one check accepted: two file requests around a single token
  // request. More would mean that the refresh is repeated.
  EXPECT_EQ(drive.requestsTo("/drive/v3/files").size(), 2);
  EXPECT_EQ(docs.secureStore->values.value(kGoogleAccessTokenKey), "jeton-neuf");
}

TEST_F(GoogleDriveTest, RefreshSendsTheStoredGrantAndForgetsARevokedOne) {
  auto auth = std::make_shared<OAuthGoogleDriveAuth>();
  // Wraps the asynchronous refresh in a blocking call. Here too the outer optional marks the
  // answer and the inner one holds the new token.
  auto refresh = [&] {
    std::optional<std::optional<QString>> out;
    QObject context;
    auth->refreshAccessToken(&context, [&](std::optional<QString> t) { out = t; });
    EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(std::nullopt);
  };
  EXPECT_EQ(refresh(), std::nullopt);  // no refresh token: nothing asked
  EXPECT_TRUE(drive.requestsTo("/token").isEmpty());

  // The +, / and = signs test the encoding: in a form body a bare + stands for a space, so the
  // stored token would arrive altered.
  docs.secureStore->values.insert(kGoogleRefreshTokenKey, "1//r+f/=");
  EXPECT_EQ(refresh(), QString("jeton-neuf"));
  const QUrlQuery form(QString::fromUtf8(drive.requestsTo("/token").last().body));
  EXPECT_EQ(form.queryItemValue("client_id", QUrl::FullyDecoded), QString(kGoogleClientIdDefault));
  EXPECT_EQ(form.queryItemValue("refresh_token", QUrl::FullyDecoded), "1//r+f/=");
  EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
  EXPECT_EQ(docs.secureStore->values.value(kGoogleAccessTokenKey), "jeton-neuf");

  drive.tokenAnswers = {{500, "erreur interne"}};
  EXPECT_EQ(refresh(), std::nullopt);
  // A server error says nothing about the grant, so the refresh token is kept and a later attempt
  // can still succeed.
  EXPECT_TRUE(docs.secureStore->values.contains(kGoogleRefreshTokenKey));

  drive.tokenAnswers = {{400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})"}};
  EXPECT_EQ(refresh(), std::nullopt);
  // invalid_grant means that the token will not work again, so it is removed and the user has to
  // sign in anew.
  EXPECT_FALSE(docs.secureStore->values.contains(kGoogleRefreshTokenKey));
}

}  // namespace
