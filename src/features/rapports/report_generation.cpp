#include "features/rapports/report_generation.h"

#include "features/mesurage/mesurage_repository.h"

#include <QDir>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "features/croquis/annotation.h"
#include "features/croquis/croquis_repository.h"
#include "features/croquis/croquis_svg.h"
#include "features/dpeic/dpeic_pdf_report.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_survey.h"
#include "features/hap/hap_releve.h"
#include "features/plomb/crep_releve.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/report_attachments.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_file_naming.h"
#include "features/shared/documents_dir_provider.h"
#include "features/shared/survey_conclusion.h"
#include "features/termites/termites_providers.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "shared/text_format.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"

namespace {

const QString kIncomplete = QStringLiteral("Données de mission incomplètes — configurez le profil diagnostiqueur.");
const QString kNoPrinter = QStringLiteral(
    "Génération PDF indisponible sur cet ordinateur. Installez LibreOffice/Chrome, ou générez le rapport Word "
    "puis convertissez-le.");

// The message of a report card whose PDF could not be printed, naming why.
QString printFailure(const PdfOutcome& printed) {
  if (printed.noConverter) return kNoPrinter;
  return QStringLiteral("Génération impossible : ") + pdfFailureCause(printed) +
         QStringLiteral(". Touchez la carte pour réessayer.");
}

QString mesurageLabel(const QString& variant) {
  if (variant == QLatin1String("boutin")) return QStringLiteral("Attestation Loi Boutin");
  if (variant == QLatin1String("habitable")) return QStringLiteral("Attestation Surface Habitable");
  return QStringLiteral("Attestation Loi Carrez");
}

}  // namespace

Json reportAssetList(const char* asset, const char* key) {
  const Json root = AssetBundle::json(QString::fromLatin1(asset));
  return root.is_object() && root.contains(key) && root.at(key).is_array() ? root.at(key) : Json::array();
}

Json firstSurveyRow(const ReportInputs& in, const char* table, const char* missing) {
  const QList<Json> rows = dossierRows(*in.dossier, QString::fromLatin1(table));
  if (rows.isEmpty()) throw MissingReportData(QString::fromUtf8(missing));
  return rows.first();
}

QString croquisHtmlFor(DriftDb& main, const QString& missionId, const QString& layer) {
  CroquisRepository repo(main);
  const std::vector<SqlRow> croquis = repo.list(missionId);
  QHash<QString, QList<Annotation>> annotations;
  QHash<QString, QStringList> unreadable;
  for (const SqlRow& c : croquis) {
    const QString id = c.value("id").toString();
    // An element that cannot be read is left out and named: the rest of the report stands.
    ReadAnnotations read = readAnnotations(repo.annotations(id));
    annotations[id] = std::move(read.elements);
    if (!read.causes.isEmpty()) unreadable[id] = read.causes;
  }
  return renderAllCroquisHtml(croquis, annotations, layer, unreadable);
}

std::optional<ReportSource> buildReportSource(const QString& key, const QString& variant, const ReportInputs& in) {
  const ReportBuilders builders(in.documentsDir);
  ReportRecords r = in.records;
  r.profile = builders.withProfileImages(r.profile);
  const auto croquis = [&](const char* layer) {
    return in.main ? croquisHtmlFor(*in.main, in.missionId, QString::fromLatin1(layer)) : QString();
  };
  if (key == QLatin1String("electricite")) {
    const Json row = firstSurveyRow(in, "diag_electricite", "Le diagnostic Électricité n'a pas encore été saisi.");
    return ReportSource{builders.buildElecPdf(r, croquis("ELEC"), row,
                                              reportAssetList("assets/data/electricite/gridData.json", "NFC16600_GRID")),
                        QStringLiteral("Rapport Électricité")};
  }
  if (key == QLatin1String("gaz")) {
    const Json row = firstSurveyRow(in, "diag_gaz", "Le diagnostic Gaz n'a pas encore été saisi.");
    return ReportSource{
        builders.buildGazPdf(reportAssetList("assets/data/gaz/appareilsData.json", "APPAREILS_GAZ_DEFINITIONS"),
                             gazAppareilsLocalises(*in.dossier), r, croquis("GAZ"), row,
                             reportAssetList("assets/data/gaz/gridData.json", "NFP45500_GRID")),
        QStringLiteral("Rapport Gaz")};
  }
  if (key == QLatin1String("amiante")) {
    const Json row = firstSurveyRow(in, "diag_amiante", "Le diagnostic Amiante n'a pas encore été saisi.");
    const QString id = json::text(row, "id");
    return ReportSource{builders.buildAmiantePdf(row, r, croquis("AMIANTE"),
                                                 dossierRows(*in.dossier, "prelevement_amiante", "diag_id", id),
                                                 dossierRows(*in.dossier, "zpso_amiante", "diag_id", id)),
                        QStringLiteral("Rapport Amiante ") + json::text(row, "type_mission")};
  }
  if (key == QLatin1String("plomb")) {
    const Json row = firstSurveyRow(in, "diag_crep", "Le diagnostic Plomb n'a pas encore été saisi.");
    return ReportSource{builders.buildCrepPdf(r, row, croquis("PLOMB"), piecesDuBien(*in.dossier)),
                        QStringLiteral("Rapport CREP")};
  }
  if (key == QLatin1String("dpe")) {
    const Json row = firstSurveyRow(in, "diag_dpe", "Le diagnostic DPE n'a pas encore été saisi.");
    QMap<QString, QList<Json>> tables;
    for (const char* t : {"dpe_murs", "dpe_plafonds", "dpe_planchers", "dpe_baies", "dpe_portes", "dpe_chauffages",
                          "dpe_ecs", "dpe_ventilations", "dpe_climatisations"})
      tables.insert(QString::fromLatin1(t), dossierRows(*in.dossier, QString::fromLatin1(t)));
    return ReportSource{builders.buildDpePdf(r, tables, row), QStringLiteral("Rapport DPE")};
  }
  if (key == QLatin1String("hap")) {
    const Json row = firstSurveyRow(in, "diag_hap", "Le repérage HAP n'a pas encore été saisi.");
    return ReportSource{builders.buildHapPdf(r, row), QStringLiteral("Rapport HAP")};
  }
  if (key == QLatin1String("mesurage")) {
    const QList<Json> pieces = dossierRows(*in.dossier, "pieces_mesures");
    if (pieces.isEmpty()) throw MissingReportData(QStringLiteral("Aucune pièce mesurée."));
    const QString v = variant.isEmpty() ? QStringLiteral("carrez") : variant;
    return ReportSource{builders.buildMesuragePdf(r, pieces, v), mesurageLabel(v)};
  }
  return std::nullopt;
}

QStringList reportWarnings(const QString& key, const ReportInputs& in) {
  QStringList out;
  const auto firstRow = [&](const char* table) -> std::optional<Json> {
    const QList<Json> rows = dossierRows(*in.dossier, QString::fromLatin1(table));
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
  };
  std::optional<bool> empty;
  // A survey begun but not finished reads as finished unless the operator is told first.
  const auto sansReponse = [&](int count) {
    if (count > 0)
      out << QStringLiteral("%1 point(s) de contrôle sans réponse : le rapport les listera « Sans réponse » et ne "
                            "conclura pas pour eux.")
                 .arg(count);
  };
  if (key == QLatin1String("electricite")) {
    if (const auto row = firstRow("diag_electricite")) {
      const Json grid = reportAssetList("assets/data/electricite/gridData.json", "NFC16600_GRID");
      QStringList nonConfirmes;
      const ElecReleve releve = elecReleve(
          elecPointsLus(ReportBuilders::jsonList(row->value("points_controle", Json())), json::text(*row, "grille"),
                        grid, &nonConfirmes),
          grid);
      empty = !releve.realise();
      if (releve.realise()) sansReponse(releve.sansReponse);
      if (!nonConfirmes.isEmpty())
        out << QStringLiteral("Réponse(s) « O » jamais confirmée(s) point par point (mesures compensatoires, "
                              "informations complémentaires) : %1. Le « Tout Conforme » d'une version antérieure "
                              "les donnait sans contrôle : le rapport ne les compte pas (une mesure est « Sans objet » "
                              "quand les points qu'elle compense sont sans anomalie, sinon sans réponse). "
                              "Confirmez sur le point celles qui ont été contrôlées.")
                   .arg(nonConfirmes.join(QStringLiteral(", ")));
      QStringList paires;
      for (const auto& [a, b] : releve.informationsContradictoires) paires << a + QStringLiteral(" et ") + b;
      if (!paires.isEmpty())
        out << QStringLiteral("Informations complémentaires contradictoires, toutes deux « Oui » : %1. Le rapport les "
                              "imprimera telles quelles : corrigez-les avant d'imprimer.")
                   .arg(paires.join(QStringLiteral(" ; ")));
    }
  } else if (key == QLatin1String("gaz")) {
    if (const auto row = firstRow("diag_gaz")) {
      const GazReleve releve =
          gazReleve(gazPointsLus(ReportBuilders::jsonList(row->value("points_controle", Json())),
                                 json::text(*row, "grille")),
                    dossierRows(*in.dossier, "gaz_appareils"),
                    reportAssetList("assets/data/gaz/gridData.json", "NFP45500_GRID"),
                    reportAssetList("assets/data/gaz/appareilsData.json", "APPAREILS_GAZ_DEFINITIONS"),
                    isGazGpl(json::text(*row, "type_gaz")));
      empty = !releve.realise;
      if (releve.realise) sansReponse(releve.sansReponse);
    }
  } else if (key == QLatin1String("amiante")) {
    if (const auto row = firstRow("diag_amiante"))
      empty = dossierRows(*in.dossier, "zpso_amiante", "diag_id", json::text(*row, "id")).isEmpty();
  } else if (key == QLatin1String("plomb")) {
    if (const auto row = firstRow("diag_crep")) {
      const CrepReleve releve = crepReleve(*row, piecesDuBien(*in.dossier));
      empty = releve.conclusion == CrepReleve::Conclusion::nonRealise;
      // The rooms of the property without any unit nor a recorded reason, named as the
      // report will list them: they may be an oversight.
      QStringList names;
      for (const survey_conclusion::LocalNonVisite& l : releve.sansMotif()) names << l.piece;
      if (!names.isEmpty())
        out << QStringLiteral("%1 local(aux) du bien sans unité de diagnostic ni motif : %2. Le rapport les listera "
                              "non visités et ne conclura pas pour eux.")
                   .arg(names.size())
                   .arg(names.join(QStringLiteral(", ")));
    }
  } else if (key == QLatin1String("termites")) {
    if (firstRow("diag_termites")) {
      const TermitesReleve releve = termitesReleveOf(*in.dossier);
      const survey_conclusion::ConclusionTermites& conclusion = releve.conclusion;
      empty = conclusion.constats == 0;
      // The parts recorded with their reason were left knowingly; a room without any finding may be an oversight.
      const int sansMotif = releve.sansMotif();
      if (conclusion.constats > 0 && sansMotif > 0)
        out << QStringLiteral("%1 pièce(s) du bien sans aucun constat : le rapport les listera non visitées, motif non "
                              "renseigné, et ne conclura pas pour elles.")
                   .arg(sansMotif);
      if (conclusion.sansResultat > 0 && conclusion.constats > 0)
        out << QStringLiteral("%1 élément(s) examiné(s) sans résultat (« À examiner ») : le rapport le dira et ne "
                              "conclura pas à l'absence d'indice.")
                   .arg(conclusion.sansResultat);
    }
  } else if (key == QLatin1String("mesurage")) {
    int unmeasured = 0;
    for (const Json& room : dossierRows(*in.dossier, "pieces_mesures"))
      unmeasured += MesurageRepository::etatPiece(room) == MesurageRepository::EtatPiece::aMesurer ? 1 : 0;
    if (unmeasured > 0)
      out << QStringLiteral("%1 pièce(s) non mesurée(s) : l'attestation les listera « non mesurée » et son total "
                            "sera marqué incomplet.")
                 .arg(unmeasured);
  } else if (key == QLatin1String("hap")) {
    if (const auto row = firstRow("diag_hap")) {
      const HapReleve releve = hapReleve(row->value("carottes_json", Json()), hapDates(*row, in.records.mission));
      empty = releve.carottes.isEmpty();
      if (!releve.dateAConfirmer.isEmpty())
        out << QStringLiteral("La date de visite %1 a été enregistrée par une version antérieure, peut-être à la "
                              "première ouverture de l'écran : le rapport n'imprimera pas de date de visite tant "
                              "qu'elle n'est pas confirmée sur l'écran du repérage HAP.")
                   .arg(text_format::frenchDate(releve.dateAConfirmer));
    }
  }
  if (empty && *empty)
    out << QStringLiteral("Le relevé est vide : rien n'a été mesuré ni contrôlé, le rapport conclura que le "
                          "diagnostic n'a pas été réalisé.");
  if (!hasCertificationFor(in.records.profile, key))
    out << QStringLiteral("Le profil diagnostiqueur ne contient aucune certification pour ce domaine : le rapport "
                          "portera « %1 ».")
               .arg(QString::fromUtf8(kAucuneCertification));
  if (const std::optional<QString> unsigned_ = missingSignatureWarning(in.records.profile, in.documentsDir))
    out << *unsigned_;
  const QStringList unattachable = unattachablePdfs(profileAttachmentPaths(in.records.profile, key));
  if (!unattachable.isEmpty())
    out << QStringLiteral("Certificat ou attestation d'assurance du profil qui ne pourra pas être joint au rapport : "
                          "%1. Le rapport sera imprimé sans.")
               .arg(unattachable.join(QStringLiteral(", ")));
  return out;
}

std::optional<QString> missingSignatureWarning(const Json& profile, const QString& documentsDir) {
  const Json pictures = ReportBuilders(documentsDir).withProfileImages(profile);
  if (json::text(pictures, "signature_uri").startsWith(QLatin1String("data:image/"))) return std::nullopt;
  return QString::fromUtf8(kMissingSignature);
}

QStringList profileAttachmentPaths(const Json& profile, const QString& key) {
  Json certifications = Json::array();
  for (const Json& c : certificationsFor(profile, key)) certifications.push_back(c);
  return diagAttachmentPaths(profileInsurance(profile), certifications);
}

QByteArray withProfileAttachments(const QByteArray& pdf, const Json& profile, const QString& key,
                                  QStringList* skipped) {
  const QStringList paths = profileAttachmentPaths(profile, key);
  return appendPdfAttachments(withOwnPagesCounted(pdf), paths, skipped);
}

QString skippedAttachmentsNote(const QStringList& skipped) {
  if (skipped.isEmpty()) return {};
  return QStringLiteral(" Non joint(s) au rapport : ") +
         skipped.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString reportsFolder(const QString& dossierDir) {
  const QString folder = dossierDir + QStringLiteral("/rapports");
  if (!QDir().mkpath(folder)) throw failure(QStringLiteral("dossier des rapports impossible à créer : ") + folder);
  return folder;
}

QString generatedMessage(const QString& label, qint64 bytes) {
  return label + QStringLiteral(" généré (") + QString::number(bytes / 1024) + QStringLiteral(" Ko).");
}

ReportGenerator::ReportGenerator(ProviderScope& scope, QString missionId, QObject* parent)
    : QObject(parent), scope_(scope), missionId_(std::move(missionId)) {}

void ReportGenerator::generate(const QString& key, const QString& variant, Done done) {
  const auto fail = [&done] { done({QStringLiteral("Génération impossible : ") + errorText(std::current_exception())}); };
  std::optional<ReportRecords> records;
  try {
    records = buildReportContext(*scope_.read(driftDbProvider), missionId_);
  } catch (const std::exception&) {
    return fail();
  }
  if (!records) return done({kIncomplete});
  std::optional<ReportSource> source;
  // Its photos are named while it is built, and decoded and scaled to print size after,
  // on a thread of their own: the window goes on meanwhile.
  const auto photos = std::make_shared<DeferredReportPhotos>();
  try {
    const auto dossier = scope_.read(dossierDbProvider, missionId_);
    ReportInputs in{missionId_, *records, &dossier->db(), scope_.read(driftDbProvider).get(),
                    *scope_.read(documentsDirProvider)};
    const DeferredReportPhotos::Collecting collecting(*photos);
    source = buildReportSource(key, variant, in);
  } catch (const MissingReportData& e) {
    return done({userErrorText(e)});
  } catch (const std::exception&) {
    return fail();
  }
  if (!source) return done({});
  const QString tmp = *scope_.read(documentsDirProvider) + QStringLiteral("/.pdf_tmp");
  const auto print = [this, key, variant, records = *records, label = source->label, done, tmp](const QString& html) {
    htmlToPdfWithCause(
        html, this,
        [this, key, variant, records, label, done](PdfOutcome printed) {
          if (!printed.pdf || printed.pdf->isEmpty()) return done({printFailure(printed)});
          try {
            finish(*printed.pdf, key, variant, records, label, done);
          } catch (const std::exception&) {
            done({QStringLiteral("Génération impossible : ") + errorText(std::current_exception())});
          }
        },
        tmp);
  };
  if (photos->isEmpty()) return print(source->html);
  auto* converting = new QFutureWatcher<QString>(this);
  connect(converting, &QFutureWatcher<QString>::finished, this, [converting, print] {
    converting->deleteLater();
    print(converting->result());
  });
  converting->setFuture(
      QtConcurrent::run(backgroundPool(), [photos, html = source->html] { return photos->resolve(html); }));
}

void ReportGenerator::finish(const QByteArray& pdf, const QString& key, const QString& variant,
                             const ReportRecords& records, const QString& label, const Done& done) {
  QStringList skipped;
  const QByteArray bytes = withProfileAttachments(pdf, records.profile, key, &skipped);
  const auto dossier = scope_.read(dossierDbProvider, missionId_);
  const QString folder = reportsFolder(dossier->dir());
  const DossierTableReader rows = [&dossier](const QString& table) { return dossierRows(dossier->db(), table); };
  const QString name = namedBaseFor(key, records.mission, records.client, records.bien, rows, variant) + '_' +
                       timestamps::fileStampFullNow() + QStringLiteral(".pdf");
  DocumentsGeneresRepository repo(scope_.read(driftDbProvider)->db());
  const GeneratedDocument doc = storeGeneratedDocument(
      repo, {missionId_, json::text(records.bien, "id"), "rapport_pdf", label, "pdf"}, folder + '/' + name, bytes);
  done({generatedMessage(label, bytes.size()) + skippedAttachmentsNote(skipped), doc.fileUri});
}

void ReportGenerator::generateDpeic(Done done) {
  const auto fail = [&done] {
    done({QStringLiteral("Fiche DPE Immeuble impossible : ") + errorText(std::current_exception())});
  };
  ReportRecords records;
  QByteArray html;
  try {
    const auto repo = scope_.read(dpeicRepoProvider, missionId_);
    // Without a profile the sheet is still made, its names left empty.
    if (auto found = buildReportContext(*scope_.read(driftDbProvider), missionId_)) records = *found;
    QString client = json::text(records.client, "raison_sociale").trimmed();
    if (client.isEmpty())
      client = (json::text(records.client, "prenom") + ' ' + json::text(records.client, "nom")).trimmed();
    const DpeicReportContext context{json::text(records.mission, "reference"), client,
                                     (json::text(records.profile, "prenom") + ' ' +
                                      json::text(records.profile, "nom"))
                                         .trimmed()};
    html = DpeicPdfReport(*repo, context, *scope_.read(documentsDirProvider)).generateHtml();
  } catch (const std::exception&) {
    return fail();
  }
  htmlToPdfWithCause(
      QString::fromUtf8(html), this,
      [this, records, done](PdfOutcome printed) {
        if (!printed.pdf || printed.pdf->isEmpty()) return done({printFailure(printed)});
        try {
          QStringList skipped;
          const QByteArray bytes =
              withProfileAttachments(*printed.pdf, records.profile, QStringLiteral("dpe"), &skipped);
          const QString label = QStringLiteral("Fiche DPE Immeuble");
          const QString folder = reportsFolder(scope_.read(dossierDbProvider, missionId_)->dir());
          const QString path =
              folder + QStringLiteral("/Fiche_DPE_Immeuble_") + timestamps::fileStampFullNow() + QStringLiteral(".pdf");
          DocumentsGeneresRepository repo(scope_.read(driftDbProvider)->db());
          const GeneratedDocument doc =
              storeGeneratedDocument(repo, {missionId_, QString(), "rapport_pdf", label, "pdf"}, path, bytes);
          done({label + QStringLiteral(" générée (") + QString::number(bytes.size() / 1024) + QStringLiteral(" Ko).") +
                    skippedAttachmentsNote(skipped),
                doc.fileUri});
        } catch (const std::exception&) {
          done({QStringLiteral("Fiche DPE Immeuble impossible : ") + errorText(std::current_exception())});
        }
      },
      *scope_.read(documentsDirProvider) + QStringLiteral("/.pdf_tmp"));
}
