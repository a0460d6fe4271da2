// Writes the seeds of each fuzz target into <folder>/<target>/: the test fixtures that are
// such inputs, and small valid inputs made by the application's own writers.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "data/db/drift_db.h"
#include "data/db/migration_runner.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/metre_laser/metre_repository.h"
#include "features/sync/patrimoine_sync_service.h"
#include "shared/zip_writer.h"

namespace {

// Set once by main before the first call to put, which builds each path from it; left empty, those
// paths would start at the root of the disk.
QString out;

// Creates the target's folder on demand and replaces a file of the same name, so two seeds of one
// target need different names. A failure only prints a message: the seeds that follow are still
// written and main still returns 0.
void put(const char* target, const QString& name, const QByteArray& bytes) {
  const QString dir = out + "/" + target;
  QDir().mkpath(dir);
  QFile f(dir + "/" + name);
  // The write is tried only once the open has succeeded; a count short of the whole array is a
  // failure too.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    std::fprintf(stderr, "écriture impossible : %s\n", qPrintable(f.fileName()));
}

// A file that cannot be opened gives the same empty array as an empty file, without a message; the
// caller then writes an empty seed or ZIP entry.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixtures are found through the source path compiled into the program, not the current
// folder. A missing folder lists no files, so nothing is copied.
void copyFixtures(const char* target, const QString& folder, const QStringList& filters, int most) {
  QDir dir(QStringLiteral(TARVELINKO_SOURCE_DIR "/tests/fixtures/") + folder);
  // QDir::Size alone puts the largest first; Reversed turns that round, so the cut at most keeps
  // the smallest files. With sizes of 40, 5 and 9 KB and most at 2, those of 5 and 9 KB are
  // copied.
  const QFileInfoList files = dir.entryInfoList(filters, QDir::Files, QDir::Size | QDir::Reversed);
  for (int i = 0; i < files.size() && i < most; ++i) put(target, files[i].fileName(), read(files[i].filePath()));
}

QByteArray picture(const char* format, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // One white pixel per column; the modulo keeps the row inside the image. At 40 by 30, columns 0
  // to 29 run down a diagonal and column 30 starts again at row 0.
  for (int x = 0; x < size.width(); ++x) image.setPixel(x, x % size.height(), 0xffffff);
  QByteArray bytes;
  // The buffer writes straight into bytes, which therefore holds the encoded picture once save
  // returns.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A fixed time rather than the current one, so the rows and JSON built with it carry the same
// updated_at on each run.
const char* const kStamp = "2026-03-05T09:15:30.123456Z";

}  // namespace

int main(int argc, char** argv) {
  // Enough for QImage, which needs no window system; Qt also looks for its image format plugins
  // through the application's library paths.
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage : fuzz-seeds <dossier>\n");
    return 2;
  }
  out = QString::fromLocal8Bit(argv[1]);
  // Holds the working databases and is removed with its content when main returns; only what goes
  // through put remains.
  QTemporaryDir scratch;
  const QByteArray jpeg = picture("JPG", {40, 30});
  const QByteArray png = picture("PNG", {40, 30});

  copyFixtures("fuzz_observatory_xml", "dpe/observatory", {"*.xml"}, 4);
  copyFixtures("fuzz_spreadsheet", "spreadsheets", {"*.xlsx"}, 2);
  copyFixtures("fuzz_xls", "spreadsheets", {"*.xls"}, 2);
  copyFixtures("fuzz_word_template", "templates_word", {"*.docx"}, 2);
  // A one-page PDF with no cross-reference table, so a reader has to find the objects by itself.
  // With Rotate 90, the 595 by 842 page is shown as 842 by 595.
  put("fuzz_appended_pdf", "une_page.pdf",
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Rotate 90>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");

  put("fuzz_image_header", "photo.jpg", jpeg);
  put("fuzz_image_header", "photo.png", png);
  // Starts as a valid JPEG and stops abruptly at half its bytes.
  put("fuzz_image_header", "coupee.jpg", jpeg.left(jpeg.size() / 2));

  {
    const QString mainPath = scratch.path() + "/tarvelinko.db";
    {
      // The inner block ends this connection before the file is read back as plain bytes. The
      // client is inserted before the mission that names it in client_id.
      SqliteDb db(mainPath);
      runAppMigrations(db);
      db.exec(QStringLiteral("INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d1', '%1', 'Durand')").arg(kStamp));
      db.exec(QStringLiteral("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', '%1', 'Martin')").arg(kStamp));
      db.exec(QStringLiteral("INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m1', '%1', 'c1', 'R1')")
                  .arg(kStamp));
      // VACUUM rewrites the file without its free pages, which keeps the seed small.
      db.exec(QStringLiteral("VACUUM"));
    }
    const QString dossierPath = scratch.path() + "/dossier.db";
    {
      SqliteDb db(dossierPath);
      DossierMigrations::migrate(db);
      db.exec(QStringLiteral("VACUUM"));
    }
    // The main database at the root, then a folder for dossier R1 with its own database and photo.
    // The JPEG is stored as it is, being compressed already.
    ZipWriter zip;
    zip.addBytes("tarvelinko.db", read(mainPath));
    zip.addBytes("dossiers/R1/dossier.db", read(dossierPath));
    zip.addBytes("dossiers/R1/photos/p1.jpg", jpeg, ZipWriter::Compression::Store);
    const QByteArray archive = zip.commitToBytes();
    put("fuzz_restore_archive", "sauvegarde.zip", archive);
    put("fuzz_compare_restore", "sauvegarde.zip", archive);
    // Same databases as the first archive, but p1.jpg is cut in half under the same name and
    // p2.png is an extra, whole picture.
    ZipWriter damaged;
    damaged.addBytes("tarvelinko.db", read(mainPath));
    damaged.addBytes("dossiers/R1/dossier.db", read(dossierPath));
    damaged.addBytes("dossiers/R1/photos/p1.jpg", jpeg.left(jpeg.size() / 2), ZipWriter::Compression::Store);
    damaged.addBytes("dossiers/R1/photos/p2.png", png);
    put("fuzz_compare_restore", "photo-coupee.zip", damaged.commitToBytes());
    // Not a ZIP: the bare main database, so the restore target also starts from a plain SQLite
    // file.
    put("fuzz_restore_archive", "ancienne.db", read(mainPath));
    {
      // Added after the archives and ancienne.db were taken from this file, so b1 appears in the
      // register snapshot and in none of them. The block ends before DriftDb opens the same file.
      SqliteDb db(mainPath);
      db.exec(QStringLiteral("INSERT INTO biens (id, updated_at, client_id, ville, numero_lot) VALUES ('b1', '%1', 'c1', "
                             "'Lyon', '12')")
                  .arg(kStamp));
    }
    put("fuzz_register_snapshot", "registre.json",
        PatrimoineSyncService(std::make_shared<DriftDb>(mainPath)).buildSnapshotJson().toUtf8());
  }

  put("fuzz_lan_announcement", "annonce.json",
      R"({"device_id":"a1b2","device_name":"Bureau","platform":"linux","http_port":53317})");
  // The mission's own biens is a string that holds JSON, hence the escaped quotes: it has to be
  // parsed a second time to give bien_id b1. The outer biens is a real array with that record. The
  // first piece is made a QByteArray because two C strings cannot be joined with +.
  put("fuzz_lan_payload", "mission.json",
      QByteArray(R"({"mission":{"id":"m1","updated_at":")") + kStamp +
          R"(","client_id":"c1","reference":"R1","statut":"Planifiée","biens":"[{\"bien_id\":\"b1\"}]"},)"
          R"("clients":[{"id":"c1","updated_at":")" + kStamp + R"(","nom":"Martin","type_client":"Particulier"}],)"
          R"("biens":[{"id":"b1","updated_at":")" + kStamp + R"(","client_id":"c1","ville":"Lyon","surface":72.5}]})");
  {
    const QByteArray offer = R"({"sender":{"device_id":"dev_b","device_name":"Bureau","platform":"linux"},)"
                             R"("mission_summary":{"mission_id":"m1","reference":"R1","photos_count":2,"approx_size_mb":1}})";
    // The length is counted from the body in bytes, so it stays right when a body changes; the
    // empty line before the body ends the headers.
    const auto request = [](const QByteArray& line, const QByteArray& body) {
      return line + " HTTP/1.1\r\nHost: 127.0.0.1:53317\r\nContent-Type: application/json\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    put("fuzz_lan_request", "offre.http", request("POST /tarvelinko/v1/transfer/handshake", offer));
    put("fuzz_lan_request", "info.http", "GET /tarvelinko/v1/info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // %2F is an escaped slash, so photo_id reads dossiers/R1/photos/p1.jpg. The body is shorter
    // than the 9 bytes the query announces.
    put("fuzz_lan_request", "photo.http",
        request("POST /tarvelinko/v1/transfer/photo?session=s_1&photo_id=dossiers%2FR1%2Fphotos%2Fp1.jpg&offset=0&size=9",
                "AAAA"));
    // A fragment without outer braces, spliced into both sessions below; each of them adds the
    // braces and the commas around it.
    const QByteArray rows = QByteArray(R"("mission":{"id":"m1","updated_at":")") + kStamp +
                            R"(","client_id":"c1","reference":"R1","dossier_path":"dossiers/R1"},)"
                            R"("clients":[{"id":"c1","updated_at":")" + kStamp + R"(","nom":"Martin"}],"biens":[])";
    const QByteArray photoId = "dossiers%2FR1%2Fphotos%2Fp1.jpg";
    const QByteArray base64 = jpeg.toBase64();
    // The photo is cut before it is encoded, so each part is valid base64 by itself. An 801-byte
    // picture gives 400 bytes at offset 0 and 401 at offset 400.
    const qsizetype half = jpeg.size() / 2;
    const QByteArray size = QByteArray::number(jpeg.size());
    // Requests in the order of a transfer, separated by a line "--": the path first, then the
    // body. @S@ and @C@ hold the places of the session and the pairing code, which cannot be
    // written in advance: LanReceiver learns the code only from the offer. The names under files
    // are relative to the dossier's path, while each photo_id carries the full one.
    const QByteArray wholeMission =
        "/tarvelinko/v1/transfer/handshake\n" + offer + "\n--\n/tarvelinko/v1/transfer/payload?session=@S@\n" +
        R"({"pairing_code":"@C@","whole":true,)" + rows +
        R"(,"main_rows":{},"dossier":{"path":"dossiers/R1","version":1,"tables":{},"files":["photos/p1.jpg","notes.txt"]},)"
        R"("profile_files":[],"left_behind":[]})" +
        "\n--\n/tarvelinko/v1/transfer/photo?session=@S@&photo_id=" + photoId + "&offset=0&size=" + size + "\n" +
        jpeg.left(half).toBase64() + "\n--\n/tarvelinko/v1/transfer/photo?session=@S@&photo_id=" + photoId +
        "&offset=" + QByteArray::number(half) + "&size=" + size + "\n" + jpeg.mid(half).toBase64() +
        "\n--\n/tarvelinko/v1/transfer/photo?session=@S@&photo_id=dossiers%2FR1%2Fnotes.txt\n" +
        QByteArray("Notes du relevé").toBase64() + "\n--\n/tarvelinko/v1/transfer/finalize?session=@S@\n";
    put("fuzz_lan_session", "mission-entiere.txt", wholeMission);
    // The shorter transfer: no whole flag and no dossier list, and the photo goes in one request
    // without offset or size.
    put("fuzz_lan_session", "lignes-seules.txt",
        "/tarvelinko/v1/transfer/handshake\n" + offer + "\n--\n/tarvelinko/v1/transfer/payload?session=@S@\n" +
            R"({"pairing_code":"@C@",)" + rows + "}\n--\n/tarvelinko/v1/transfer/photo?session=@S@&photo_id=" +
            photoId + "\n" + base64 + "\n--\n/tarvelinko/v1/transfer/finalize?session=@S@\n");
  }
  // media_bundle maps a file name to its base64 content, which can stand in a JSON string
  // unescaped since its alphabet has no quote or backslash.
  put("fuzz_diagexp_import", "mission.diagexp",
      QByteArray(R"({"mission":{"id":"m1","reference":"R1","biens":"[{\"bien_id\":\"b1\"}]"},)"
                 R"("client":{"id":"c1","nom":"Martin","prenom":"Paul"},"bien":{"id":"b1","ville":"Lyon"},)"
                 R"("diagnostics":[{"type":"amiante","data":{}}],"media_bundle":{"p1.jpg":")") +
          jpeg.toBase64() + R"("},"app_version":"1.0"})");
  put("fuzz_clients_import", "clients.json",
      R"({"type":"tarvelinko_clients","clients":[{"nom":"Martin","prenom":"Paul","email":"p@exemple.fr","ville":"Lyon"}]})");
  put("fuzz_clients_import", "patrimoine.json",
      R"({"type":"tarvelinko_patrimoine","biens":[{"numero_lot":"12","adresse_rue":"rue Neuve","code_postal":"69001","ville":"Lyon","surface_habitable":"54,2"}]})");
  put("fuzz_import_file", "clients.json",
      R"({"type":"tarvelinko_clients","clients":[{"nom":"Martin","prenom":"Paul","email":"p@exemple.fr","ville":"Lyon"}]})");
  // Three shapes of entry: a full address with a decimal comma in the surface, a group and door
  // number alone, and an empty object.
  put("fuzz_import_file", "patrimoine.json",
      R"({"type":"tarvelinko_patrimoine","biens":[{"numero_lot":"12","adresse_rue":"rue Neuve","code_postal":"69001",)"
      R"("ville":"Lyon","surface_habitable":"54,2"},{"numero_groupe":"G1","numero_porte":"3"},{}]})");
  {
    // The first byte picks the reader, then its answers in order ("HTTP <status>\n" before
    // a body whose status is not 200).
    const auto answers = [](char reader, const QList<QByteArray>& bodies) {
      // The reader is the raw value 0 to 8, not a digit character. This constructor keeps a zero
      // byte, which would end a C string. Reader 4 with bodies a and b gives byte 4, a, the
      // separator, b.
      return QByteArray(1, reader) + bodies.join("\n--\n");
    };
    // Serves as the first answer for readers 1, 2 and 5. GeoJSON puts the longitude first: 4.83
    // east, 45.76 north.
    const QByteArray feature =
        R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[4.83,45.76]},)"
        R"("properties":{"label":"1 Rue de la Paix 69002 Lyon","name":"1 Rue de la Paix","postcode":"69002",)"
        R"("citycode":"69382","city":"Lyon","id":"69382_5850_00001"}}]})";
    // An empty list, a list with one backup and one unrelated file, then a download reduced to the
    // four-byte ZIP signature.
    put("fuzz_web_answers", "drive.txt",
        answers(0, {R"({"files":[]})",
                    R"({"files":[{"id":"f1","name":"tarvelinko_backup_2026.zip","size":"1234",)"
                    R"("createdTime":"2026-03-05T09:15:30.123Z"},{"id":"f2","name":"notes.txt"}]})",
                    "PK\x03\x04"}));
    // Three refusals: one with a JSON error, one with an empty object, one with no body after its
    // status line.
    put("fuzz_web_answers", "drive-refus.txt",
        answers(0, {"HTTP 401\n{\"error\":{\"code\":401,\"message\":\"Invalid Credentials\"}}", "HTTP 500\n{}",
                    "HTTP 416\n"}));
    put("fuzz_web_answers", "adresse.txt", answers(1, {feature, feature}));
    put("fuzz_web_answers", "bdnb.txt",
        answers(2, {feature, R"({"batiment_groupe_id":"B1","usage_niveau_1_txt":"Résidentiel individuel",)"
                             R"("annee_construction":1965,"surface_emprise_sol":84.5})"}));
    // Both line geometries; the last part of the second has a single point, fewer than the two
    // GeoJSON asks of a line.
    put("fuzz_web_answers", "gaz.txt",
        answers(3, {R"({"total_count":2,"results":[{"geo_shape":{"type":"Feature","geometry":{"type":"LineString",)"
                    R"("coordinates":[[4.83,45.76],[4.84,45.77]]}}},{"geo_shape":{"type":"Feature","geometry":)"
                    R"({"type":"MultiLineString","coordinates":[[[4.8,45.7],[4.81,45.71]],[[4.82,45.72]]]}}}]})"}));
    put("fuzz_web_answers", "entreprises.txt",
        answers(4, {R"({"results":[{"siren":"123456789","nom_complet":"DURAND DIAGNOSTICS","siege":{"siret":)"
                    R"("12345678900012","adresse":"1 RUE DE LA PAIX 69002 LYON","code_postal":"69002",)"
                    R"("libelle_commune":"LYON"},"dirigeants":[{"nom":"DURAND","prenoms":"Anne"}]}],"total_results":1})",
                    R"({"results":[]})"}));
    // The polygon's ring is left open, its last point differing from its first, and the final
    // answer is lines of key='value' instead of JSON.
    put("fuzz_web_answers", "risques.txt",
        answers(5, {feature, R"({"data":[{"num_risque":"140","lib_risque":"Inondation"}],"sismicite":{"code_zone":"2"}})",
                    R"({"features":[{"properties":{"section":"AB","numero":"0012","code_insee":"69382"},)"
                    R"("geometry":{"type":"MultiPolygon","coordinates":[[[[4.83,45.76],[4.84,45.76],[4.84,45.77]]]]}}]})",
                    R"({"avis":[{"decree":"2024-01-01","lib_pprn":"PPRI"}],"url":"https://exemple.fr"})",
                    "lib_alea='Faible'\nlib_commune='LYON'\n"}));
    put("fuzz_web_answers", "statut.txt",
        answers(6, {R"({"token":"tarvelinko","platforms":{"linux":{"status":"update","min_version":"1.0.0",)"
                    R"("latest_version":"1.3.0","url":"https://exemple.fr","title":"Mise à jour","message":"Nouvelle )"
                    R"(version","action_label":"Installer","action_url":"https://exemple.fr/t"}}})"}));
    // Three accepted answers, then a refusal told by ok being false, its HTTP status still 200.
    put("fuzz_web_answers", "espace.txt",
        answers(7, {R"({"ok":true,"token":"t1","email":"a@exemple.fr"})",
                    R"({"ok":true,"docx":[{"type":"diag","updated_at":"2026-03-05 09:15:30"}]})",
                    R"({"ok":true,"data_b64":"UEsDBA=="})", R"({"ok":false,"error":"Session expirée"})"}));
    put("fuzz_web_answers", "dictee.txt", answers(8, {R"({"text":"Salon de vingt et un mètres carrés"})"}));
    put("fuzz_web_answers", "dictee-refus.txt", answers(8, {"HTTP 401\n{}"}));
  }
  // The surface comes once as a number and once as text with a decimal comma; the second room has
  // no level or height.
  put("fuzz_ai_answer", "pieces.txt",
      R"([{"nom":"Salon","niveau":"RDC","surface":21.5,"hauteur":2.5},{"nom":"Cuisine","surface":"9,8"}])");
  // The JSON sits in a fenced block after a sentence, and its list is under a pieces key instead
  // of at the top.
  put("fuzz_ai_answer", "bloc.txt", "Voici les pièces :\n```json\n{\"pieces\":[{\"nom\":\"Chambre 1\"}]}\n```");
  put("fuzz_ai_answer", "crep.txt",
      R"([{"nom":"Porte","substrat":"Bois","revetement":"Peinture","mesure":1.2,"localisation":"A"}])");
  // One shape per line: its kind, a space, then a JSON object whose keys depend on the kind.
  put("fuzz_sketch", "croquis.txt",
      "PATH {\"d\":\"M100,100 L300,100 L300,250\",\"color\":\"#000000\",\"strokeWidth\":3}\n"
      "RECTANGLE {\"x1\":50,\"y1\":50,\"x2\":400,\"y2\":300,\"strokeWidth\":4,\"label\":\"Salon\"}\n"
      "DOOR {\"x1\":100,\"y1\":300,\"x2\":160,\"y2\":300}\n"
      "WINDOW {\"x1\":200,\"y1\":50,\"x2\":260,\"y2\":50}\n"
      "MARKER {\"cx\":120,\"cy\":140,\"r\":8,\"label\":\"P1\"}\n"
      "TEXT {\"x\":60,\"y\":400,\"text\":\"Séjour 21,5 m²\"}\n"
      "SYMBOL {\"x\":300,\"y\":200,\"label\":\"Radiateur\",\"rotation\":90,\"scaleX\":1.5}");
  // The four corners of a 4.2 by 3.15 rectangle in order round it, the first not repeated at the
  // end.
  put("fuzz_laser_plan", "piece.json", MetreRepository::encodeVertices({{0, 0}, {4.2, 0}, {4.2, 3.15}, {0, 3.15}}).toUtf8());
  return 0;
}
