#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/missions/exports/liciel_export_service.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/word_context.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The columns of each item of a Liciel table.
QList<QMap<QString, QString>> licielItems(const QString& document) {
  static const QRegularExpression itemRe("<(LiItem_\\w+)>(.*?)</\\1>", QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression colRe("<(LiColonne_\\w+)>(.*?)</\\1>", QRegularExpression::DotMatchesEverythingOption);
  QList<QMap<QString, QString>> out;
  for (auto it = itemRe.globalMatch(document); it.hasNext();) {
    QMap<QString, QString> item;
    const QString text = it.next().captured(2);
    for (auto c = colRe.globalMatch(text); c.hasNext();) {
      const auto m = c.next();
      item.insert(m.captured(1), m.captured(2));
    }
    out << item;
  }
  return out;
}

QString xmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

class GazElecOutputsTest : public ::testing::Test {
 protected:
  GazElecOutputsTest() {
    dossier.fillGaz();
    dossier.fillElec();
  }

  QString gazPdf() {
    return builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), dossier.liveRows("gaz_appareils"),
                                ReportDossier::records(), QString(), dossier.row("diag_gaz"), ReportDossier::gazGrid());
  }
  QString elecPdf() {
    return builders.buildElecPdf(ReportDossier::records(), QString(), dossier.row("diag_electricite"),
                                 ReportDossier::elecGrid());
  }
  Json gazWord() {
    WordContextInputs in;
    in.grid = ReportDossier::gazGrid();
    in.appareilDefs = ReportDossier::gazAppareilDefinitions();
    for (const Json& a : dossier.liveRows("gaz_appareils")) in.appareils.push_back(a);
    return buildWordContext({}, {}, {}, dossier.row("diag_gaz"), "gaz", Json{{"reference", "R-1"}}, in);
  }
  Json elecWord() {
    WordContextInputs in;
    in.grid = ReportDossier::elecGrid();
    return buildWordContext({}, {}, {}, dossier.row("diag_electricite"), "electricite", Json{{"reference", "R-1"}},
                            in);
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

// An answer given under an earlier list's code is printed as an anomaly in every output:
// in today's control's wording where the earlier code has today's meaning, else in the
// neutral form naming the control, never as the control's own (positive) title.
TEST_F(GazElecOutputsTest, EarlierCodesAreWordedAsAnomaliesInEveryOutput) {
  struct Case {
    bool gaz;
    const char* code;
    const char* statut;
    const char* wording;
  } cases[] = {
      {true, "C.3.1", "N",
       "Anomalie relevée sur le point de contrôle : Installation étanche au contrôle à l'eau savonneuse ou au "
       "détecteur"},
      {true, "7a", "O", "Une partie de l'installation présente un défaut d'étanchéité important."},
      {true, "9", "N", "Absence d'organe de coupure d'appareil (robinet de commande d'appareil)."},
      {true, "8c", "N",
       "Au moins un robinet ou une extrémité de tuyauterie en attente n'est pas obturé(e)."},
      {true, "Z.9", "N", "Anomalie relevée sur le point de contrôle : Z.9"},
      {false, "B1.1.a", "N",
       "Anomalie relevée sur le point de contrôle : Présence d'un appareil général de commande et de protection"},
      {false, "B2.3.1 c", "N",
       "Au moins un dispositif différentiel ne fonctionne pas par action sur son bouton test."},
  };
  const LicielExportService liciel = LicielExportService::load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const QString wording = QString::fromUtf8(c.wording);
    const Json points = Json::array({{{"code", c.code}, {"domaine", "X"}, {"statut", c.statut},
                                      {"pieces", Json::array({"Cuisine"})}, {"photos", Json::array()},
                                      {"observations", "relevé"}}});
    const char* table = c.gaz ? "diag_gaz" : "diag_electricite";
    dossier.db().execute(QStringLiteral("UPDATE %1 SET points_controle = ?, grille = NULL").arg(table),
                         {json::dump(points)});

    const QString pdf = c.gaz ? gazPdf() : elecPdf();
    EXPECT_TRUE(pdf.contains(ReportBuilders::esc(wording))) << "PDF";

    const Json word = c.gaz ? gazWord() : elecWord();
    QStringList libelles;
    for (const Json& item : word.at("_loops").at(c.gaz ? "gaz.anomalies" : "elec.anomalies"))
      if (json::text(item, "code").startsWith(c.code)) libelles << json::text(item, "libelle_anomalie");
    EXPECT_EQ(libelles, QStringList{wording}) << "Word";

    const LicielDossierData data = LicielExportService::readDossier(dossier.db());
    QStringList rows;
    for (const auto& item : licielItems(c.gaz ? liciel.buildGazDetailXml(data) : liciel.buildElecDetailXml(data)))
      if (item.value("LiColonne_Non") == "1" && item.value("LiColonne_Points_a_verifier").startsWith(c.code))
        rows << item.value(c.gaz ? "LiColonne_Remarques" : "LiColonne_Libelle_Anomalie_Manuel");
    EXPECT_EQ(rows, QStringList{xmlEscaped(wording)}) << "Liciel";
  }
}

}  // namespace
