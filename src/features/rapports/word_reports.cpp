/*
 * Turns one diagnostic of a mission into a filled .docx report in three stages: read the
 * databases, fill the template, then write and record the file. buildWordReportSource() gathers
 * the rows and assets for a diagnostic key, and prepareWordReport() wraps the result into a
 * self-contained PreparedWordReport. fillWordReport() works on that struct alone, with no database
 * or scope, so it can run on a worker thread. The synchronous and asynchronous entry points share
 * these stages and differ only in where the filling runs. Failures travel between stages as values
 * in a std::variant, and the caller receives them as a WordOutcome.
 */
#include "features/rapports/word_reports.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <variant>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "data/db/drift_db.h"
#include "features/amiante/amiante_releve.h"
#include "features/rapports/docx_template_engine.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_file_naming.h"
#include "features/rapports/templates/template_storage.h"
#include "features/rapports/word_context.h"
#include "features/shared/documents_dir_provider.h"
#include "features/termites/termites_providers.h"
#include "shared/clock.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"

namespace {

// An empty list gives an empty JSON array, not null, because the result starts out as an array.
Json arrayOf(const QList<Json>& rows) {
  Json out = Json::array();
  for (const Json& r : rows) out.push_back(r);
  return out;
}

}  // namespace

// Zones and samples are both selected by the survey row's id, so the lists of another survey in
// the same dossier stay out.
AmianteWordLists amianteWordLists(const Json& diagAmiante, SqliteDb& dossier) {
  const QString id = json::text(diagAmiante, "id");
  // Every zone and sample the survey recorded, as the PDF report prints them, so that
  // both documents count and conclude alike; each zone says its list.
  AmianteWordLists out;
  const QList<Json> zones = dossierRows(dossier, "zpso_amiante", "diag_id", id);
  const QList<Json> samples = dossierRows(dossier, "prelevement_amiante", "diag_id", id);
  const AmianteReleve releve = amianteReleve(zones, samples);
  // The survey model's zones are matched to the rows by position: releve.zones[i] must describe
  // zones[i]. A change in amianteReleve() that sorts or drops zones would give rows the wrong
  // list.
  for (qsizetype i = 0; i < zones.size(); ++i) {
    // Works on a copy, so the added "liste" key exists only in the report data and the row read
    // from the dossier stays as it was.
    Json zone = zones[i];
    zone["liste"] = json::str(releve.zones[i].liste);
    out.zpsos.push_back(zone);
  }
  for (const Json& sample : samples) out.prelevements.push_back(sample);
  return out;
}

// Each branch fills three things together: the survey row in data, the extra lists in inputs, and
// the template type with its label base. The type string handed to buildWordContext() is not
// always the key: "plomb" becomes "crep". electriciteArrete counts only for "electricite" and is
// ignored for the other keys.
std::optional<WordReportSource> buildWordReportSource(const QString& key, bool electriciteArrete,
                                                      const ReportInputs& in) {
  const ReportRecords& r = in.records;
  WordContextInputs inputs;
  Json data = Json::object();
  QString type;
  // The gaz type here is only a starting value: each branch that reaches the final return sets its
  // own.
  WordReportSource source{Json(), TemplateType::gaz, QString()};
  if (key == QLatin1String("electricite")) {
    data = firstSurveyRow(in, "diag_electricite", "Le diagnostic n'a pas encore été saisi.");
    inputs.grid = reportAssetList("assets/data/electricite/gridData.json", "NFC16600_GRID");
    type = "electricite";
    source.type = electriciteArrete ? TemplateType::electriciteArrete : TemplateType::electriciteNorme;
    source.labelBase = electriciteArrete ? "Rapport_Electricite_Arrete" : "Rapport_Electricite_Norme";
  } else if (key == QLatin1String("gaz")) {
    data = firstSurveyRow(in, "diag_gaz", "Le diagnostic n'a pas encore été saisi.");
    inputs.appareils = Json::array();
    for (const Json& a : gazAppareilsLocalises(*in.dossier)) inputs.appareils.push_back(a);
    inputs.appareilDefs = reportAssetList("assets/data/gaz/appareilsData.json", "APPAREILS_GAZ_DEFINITIONS");
    inputs.grid = reportAssetList("assets/data/gaz/gridData.json", "NFP45500_GRID");
    type = "gaz";
    source.type = TemplateType::gaz;
    source.labelBase = "Rapport_Gaz";
  } else if (key == QLatin1String("mesurage")) {
    // Measuring reads no survey row, so data stays an empty object and the measured rooms decide
    // whether there is anything to report. With no room, MissingReportData is thrown, as for a
    // missing survey elsewhere.
    const QList<Json> pieces = dossierRows(*in.dossier, "pieces_mesures");
    if (pieces.isEmpty()) throw MissingReportData(QStringLiteral("Aucune pièce mesurée."));
    inputs.pieces = arrayOf(pieces);
    type = "mesurage";
    source.type = TemplateType::mesurage;
    source.labelBase = "Rapport_Mesurage";
  } else if (key == QLatin1String("amiante")) {
    data = firstSurveyRow(in, "diag_amiante", "Le diagnostic Amiante n'a pas encore été saisi.");
    AmianteWordLists lists = amianteWordLists(data, *in.dossier);
    inputs.zpsos = std::move(lists.zpsos);
    inputs.prelevements = std::move(lists.prelevements);
    type = "amiante";
    source.type = TemplateType::amiante;
    source.labelBase = "Rapport_Amiante";
  } else if (key == QLatin1String("plomb")) {
    data = firstSurveyRow(in, "diag_crep", "Le diagnostic Plomb n'a pas encore été saisi.");
    const Json stored = data.value("uds_json", Json());
    // A uds_json that is absent or not a string is read as "[]", which gives a report with no
    // units. A string that does not parse to an array, such as one holding {"a":1}, stops the
    // report with an error rather than printing an empty list.
    const Json uds = json::tryParse(stored.is_string() ? json::qstr(stored.get<std::string>()) : QStringLiteral("[]"));
    if (!uds.is_array()) throw std::runtime_error("liste des unités de diagnostic illisible");
    inputs.uds = uds;
    inputs.piecesDuBien = piecesDuBien(*in.dossier);
    type = "crep";
    source.type = TemplateType::plomb;
    source.labelBase = "Rapport_CREP";
  } else if (key == QLatin1String("dpe")) {
    data = firstSurveyRow(in, "diag_dpe", "Le diagnostic DPE n'a pas encore été saisi.");
    inputs.composants = Json::object();
    // Each name serves twice: "murs" reads the table dpe_murs and becomes the key "murs" in
    // composants. A table without rows still gets its key, with an empty array.
    for (const char* name : {"murs", "plafonds", "planchers", "baies", "portes", "chauffages", "ecs", "ventilations"})
      inputs.composants[name] = arrayOf(dossierRows(*in.dossier, QStringLiteral("dpe_") + QString::fromLatin1(name)));
    type = "dpe";
    source.type = TemplateType::dpe;
    source.labelBase = "Rapport_DPE";
  } else if (key == QLatin1String("termites")) {
    data = firstSurveyRow(in, "diag_termites", "Le diagnostic Termites n'a pas encore été saisi.");
    inputs.constats = arrayOf(termitesConstats(*in.dossier));
    inputs.partiesNonVisitees = arrayOf(dossierRows(*in.dossier, "termites_parties_non_visitees"));
    inputs.elementsNonExamines = arrayOf(dossierRows(*in.dossier, "termites_elements_non_examines"));
    inputs.piecesDuBien = piecesDuBien(*in.dossier);
    inputs.piecesVisitees = piecesAvecConstatTermites(*in.dossier);
    inputs.photosBaseDir = in.documentsDir;
    type = "termites";
    source.type = TemplateType::termites;
    source.labelBase = "Rapport_Termites";
  } else {
    // An unknown key is told apart from missing data: it returns nothing, while a missing survey
    // throws, so the caller can give each its own message.
    return std::nullopt;
  }
  // The profile's pictures stored as files reach the document as their data.
  source.context = buildWordContext(r.bien, r.client, ReportBuilders(in.documentsDir).withProfileImages(r.profile),
                                    data, type, r.mission, inputs);
  return source;
}

// Works on the suffix that prepareWordReport() adds: "Rapport_DPE" is recorded as "Rapport_DPE
// (Word)", and its PDF becomes "Rapport_DPE (PDF)". A label without "(Word)" comes back unchanged.
QString pdfLabelOf(const QString& wordLabel) {
  return QString(wordLabel).replace(QStringLiteral("(Word)"), QStringLiteral("(PDF)"));
}

// Only the ending is tested, space included, so this must stay in step with the suffix
// pdfLabelOf() produces.
bool isConvertedWordLabel(const QString& label) { return label.endsWith(QLatin1String(" (PDF)")); }

namespace {

// A Word report whose data are read, ready to be filled and written.
struct PreparedWordReport {
  // Held as bytes together with the context, so that filling needs neither the template folder nor
  // a database.
  QByteArray templateBytes;
  Json context;
  QString missionId;
  QString bienId;
  QString label;
  // Full path of the .docx to write, fixed during preparation, so its time stamp is that of the
  // request and not of the end of the filling.
  QString file;
};

// Prefix for unexpected errors. The expected refusals (no profile, no survey, no template for the
// key) are shown without it.
const QString kWordFailure = QStringLiteral("Génération Word impossible : ");

// Reads what the report needs (on the window thread: the databases are read there); a
// failure's outcome when it cannot be written.
std::variant<PreparedWordReport, WordOutcome> prepareWordReport(ProviderScope& scope, const QString& missionId,
                                                                const QString& key, bool electriciteArrete) {
  try {
    const auto main = scope.read(driftDbProvider);
    const std::optional<ReportRecords> records = buildReportContext(*main, missionId);
    // Without records there is no profile to sign the report with, so this stops before the
    // dossier is opened.
    if (!records) return WordOutcome{false, QStringLiteral("Configurez d'abord le profil diagnostiqueur."), std::nullopt};
    const auto dossier = scope.read(dossierDbProvider, missionId);
    const QString documentsDir = *scope.read(documentsDirProvider);
    const ReportInputs in{missionId, *records, &dossier->db(), main.get(), documentsDir};
    std::optional<WordReportSource> source;
    // This inner try gives MissingReportData its plain message. Further out, the general handler
    // would catch it too and put the failure prefix in front. Other errors from the build do go
    // there, such as an unreadable list of units.
    try {
      source = buildWordReportSource(key, electriciteArrete, in);
    } catch (const MissingReportData& e) {
      return WordOutcome{false, userErrorText(e), std::nullopt};
    }
    if (!source)
      return WordOutcome{false, QStringLiteral("Génération Word indisponible pour ce diagnostic."), std::nullopt};
    const TemplateStorage templates(documentsDir);
    // Runs before readBytes() below, so that the defaults are installed by the time the template
    // is read.
    templates.installDefaults();
    // Captures dossier by reference, which holds because the reader is used only for the naming
    // call that follows, within this scope.
    const DossierTableReader rows = [&dossier](const QString& table) { return dossierRows(dossier->db(), table); };
    const QString name = namedBaseFor(key, records->mission, records->client, records->bien, rows) + '_' +
                         timestamps::fileStampFullNow() + QStringLiteral(".docx");
    // Only the context is moved out of source; its type and label base are still read in the same
    // initializer.
    return PreparedWordReport{templates.readBytes(source->type),
                              std::move(source->context),
                              missionId,
                              json::text(records->bien, "id"),
                              source->labelBase + QStringLiteral(" (Word)"),
                              reportsFolder(dossier->dir()) + '/' + name};
  } catch (const std::exception&) {
    return WordOutcome{false, kWordFailure + errorText(std::current_exception()), std::nullopt};
  }
}

// The filled package, or the cause of the failure: safe on any thread.
std::variant<QByteArray, QString> fillWordReport(const PreparedWordReport& report) {
  // Turning the exception into text here lets the failure cross from the worker thread as an
  // ordinary result, so QFuture has no exception to rethrow.
  try {
    return processDocxTemplate(report.templateBytes, report.context);
  } catch (const std::exception&) {
    return kWordFailure + errorText(std::current_exception());
  }
}

// Touches the database through scope, so it belongs on the window thread. A filling that failed
// returns its message before anything is written or recorded.
WordOutcome storeWordReport(ProviderScope& scope, const PreparedWordReport& report,
                            const std::variant<QByteArray, QString>& filled) {
  if (const auto* failure = std::get_if<QString>(&filled)) return {false, *failure, std::nullopt};
  try {
    DocumentsGeneresRepository repo(scope.read(driftDbProvider)->db());
    const GeneratedDocument doc = storeGeneratedDocument(
        repo, {report.missionId, report.bienId, "rapport_word", report.label, "docx"}, report.file,
        std::get<QByteArray>(filled));
    return {true, QString(), doc.fileUri};
  } catch (const std::exception&) {
    return {false, kWordFailure + errorText(std::current_exception()), std::nullopt};
  }
}

}  // namespace

// Runs the three stages on the calling thread and returns once the file is stored or has failed.
WordOutcome generateWordReport(ProviderScope& scope, const QString& missionId, const QString& key,
                               bool electriciteArrete) {
  auto prepared = prepareWordReport(scope, missionId, key, electriciteArrete);
  if (auto* outcome = std::get_if<WordOutcome>(&prepared)) return *outcome;
  const auto& report = std::get<PreparedWordReport>(prepared);
  return storeWordReport(scope, report, fillWordReport(report));
}

void generateWordReportAsync(ProviderScope& scope, const QString& missionId, const QString& key,
                             bool electriciteArrete, QObject* context, std::function<void(WordOutcome)> done) {
  auto prepared = prepareWordReport(scope, missionId, key, electriciteArrete);
  // done is called here before the function returns, so a caller must be ready for its callback to
  // run during the call itself.
  if (auto* outcome = std::get_if<WordOutcome>(&prepared)) return done(*outcome);
  // The worker and the finished handler share this one immutable report. The worker's own
  // reference keeps it alive even when context is destroyed during the filling.
  auto report = std::make_shared<const PreparedWordReport>(std::move(std::get<PreparedWordReport>(prepared)));
  // The watcher goes with the context: a report finished after it is dropped unwritten.
  using Filled = std::variant<QByteArray, QString>;
  auto* filling = new QFutureWatcher<Filled>(context);
  // Connected before setFuture(), so that a very quick filling cannot finish unnoticed. context is
  // the receiver, hence the handler runs in its thread. scope is captured by reference and must
  // live as long as the handler can still run.
  QObject::connect(filling, &QFutureWatcher<Filled>::finished, context, [filling, report, &scope, done] {
    // Deletion waits for the event loop, so result() on the next line can still read from the
    // watcher.
    filling->deleteLater();
    done(storeWordReport(scope, *report, filling->result()));
  });
  filling->setFuture(QtConcurrent::run(backgroundPool(), [report] { return fillWordReport(*report); }));
}
