/*
 * Builds the complete risk report as one PDF, from the downloaded cover pictures to the saved
 * bytes. The cover, the form and the conclusion are converted from HTML one after the other, each
 * callback storing its result in a shared ErpPdfJob before starting the next, because later steps
 * read earlier results. The noise form is then filled and everything is joined, followed by the
 * sheets and annexes. A required part that is missing ends the run with a message through done,
 * whereas a sheet or annex that fails is left out. fillEnsaForm() uses only its arguments.
 */
#include "features/erp/erp_pdf.h"


#include <memory>
#include <vector>

#include "features/erp/erp_annexes.h"
#include "features/erp/erp_cover.h"
#include "features/erp/erp_form.h"
#include "features/erp/erp_json.h"
#include "features/erp/erp_sources.h"
#include "services/pdf_document.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "platform/error_text.h"

namespace erp {

namespace {

const QString kNoConverter = QStringLiteral("Conversion HTML→PDF indisponible sur cette plateforme.");

// The document being assembled. Copied pages are read from their sources when
// the output is written, so every source stays loaded until then.
class ErpPdfOutput {
 public:
  ErpPdfOutput() : out_(PdfDocument::empty()) {}

  // Appends the pages of a PDF (at most limit when it is above 0), each keeping
  // its size; throws when the bytes are no PDF.
  void append(const char* description, const QByteArray& bytes, int limit = 0) {
    auto source = PdfDocument::open(description, bytes);
    // A limit of 1 keeps just the first page of a longer source.
    out_->appendPages(*source, limit);
    // Moving the pointer leaves the document at its address, so growth of the vector does not
    // disturb pages that refer to it.
    sources_.push_back(std::move(source));
  }

  QByteArray save() { return out_->save(); }

 private:
  std::unique_ptr<PdfDocument> out_;
  std::vector<std::unique_ptr<PdfDocument>> sources_;
};

// State of one run. Each pending callback holds a shared pointer to it, which keeps it alive
// between the asynchronous steps although generateErpPdf() has long returned.
struct ErpPdfJob {
  ErpPdfServices services;
  ErpProgress progress;
  std::function<void(std::optional<QByteArray>, QString)> done;
  const QObject* context = nullptr;
  Json report;
  QString tmpDir;
  std::optional<ErpDiagProfile> profile;
  QString vendeurNom;
  QString acquereurNom;
  // Read once at the start, so the cover, the noise form and the annexes bear the same date even
  // when the run passes midnight.
  QDateTime now;
  Json cover;
  Json form;
  QByteArray coverPdf;
  QByteArray formPdf;
  QByteArray conclusionPdf;
  std::unique_ptr<ErpPdfOutput> output;

  void step(const QString& text, int percent) const {
    if (!progress) return;
    try {
      progress(text, percent);
    } catch (...) {
      // The progress display is only a view of the work: its faults don't stop it.
    }
  }

  // A missing asset gives empty bytes, not an error; the caller decides. The noise form then stops
  // the run, while an information sheet is skipped.
  QByteArray asset(const char* key) const {
    if (services.asset) return services.asset(QString::fromLatin1(key));
    return AssetBundle::exists(key) ? AssetBundle::bytes(key) : QByteArray();
  }

  // A converter supplied in services replaces the built-in one. Its result arrives in then, so
  // nothing after a call to convert() may count on it.
  void convert(const QString& html, PdfBytesDone then) const {
    if (services.htmlToPdf) return services.htmlToPdf(html, tmpDir, context, std::move(then));
    htmlToPdf(html, context, std::move(then), tmpDir);
  }
};

using ErpPdfJobPtr = std::shared_ptr<ErpPdfJob>;

// The conclusion page, signed by the profile the cover names: its stamp and signature
// as the other reports print them (image data only, never a file read here).
QString signedConclusionHtml(const ErpPdfJob& job) {
  // Without a profile the object stays empty and the visit date is an empty text; the page is
  // still rendered.
  Json profile = Json::object();
  if (job.profile) {
    profile["prenom"] = json::str(job.profile->prenom);
    profile["nom"] = json::str(job.profile->nom);
    profile["ville"] = json::str(job.profile->ville);
    profile["logo_uri"] = json::str(job.profile->logoPath);
    profile["signature_uri"] = json::str(job.profile->signatureUri);
  }
  return renderErpSignedConclusionHtml(job.cover, profile, job.profile ? job.profile->dateVisite : QString());
}

// The caller tells the outcomes apart by the first argument: no bytes and a message here, bytes
// and an empty message on success.
void erpPdfFail(const ErpPdfJobPtr& job, const QString& message) { job->done(std::nullopt, message); }

void erpPdfFinish(const ErpPdfJobPtr& job, const QByteArray& annexes) {
  try {
    if (!annexes.isEmpty()) {
      try {
        job->output->append("annexes", annexes);
      } catch (const std::exception&) {
        // The annexes are a complement: the document goes out without them.
      }
    }
    job->step(QStringLiteral("Assemblage final du document"), 95);
    const QByteArray bytes = job->output->save();
    // The sources are needed until save() has returned. They are released before done runs, so the
    // caller does not work with all the loaded documents still in memory.
    job->output.reset();
    job->step(QStringLiteral("Terminé"), 100);
    job->done(bytes, {});
  } catch (const std::exception& error) {
    erpPdfFail(job, QStringLiteral("Enregistrement du PDF impossible : %1").arg(userErrorText(error)));
  }
}

// Runs once the three converted PDFs are in the job. The order of the append() calls is the page
// order: cover, form, conclusion, noise form, then the sheets and the annexes.
void erpPdfAssemble(const ErpPdfJobPtr& job) {
  QByteArray ensa;
  try {
    job->step(QStringLiteral("Remplissage de l'état nuisances sonores aériennes"), 55);
    const QByteArray blank = job->asset(kEnsaAsset);
    if (blank.isEmpty()) throw ErpPdfError(QStringLiteral("Formulaire ENSA introuvable (%1).").arg(kEnsaAsset));
    // Needs job->form for the address and job->cover for the commune. The fields are flattened
    // here, so their answers are part of the pages by the time those are copied.
    ensa = fillEnsaForm(blank, at(job->report, {"avis"}), job->form, textOf(at(job->cover, {"commune"})),
                        job->vendeurNom, job->now.date(), true, ErpSources::noticeUnknown(job->report));

    job->step(QStringLiteral("Assemblage du PDF"), 65);
    job->output = std::make_unique<ErpPdfOutput>();
    // The cover counts for one page, even if its conversion ran over onto a second.
    job->output->append("page de garde", job->coverPdf, 1);
    job->output->append("formulaire", job->formPdf);
    job->output->append("conclusion", job->conclusionPdf);
    job->output->append("ENSA", ensa);
  } catch (const ErpPdfError& error) {
    // This message is already worded for the user and passes unchanged; other exceptions get a
    // prefix that says which stage failed.
    return erpPdfFail(job, error.message());
  } catch (const std::exception& error) {
    return erpPdfFail(job, QStringLiteral("Assemblage du PDF impossible : %1").arg(userErrorText(error)));
  }

  const int radon = radonClassOf(job->report);
  const int zone = seismicZoneOf(job->report);
  // Takes job by reference, which works because it is only called within this function. The
  // callbacks below outlive the function and copy the pointer instead.
  const auto addSheet = [&job](const char* key) {
    try {
      const QByteArray sheet = job->asset(key);
      if (!sheet.isEmpty()) job->output->append("fiche", sheet);
    } catch (const std::exception&) {
      // A sheet that does not read is left out.
    }
  };
  // Radon class 3 alone brings its sheet, and seismic zones 2 to 5 bring theirs: class 2 with zone
  // 1 adds none, class 3 with zone 4 adds both.
  if (radon == 3) addSheet(kRadonSheetAsset);
  if (zone >= 2 && zone <= 5) addSheet(kSeismicSheetAsset);

  job->step(QStringLiteral("Préparation des cartes de risques"), 78);
  // The document is finished in the callback, even when the annexes come back empty.
  addErpAnnexPages(
      job->report, [job](const QString& text, int percent) { job->step(text, percent); }, job->context,
      [job](QByteArray annexes) { erpPdfFinish(job, annexes); }, job->services, job->now.date());
}

}  // namespace

void generateErpPdf(const std::optional<QString>& acquereurNom, const std::optional<ErpDiagProfile>& profile,
                    ErpProgress progress, const Json& report, const QString& tmpDir,
                    const std::optional<QString>& vendeurNom, const QObject* context,
                    std::function<void(std::optional<QByteArray>, QString)> done, ErpPdfServices services) {
  auto job = std::make_shared<ErpPdfJob>();
  job->services = std::move(services);
  job->progress = std::move(progress);
  job->done = std::move(done);
  job->context = context;
  job->report = report;
  job->tmpDir = tmpDir;
  job->profile = profile;
  job->vendeurNom = vendeurNom.value_or(QString());
  job->acquereurNom = acquereurNom.value_or(QString());
  job->now = Clock::nowDateTime();

  job->step(QStringLiteral("Préparation des données"), 3);
  const Json lookup = at(report, {"lookup"});
  // Checked before any download, as the coordinates and the form both come from this object.
  if (!lookup.is_object()) return erpPdfFail(job, QStringLiteral("Adresse du rapport manquante."));
  const Json lat = at(lookup, {"lat"}), lon = at(lookup, {"lon"});
  // A coordinate may be a JSON number or a text: 48.85 and "48.85" give the same value.
  const double latitude = lat.is_number() ? lat.get<double>() : textOf(lat).toDouble();
  const double longitude = lon.is_number() ? lon.get<double>() : textOf(lon).toDouble();

  job->step(QStringLiteral("Téléchargement de la vue satellite"), 10);
  fetchCoverPictures(
      latitude, longitude, profile, context,
      [job](ErpCoverPictures pictures) {
        // Built before the conversions because the conclusion and the noise form read it again
        // later.
        job->cover = buildErpCoverData(job->report, job->profile, job->vendeurNom, job->acquereurNom, pictures,
                                       job->now);
        job->step(QStringLiteral("Génération de la page de garde"), 22);
        job->convert(renderErpCoverHtml(job->cover), [job](std::optional<QByteArray> cover) {
          // No result and an empty result are treated alike: the run stops here and no later step
          // starts.
          if (!cover || cover->isEmpty()) return erpPdfFail(job, kNoConverter);
          job->coverPdf = *cover;
          job->step(QStringLiteral("Génération du formulaire ERP (pages 1-2)"), 38);
          const Json& r = job->report;
          // Kept in the job, not just rendered, since the noise form takes its address from it.
          job->form = buildErpFormData(at(r, {"avis"}), at(r, {"lookup"}), job->vendeurNom, job->acquereurNom,
                                       at(r, {"old"}), at(r, {"pprsWms"}), at(r, {"rapport"}), at(r, {"synth"}),
                                       ErpSources::failedSources(r));
          job->convert(renderErpFormHtml(job->form), [job](std::optional<QByteArray> formPdf) {
            if (!formPdf || formPdf->isEmpty()) return erpPdfFail(job, kNoConverter);
            job->formPdf = *formPdf;
            job->step(QStringLiteral("Conclusion et signature de l'opérateur"), 48);
            job->convert(signedConclusionHtml(*job), [job](std::optional<QByteArray> conclusion) {
              if (!conclusion || conclusion->isEmpty()) return erpPdfFail(job, kNoConverter);
              job->conclusionPdf = *conclusion;
              erpPdfAssemble(job);
            });
          });
        });
      },
      job->services.coverTimeoutMs, job->services.http);
}

// Fills the noise form from the notice. With noticeUnknown set, the yes and no boxes both stay
// empty and a text says the information is unavailable. An unreadable blank, or a failure while
// finishing the file, is thrown as ErpPdfError.
QByteArray fillEnsaForm(const QByteArray& blank, const Json& avis, const Json& form, const QString& commune,
                        const QString& vendeurNom, const QDate& today, bool flatten, bool noticeUnknown) {
  std::unique_ptr<PdfDocument> pdf;
  try {
    pdf = PdfDocument::open("ENSA", blank);
  } catch (const std::exception& error) {
    throw ErpPdfError(QStringLiteral("Formulaire ENSA illisible : %1").arg(userErrorText(error)));
  }
  const auto setText = [&pdf](const char* name, const QString& text) {
    // An empty value leaves the field as the blank has it.
    if (!text.isEmpty()) pdf->setText(name, text);
  };
  const auto check = [&pdf](const char* name) { pdf->check(name); };

  // Entries that are not objects are dropped, so the count and the first two plans used below rest
  // on usable entries only.
  Json plans = Json::array();
  if (const Json list = at(avis, {"plansExpositionBruit"}); list.is_array())
    for (const Json& plan : list)
      if (plan.is_object()) plans.push_back(plan);
  const Json zone = at(avis, {"zonePlanExpositionBruit"});
  // A zone without any plan is enough. With no plan and zone "C", the yes box is ticked, the
  // aerodrome field stays empty and the box of zone C is ticked.
  const bool concerned = !plans.empty() || !zone.is_null();
  // An empty object stands in when there is no plan, so the readers below find nothing instead of
  // indexing an empty array.
  const Json first = plans.empty() ? Json::object() : plans[0];
  const auto aerodrome = [](const Json& plan) {
    const QString name = textOf(at(plan, {"nom_aerodrome"}));
    // The plan's general name serves when the aerodrome's own is missing or empty.
    return name.isEmpty() ? textOf(at(plan, {"nom"})) : name;
  };
  const auto dateText = [](const Json& plan) { return splitDate(textOf(at(plan, {"date_approbation"}))).join('/'); };
  const auto hasDate = [](const Json& plan) { return !at(plan, {"date_approbation"}).is_null(); };
  const QString todayText = today.toString(QStringLiteral("dd/MM/yyyy"));

  setText("text_4pmf", textOf(at(form, {"adresse"})) + QStringLiteral(", ") + textOf(at(form, {"codePostal"})) + ' ' +
                           commune);
  if (noticeUnknown) {
    // Neither "yes" nor "no" from a notice that was not fetched.
    setText("textarea_27ckq", QString::fromUtf8(kIndisponibleText));
  } else if (concerned) {
    check("checkbox_8ezdc");
    setText("textarea_27ckq", aerodrome(first));
    if (hasDate(first)) setText("text_7ynci", dateText(first));
  } else {
    check("checkbox_9uvke");
  }
  // These two are ticked whatever the notice says.
  check("checkbox_11yiyi");
  check("checkbox_29peba");
  // Only the second plan is read here; a third one changes nothing. An unknown notice ticks
  // neither box.
  if (!noticeUnknown && plans.size() > 1) {
    check("checkbox_12utlv");
    if (hasDate(plans[1])) setText("text_16zaoz", dateText(plans[1]));
  } else if (!noticeUnknown) {
    check("checkbox_13beqb");
  }
  if (!zone.is_null()) {
    QString text;
    // The zone may be an object, read by its "zone" and then its "libelle", or a plain value.
    if (zone.is_object()) {
      text = textOf(at(zone, {"zone"}));
      if (text.isEmpty()) text = textOf(at(zone, {"libelle"}));
    } else {
      text = textOf(zone);
    }
    text = text.toUpper();
    const char* boxes[] = {"checkbox_17mzal", "checkbox_18xisz", "checkbox_19qlyv", "checkbox_20zypy"};
    const QString letters = QStringLiteral("ABCD");
    // Letters are tried from A to D and the first one found wins, so at most one box is ticked.
    // "zone c" becomes "ZONE C", which holds neither A nor B, and ticks the third box.
    for (int i = 0; i < 4; ++i) {
      if (!text.contains(letters[i])) continue;
      check(boxes[i]);
      break;
    }
  }
  if (concerned) {
    setText("text_21hxez", aerodrome(first));
    setText("text_22zdxf", commune);
  }
  setText("text_24rwlr", vendeurNom);
  // Place and date of signature, such as "Lyon, le 05/03/2026".
  setText("text_25au", commune + QStringLiteral(", le ") + todayText);

  try {
    // Must come before the flattening, which draws each field's appearance into the page: a field
    // without an up-to-date appearance would lose its new value.
    pdf->generateAppearances();
    if (flatten) pdf->flattenAnnotations();
    return pdf->save();
  } catch (const std::exception& error) {
    throw ErpPdfError(QStringLiteral("Formulaire ENSA illisible : %1").arg(userErrorText(error)));
  }
}

}  // namespace erp
