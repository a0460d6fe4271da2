#pragma once

#include <QDir>
#include <QFile>

#include <memory>

#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "shared/clock.h"
#include "support/dossier_screen_fixture.h"
#include "support/report_dossier.h"

// The mission "m1" of the report dossier with its client, property and profile in the
// main database, its surveys in dossier(), the converters faked by the test and the
// shares recorded.
struct ReportsFixture : DossierScreenFixture {
  // A signature picture of 60 × 20 pixels, as the profile stores it.
  static constexpr const char* kSignature =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADwAAAAUCAIAAABeYcl+AAAAN0lEQVR4nO3QQQ0AMAyAwPo3vXnog4aEU0CYMXpCRVOKpjijla6vrZRNKVoygemvuiyTYJwuAAAAABJRU5ErkJggg==";

  ReportsFixture() {
    mainDb().execute(
        "INSERT INTO clients (id, updated_at, civilite, nom, prenom, emails, code_postal, ville) "
        "VALUES ('c1', ?, 'M.', 'Martin', 'Jean', ?, '69002', 'Lyon')",
        {kStamp, R"([{"type":"travail","valeur":"jean.martin@example.org","principal":true}])"});
    mainDb().execute(
        "INSERT INTO biens (id, updated_at, client_id, type_bien, adresse_numero, adresse_rue, code_postal, ville) "
        "VALUES ('b1', ?, 'c1', 'Appartement', '8', 'quai Saint-Vincent', '69001', 'Lyon')",
        {kStamp});
    mainDb().execute(
        "INSERT INTO diagnostiqueur (id, updated_at, nom, prenom, email, telephone_mobile, raison_sociale, siret, "
        "signature_uri) VALUES ('d1', ?, 'Durand', 'Marie', 'marie@diag.fr', '0612345678', 'Diag Conseil', "
        "'12345678900011', ?)",
        {kStamp, QString(kSignature)});
    mainDb().execute(
        "UPDATE missions SET client_id = 'c1', reference = '2026-0042', "
        "biens = '[{\"bien_id\":\"b1\",\"diagnostics\":[\"Gaz\"]}]', dossier_path = ? WHERE id = 'm1'",
        {QString(ReportDossier::kDir)});
    sharer = std::make_shared<FakeFileSharer>();
    Platform::setFileSharer(sharer);
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 5, 9, 123)));
  }
  ~ReportsFixture() { Clock::setNow({}); }

  ReportDossier dossier() { return ReportDossier(scope.read(dossierDbProvider, QString("m1")), main.docs.root()); }
  QString reportsDir() { return dossierDir() + "/rapports"; }
  QStringList reportFiles() { return QDir(reportsDir()).entryList(QDir::Files); }
  std::vector<SqlRow> records() {
    return mainDb().select("SELECT * FROM documents_generes ORDER BY created_at, rowid");
  }
  // A file of that many bytes (inside Documents unless the path says otherwise).
  static void writeFile(const QString& path, int bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(bytes, 'x'));
  }

  std::shared_ptr<FakeFileSharer> sharer;
};
