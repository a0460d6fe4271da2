#include "features/erp/erp_screen.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QDialog>
#include <QPointer>

#include <algorithm>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/biens/biens_repository.h"
#include "features/erp/erp_form.h"
#include "features/erp/erp_history_sheet.h"
#include "features/erp/erp_json.h"
#include "features/erp/erp_parcelle_map_screen.h"
#include "features/erp/erp_results_view.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_generation.h"
#include "features/shared/documents_dir_provider.h"
#include "features/termites/termites_providers.h"
#include "platform/file_sharer.h"
#include "platform/location_service.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/documents_paths.h"
#include "shared/empty_state.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "platform/error_text.h"

namespace {

const AppStyleRules overlayRules([](const AppTheme&) {
  return QStringLiteral(
             "QWidget#erpProgressOverlay { background: %1; }\n"
             "QProgressBar#erpOverlayProgress { border: none; border-radius: 5px; background: @surfaceHighest; }\n"
             "QProgressBar#erpOverlayProgress::chunk { border-radius: 5px; background: #DC2626; }\n")
      .arg(cssColor(QColor(0, 0, 0, 184)));
});

QString sizeKo(qsizetype bytes) { return QString::number(bytes / 1024); }

// Writes the bytes to a file, all or nothing; throws with the French cause.
void writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(QStringLiteral("écriture de %1 impossible").arg(QFileInfo(path).fileName()).toStdString());
}

QString withoutException(QString text) {
  if (const qsizetype i = text.indexOf(QLatin1String("Exception: ")); i >= 0) text.remove(i, 11);
  return text;
}

}  // namespace

ErpScreen::ErpScreen(ProviderScope& scope, std::optional<QString> missionId, ErpSources* sources, ErpPdfServices pdf,
                     QWidget* parent)
    : PageScaffold(QStringLiteral("ERP — État des Risques"), parent),
      scope_(scope),
      missionId_(std::move(missionId)),
      pdf_(std::move(pdf)) {
  setObjectName("erpScreen");
  if (!sources) ownSources_ = std::make_unique<ErpSources>();
  sources_ = sources ? sources : ownSources_.get();

  if (isStandalone()) {
    QToolButton* history = addAction("history", QStringLiteral("ERP générés"));
    history->setObjectName("erpHistoryButton");
    connect(history, &QToolButton::clicked, this, &ErpScreen::openErpHistory);
  }
  refresh_ = addAction("refresh", QStringLiteral("Actualiser depuis Géorisques"));
  refresh_->setObjectName("erpRefreshButton");
  connect(refresh_, &QToolButton::clicked, this, [this] { fetch(true); });

  auto* body = new QWidget(this);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  if (isStandalone()) column_->addWidget(buildAddressBar());
  content_ = new QWidget;
  column_->addWidget(content_, 1);
  setBody(body);
  overlay_ = buildProgressOverlay();

  if (isStandalone()) {
    loading_ = false;
    rebuild();
  } else {
    fetch();
  }
}

ErpScreen::~ErpScreen() = default;

QStringList ErpScreen::suggestions() const { return suggestionModel_ ? suggestionModel_->stringList() : QStringList(); }

QWidget* ErpScreen::buildAddressBar() {
  // Made where it is shown: the search icon's button is styled there once.
  auto* bar = new QWidget(column_->parentWidget());
  auto* line = new QHBoxLayout(bar);
  line->setContentsMargins(16, 12, 16, 4);
  addressField_ = new QLineEdit(bar);
  addressField_->setObjectName("erpAddressField");
  addressField_->setPlaceholderText(QStringLiteral("Adresse (n°, rue, ville)…"));
  addressField_->addAction(MaterialIcons::icon("search", 18, appTheme().scheme.onSurfaceVariant),
                           QLineEdit::LeadingPosition);
  suggestionModel_ = new QStringListModel(this);
  completer_ = new QCompleter(suggestionModel_, this);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setFilterMode(Qt::MatchContains);
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer_->popup()->setMaximumHeight(200);
  addressField_->setCompleter(completer_);
  connect(addressField_, &QLineEdit::textEdited, this, &ErpScreen::suggest);
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, &ErpScreen::chooseSuggestion);
  connect(addressField_, &QLineEdit::returnPressed, this, [this] {
    if (!completer_->popup()->isVisible()) submitAddress();
  });
  line->addWidget(addressField_, 1);
  locate_ = new QPushButton(QStringLiteral("Localiser"));
  locate_->setObjectName("erpLocateButton");
  locate_->setProperty("variant", "tonal");
  locate_->setToolTip(QStringLiteral("Me localiser (GPS)"));
  locate_->setIcon(MaterialIcons::icon("my_location", 18, appTheme().scheme.onSecondaryContainer));
  connect(locate_, &QPushButton::clicked, this, &ErpScreen::localiser);
  line->addWidget(locate_);
  return bar;
}

QWidget* ErpScreen::buildProgressOverlay() {
  auto* overlay = new QWidget(this);
  overlay->setObjectName("erpProgressOverlay");
  overlay->setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(overlay);
  auto* card = new QFrame;
  card->setProperty("card", true);
  card->setProperty("surface", "card");
  card->setMaximumWidth(420);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(MaterialIcons::pixmap("description", 40, QColor(0xDC, 0x26, 0x26)));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* title = new QLabel(QStringLiteral("Génération du rapport ERP"));
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSize(15);
  title->setFont(bold);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  overlayStep_ = new QLabel;
  overlayStep_->setObjectName("erpOverlayStep");
  QFont stepFont = overlayStep_->font();
  stepFont.setPointSize(13);
  overlayStep_->setFont(stepFont);
  overlayStep_->setWordWrap(true);
  overlayStep_->setAlignment(Qt::AlignCenter);
  column->addWidget(overlayStep_);
  progressBar_ = new QProgressBar;
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);
  progressBar_->setFixedHeight(10);
  progressBar_->setObjectName("erpOverlayProgress");
  column->addWidget(progressBar_);
  overlayPercent_ = new QLabel;
  overlayPercent_->setAlignment(Qt::AlignRight);
  column->addWidget(overlayPercent_);
  overlayNote_ = new QLabel;
  overlayNote_->setObjectName("erpOverlayNote");
  QFont noteFont = overlayNote_->font();
  noteFont.setPointSize(11);
  noteFont.setItalic(true);
  overlayNote_->setFont(noteFont);
  overlayNote_->setAlignment(Qt::AlignCenter);
  overlayNote_->setWordWrap(true);
  column->addWidget(overlayNote_);
  outer->addWidget(card, 0, Qt::AlignCenter);
  overlay->hide();
  return overlay;
}

void ErpScreen::resizeEvent(QResizeEvent* event) {
  PageScaffold::resizeEvent(event);
  overlay_->setGeometry(rect());
}

void ErpScreen::rebuild() {
  setSubtitle(address_);
  refresh_->setEnabled(!loading_);
  auto* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 0, 0, 0);
  results_ = nullptr;
  if (loading_) {
    column->addStretch(1);
    column->addWidget(new ProgressSpinner(36, ThemeColor([](const AppTheme& t) { return t.scheme.primary; })), 0,
                      Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("Interrogation de Géorisques…"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
  } else if (error_) {
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap("error_outline", 56, semanticColors().danger));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* text = new QLabel(*error_);
    text->setObjectName("erpError");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* retry = new QPushButton(QStringLiteral("Réessayer"));
    retry->setObjectName("erpRetry");
    retry->setProperty("variant", "filled");
    connect(retry, &QPushButton::clicked, this, [this] { fetch(true); });
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch(1);
  } else if (data_.is_null()) {
    column->addWidget(isStandalone()
                          ? new EmptyState("travel_explore", QStringLiteral("État des risques à la volée"),
                                           QStringLiteral("Saisissez une adresse pour obtenir les risques naturels et "
                                                          "technologiques."))
                          : new EmptyState("travel_explore", QStringLiteral("Aucune donnée"),
                                           QStringLiteral("Vérifiez l'adresse du bien.")));
  } else {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_ = new ErpResultsView(data_, fromCache_, pdf_.http);
    connect(results_, &ErpResultsView::parcelleRequested, this, [this] {
      const Json lookup = erp::at(data_, {"lookup"});
      const auto number = [](const Json& v) { return v.is_number() ? v.get<double>() : erp::textOf(v).toDouble(); };
      changerParcelle(number(erp::at(lookup, {"lat"})), number(erp::at(lookup, {"lon"})));
    });
    connect(results_, &ErpResultsView::generateRequested, this, &ErpScreen::askPartiesAndGenerate);
    connect(results_, &ErpResultsView::downloadRequested, this, &ErpScreen::downloadPdf);
    connect(results_, &ErpResultsView::avisRequested, this, [](const QUrl& url) { Platform::urlLauncher().open(url); });
    scroll->setWidget(results_);
    column->addWidget(scroll);
  }
  delete column_->replaceWidget(content_, next);
  content_->deleteLater();
  content_ = next;
  refreshBusy();
}

void ErpScreen::refreshBusy() {
  if (results_) {
    results_->setGenerating(generating_, percent_);
    results_->setDownloading(downloading_);
  }
  if (locate_) {
    locate_->setEnabled(!locating_);
    locate_->setText(locating_ ? QStringLiteral("Localiser…") : QStringLiteral("Localiser"));
  }
  overlay_->setVisible(generating_);
  if (generating_) {
    overlay_->setGeometry(rect());
    overlay_->raise();
    overlayStep_->setText(step_);
    progressBar_->setValue(std::clamp(percent_, 4, 100));
    overlayPercent_->setText(QStringLiteral("%1%").arg(percent_));
    overlayNote_->setText(percent_ >= 90
                              ? QStringLiteral("Assemblage final du document en cours…\nLe rapport arrive !")
                              : QStringLiteral("Collecte des données officielles, rendu du formulaire et cartes des "
                                               "risques.\nCette opération peut prendre 10 à 30 secondes."));
  }
}

std::optional<QString> ErpScreen::buildAddress() const {
  if (!missionId_) return std::nullopt;
  const auto mission = scope_.read(missionsRepositoryProvider)->byId(*missionId_);
  if (!mission) return std::nullopt;
  const QList<MissionBien> biens = parseMissionBiens(mission->biens);
  if (biens.isEmpty()) return std::nullopt;
  const auto bien = scope_.read(biensRepositoryProvider)->byId(biens.first().bienId);
  if (!bien) return std::nullopt;
  QStringList parts;
  for (const QString& part : {bien->adresseNumero, bien->adresseRue, bien->codePostal, bien->ville})
    if (!part.trimmed().isEmpty()) parts << part;
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(' ');
}

std::optional<QString> ErpScreen::cacheFile() const {
  if (!missionId_) return std::nullopt;
  try {
    return scope_.read(dossierDbProvider, *missionId_)->dir() + QStringLiteral("/erp_cache.json");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<QString> ErpScreen::rapportsDir() const {
  if (!missionId_) return std::nullopt;
  const QString dir = scope_.read(dossierDbProvider, *missionId_)->dir() + QStringLiteral("/rapports");
  if (!QDir().mkpath(dir)) throw std::runtime_error("dossier rapports inaccessible");
  return dir;
}

void ErpScreen::writeCache(const Json& data) const {
  const auto cache = cacheFile();
  if (!cache) return;
  try {
    writeWhole(*cache, QByteArray::fromStdString(data.dump()));
  } catch (const std::exception&) {
    // The cache only spares a gathering: the data is shown all the same.
  }
}

std::optional<Json> ErpScreen::readCache() const {
  const auto cache = cacheFile();
  if (!cache || !QFile::exists(*cache)) return std::nullopt;
  try {
    QFile file(*cache);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Json cached = json::parse(file.readAll());
    if (cached.is_object()) return cached;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void ErpScreen::receive(Json report, const std::function<void(const QString&)>& fail) {
  const QStringList failed = ErpSources::failedSources(report);
  if (!report.contains("lookup"))
    return fail(QStringLiteral("Service d'adresses injoignable : vérifiez la connexion internet puis réessayez."));
  if (failed.isEmpty()) {
    writeCache(report);
    return setData(std::move(report), false);
  }
  // A gathering with failed sources never replaces what was gathered whole before.
  QStringList names;
  for (const QString& f : failed) names << ErpSources::sourceLabel(f);
  if (std::optional<Json> cached = readCache()) {
    setData(std::move(*cached), true);
    SnackBar::showMessage(this, QStringLiteral("Actualisation incomplète (%1 injoignable) : les données précédentes "
                                               "sont conservées.")
                                    .arg(names.join(QStringLiteral(", "))));
    return;
  }
  setData(std::move(report), false);
  SnackBar::showMessage(this, QStringLiteral("Sources injoignables : %1.").arg(names.join(QStringLiteral(", "))));
}

void ErpScreen::setData(Json data, bool fromCache) {
  data_ = std::move(data);
  fromCache_ = fromCache;
  loading_ = false;
  rebuild();
}

void ErpScreen::fetch(bool forceRefresh) {
  const int token = ++gathering_;
  loading_ = true;
  fromCache_ = false;
  error_.reset();
  rebuild();
  const auto fail = [this](const QString& message) {
    loading_ = false;
    error_ = message;
    rebuild();
  };
  try {
    const std::optional<QString> address = isStandalone() ? std::optional<QString>(address_) : buildAddress();
    if (!address || address->trimmed().isEmpty())
      return fail(isStandalone() ? QStringLiteral("Saisissez une adresse.")
                                 : QStringLiteral("Adresse manquante — renseignez l'adresse du bien d'abord."));
    address_ = *address;
    setSubtitle(address_);
    const auto cache = cacheFile();
    if (!forceRefresh && cache && QFile::exists(*cache)) {
      try {
        QFile file(*cache);
        if (file.open(QIODevice::ReadOnly)) {
          Json cached = json::parse(file.readAll());
          if (cached.is_object()) return setData(std::move(cached), true);
        }
      } catch (const std::exception&) {
        // An unreadable cache is gathered again.
      }
    }
    const QString asked = address_;
    sources_->fetchFullErpReport(asked, std::nullopt, this, [this, token, asked, fail](Json report) {
      if (token != gathering_) return;  // a later gathering owns the screen
      if (report.is_null()) return fail(QStringLiteral("Adresse non géolocalisée : ") + asked);
      receive(std::move(report), fail);
    });
  } catch (const std::exception& error) {
    fail(QStringLiteral("Erreur Géorisques : ") + userErrorText(error));
  }
}

void ErpScreen::suggest(const QString& text) {
  const QString query = text.trimmed();
  suggestionQuery_ = query;
  if (query.size() < 3 || query == lastPicked_) {
    suggestionModel_->setStringList({});
    return;
  }
  sources_->searchAddressSuggestions(query, kSuggestionCount, this, [this, query](const Json& found) {
    if (query != suggestionQuery_) return;
    QStringList labels;
    if (found.is_array())
      for (const Json& s : found) labels << erp::textOf(erp::at(s, {"label"}));
    suggestionModel_->setStringList(labels);
    if (!labels.isEmpty() && addressField_->hasFocus()) completer_->complete();
  });
}

void ErpScreen::chooseSuggestion(const QString& label) {
  address_ = label;
  lastPicked_ = label;
  addressField_->clearFocus();
  fetch();
}

void ErpScreen::submitAddress() {
  address_ = addressField_->text().trimmed();
  fetch();
}

void ErpScreen::localiser() {
  locating_ = true;
  refreshBusy();
  const auto end = [this](const QString& message = {}) {
    if (!message.isEmpty()) SnackBar::showMessage(this, message);
    locating_ = false;
    refreshBusy();
  };
  Platform::location().readPosition(kPositionTimeoutMs, this, [this, end](const PositionReading& reading) {
    if (reading.failure == PositionReading::Failure::AccessDenied)
      return end(QStringLiteral("Autorisez la localisation pour utiliser « Localiser »."));
    if (!reading.position)
      return end(QStringLiteral("Localisation impossible : ") + reading.error);
    sources_->reverseGeocode(reading.position->lat, reading.position->lng, this,
                             [this, end](std::optional<QString> label) {
                               if (!label) return end(QStringLiteral("Aucune adresse trouvée à votre position."));
                               address_ = *label;
                               lastPicked_ = *label;
                               if (addressField_) {
                                 addressField_->setText(*label);
                                 addressField_->clearFocus();
                               }
                               end();
                               fetch();
                             });
  });
}

QString ErpScreen::slug() const { return erp::erpSlug(erp::textOf(erp::at(data_, {"lookup", "label"}))); }

void ErpScreen::share(const QString& path) {
  Platform::fileSharer().share(this, {path, QStringLiteral("application/pdf"), QString()});
}

void ErpScreen::shareCopy(const QString& name, const QByteArray& pdf) {
  const QString path = QDir::temp().filePath(name);
  writeWhole(path, pdf);
  share(path);
}

void ErpScreen::saveToRapports(const QString& name, const QByteArray& pdf, const QString& what) {
  const QString path = *rapportsDir() + '/' + name;
  if (QFile::exists(path)) {
    // An earlier document of the same name is replaced only when the user says so.
    QPointer<ErpScreen> self(this);
    confirmAction(
        this, QStringLiteral("Remplacer le document existant ?"), QStringLiteral("Remplacer"),
        [self, path, pdf, what] {
          if (self) self->writeToRapports(path, pdf, what);
        },
        QStringLiteral("« %1 » existe déjà dans rapports/.").arg(name), true);
    return;
  }
  writeToRapports(path, pdf, what);
}

void ErpScreen::writeToRapports(const QString& path, const QByteArray& pdf, const QString& what) {
  writeWhole(path, pdf);
  SnackBar::showMessage(this, QStringLiteral("%1 enregistré dans rapports/ (%2 Ko)").arg(what, sizeKo(pdf.size())));
  share(path);
}

void ErpScreen::downloadPdf() {
  if (data_.is_null()) return;
  downloading_ = true;
  refreshBusy();
  const QString name = QStringLiteral("RapportRisques_%1.pdf").arg(slug());
  sources_->downloadErpPdfBytes(
      erp::textOf(erp::at(data_, {"lookup", "label"})), this,
      [this, name](std::optional<QByteArray> pdf, QString error) {
        try {
          if (!pdf) throw std::runtime_error(error.toStdString());
          if (isStandalone())
            shareCopy(name, *pdf);
          else
            saveToRapports(name, *pdf, QStringLiteral("PDF"));
        } catch (const std::exception& failure) {
          SnackBar::showMessage(this, QStringLiteral("Échec du téléchargement : ") + userErrorText(failure));
        }
        downloading_ = false;
        refreshBusy();
      });
}

bool ErpScreen::incomplete() const {
  return !ErpSources::failedSources(data_).isEmpty() || !erp::at(data_, {"avis"}).is_object();
}

void ErpScreen::confirmIncomplete(std::function<void()> then) {
  const QStringList failed = ErpSources::failedSources(data_);
  if (!incomplete()) return then();
  QStringList names;
  for (const QString& f : failed) names << ErpSources::sourceLabel(f);
  // The official form is not drawn from answers that could not be fetched: unless the
  // user insists, and then each of them says so instead of "non".
  QDialog* dialog = dialogFrame(this, QStringLiteral("ERP incomplet"), QStringLiteral("erpIncompleteDialog"));
  QStringList reasons;
  if (!names.isEmpty())
    reasons << QStringLiteral("Ces sources n'ont pas répondu : %1 ; actualisez les données une fois la connexion "
                              "rétablie.")
                   .arg(names.join(QStringLiteral(", ")));
  if (!erp::at(data_, {"avis"}).is_object())
    reasons << QStringLiteral("Aucune parcelle cadastrale n'est connue pour cette adresse : choisissez-la sur la "
                              "carte (« Parcelle »).");
  auto* text = new QLabel(
      reasons.join(QStringLiteral("\n\n")) +
      QStringLiteral("\n\nL'état des risques ne peut pas être établi entièrement ainsi. Si vous le générez quand "
                     "même, chaque réponse qui en dépend sera imprimée « %1 », jamais « non ».")
          .arg(QString::fromUtf8(erp::kIndisponibleText)));
  text->setWordWrap(true);
  dialog->layout()->addWidget(text);
  addDialogButtons(dialog, QStringLiteral("Générer quand même"), "danger");
  connect(dialog, &QDialog::accepted, this, std::move(then));
  dialog->open();
}

void ErpScreen::askPartiesAndGenerate() {
  if (data_.is_null()) return;
  confirmIncomplete([this] { askParties(); });
}

void ErpScreen::askParties() {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Parties à mentionner"), QStringLiteral("erpPartiesDialog"));
  auto* note = new QLabel(
      QStringLiteral("Ces noms apparaîtront sur la page de garde et dans le cadre signatures du formulaire officiel."));
  QFont small = note->font();
  small.setPointSize(12);
  note->setFont(small);
  note->setWordWrap(true);
  dialog->layout()->addWidget(note);
  const auto field = [dialog](const QString& label, const QString& hint, const char* name) {
    dialog->layout()->addWidget(new QLabel(label));
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    dialog->layout()->addWidget(edit);
    return edit;
  };
  QLineEdit* vendeur = field(QStringLiteral("Vendeur / Bailleur *"), QStringLiteral("Nom ou raison sociale"),
                             "erpVendeurField");
  QLineEdit* acquereur = field(QStringLiteral("Acquéreur / Locataire (facultatif)"),
                               QStringLiteral("Nom de l'acquéreur ou du locataire"), "erpAcquereurField");
  // Said before the document is made: the conclusion page would go unsigned.
  std::optional<QString> unsigned_;
  try {
    const auto diag = scope_.read(currentDiagnostiqueurProvider)->value();
    unsigned_ = missingSignatureWarning(
        Json{{"signature_uri", json::str(diag ? diag->signatureUri.value_or(QString()) : QString())}},
        *scope_.read(documentsDirProvider));
  } catch (const std::exception&) {
    unsigned_ = QString::fromUtf8(kMissingSignature);
  }
  if (unsigned_) {
    auto* warning = new QLabel(*unsigned_);
    warning->setObjectName("erpSansSignature");
    warning->setWordWrap(true);
    dialog->layout()->addWidget(warning);
  }
  addDialogButtons(dialog, QStringLiteral("Générer l'ERP"), "filled");
  // The names typed are asked about before any way out drops them; the document keeps them.
  auto* edits = new EditSession(dialog);
  edits->begin(true);
  for (QLineEdit* typed : {vendeur, acquereur}) connect(typed, &QLineEdit::textEdited, edits, &EditSession::changed);
  connect(dialog, &QDialog::accepted, this, [this, vendeur, acquereur, edits] {
    edits->stored();
    const auto name = [](QLineEdit* edit) {
      const QString text = edit->text().trimmed();
      return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    generateOfficial(name(vendeur), name(acquereur), true);
  });
  dialog->open();
}

void ErpScreen::generateOfficial(const std::optional<QString>& vendeur, const std::optional<QString>& acquereur,
                                 bool despiteFailedSources) {
  if (data_.is_null()) return;
  if (!despiteFailedSources && incomplete())
    return confirmIncomplete([this, vendeur, acquereur] { generateOfficial(vendeur, acquereur, true); });
  generating_ = true;
  step_ = QStringLiteral("Initialisation…");
  percent_ = 0;
  refreshBusy();

  std::optional<ErpDiagProfile> profile;
  try {
    if (const auto diag = scope_.read(currentDiagnostiqueurProvider)->value()) {
      ErpDiagProfile p;
      p.raisonSociale = diag->raisonSociale;
      p.prenom = diag->prenom;
      p.nom = diag->nom;
      QStringList street;
      for (const QString& part : {diag->adresseNumero, diag->adresseRue})
        if (!part.trimmed().isEmpty()) street << part;
      p.adresse = street.join(' ');
      p.codePostal = diag->codePostal;
      p.ville = diag->ville;
      p.siret = diag->siret;
      // Image data as the form stores it; a file path of an older profile is read from Documents only.
      const ReportBuilders builders(*scope_.read(documentsDirProvider));
      p.logoPath = builders.profileImageUri(diag->logoUri.value_or(QString()));
      p.signatureUri = builders.profileImageUri(diag->signatureUri.value_or(QString()));
      if (missionId_)
        if (const auto mission = scope_.read(missionsRepositoryProvider)->byId(*missionId_))
          p.dateVisite = erp::toFrDate(json::str(mission->dateRdv.value_or(QString())));
      profile = p;
    }
  } catch (const std::exception&) {
    // Without a readable profile the cover goes without the firm's block.
  }
  const QString slugText = slug();
  erp::generateErpPdf(
      acquereur, profile,
      [this](const QString& step, int percent) {
        step_ = step;
        percent_ = percent;
        refreshBusy();
      },
      data_, QDir::tempPath(), vendeur, this,
      [this, slugText](std::optional<QByteArray> pdf, QString error) {
        try {
          if (!pdf) throw std::runtime_error(error.toStdString());
          const QString shareName = QStringLiteral("ERP_officiel_%1.pdf").arg(slugText);
          if (isStandalone()) {
            const QString path =
                erpHistoryDir() + QStringLiteral("/ERP_%1_%2.pdf").arg(slugText).arg(Clock::nowMillis());
            writeWhole(path, *pdf);
            SnackBar::showMessage(this,
                                  QStringLiteral("ERP enregistré dans l'historique (%1 Ko)").arg(sizeKo(pdf->size())));
            shareCopy(shareName, *pdf);
          } else {
            saveToRapports(shareName, *pdf, QStringLiteral("ERP"));
          }
        } catch (const std::exception& failure) {
          SnackBar::showMessage(this, QStringLiteral("Échec de la génération : ") +
                                          withoutException(userErrorText(failure)));
        }
        generating_ = false;
        refreshBusy();
      },
      pdf_);
}

QString ErpScreen::erpHistoryDir() {
  const QString dir = DocumentsPaths::root() + QStringLiteral("/ERP");
  QDir().mkpath(dir);
  return dir;
}

void ErpScreen::openErpHistory() { ErpHistorySheet::open(this, erpHistoryDir()); }

void ErpScreen::changerParcelle(double lat, double lon) {
  Router* router = Router::of(this);
  if (!router) return;
  router->pushPage(new ErpParcelleMapScreen(lat, lon, sources_), this, [this](const QVariant& result) {
    if (result.isValid() && result.canConvert<ParcelleFeature>()) applyParcelle(result.value<ParcelleFeature>());
  });
}

void ErpScreen::applyParcelle(const ParcelleFeature& parcelle) {
  const int token = ++gathering_;
  loading_ = true;
  error_.reset();
  rebuild();
  const auto fail = [this](const QString& message) {
    loading_ = false;
    error_ = message;
    rebuild();
  };
  sources_->reverseGeocode(parcelle.lat, parcelle.lon, this, [this, token, parcelle, fail](std::optional<QString> found) {
    if (token != gathering_) return;
    try {
      const QString label = found ? *found : QStringLiteral("Parcelle %1 %2").arg(parcelle.section, parcelle.numero);
      address_ = label;
      lastPicked_ = label;
      sources_->fetchFullErpReport(label, ErpLocation{label, parcelle.lat, parcelle.lon}, this,
                                   [this, token, fail](Json report) {
                                     if (token != gathering_) return;
                                     if (report.is_null()) return fail(QStringLiteral("Parcelle non exploitable."));
                                     receive(std::move(report), fail);
                                   });
    } catch (const std::exception& error) {
      fail(QStringLiteral("Changement de parcelle impossible : ") + userErrorText(error));
    }
  });
}
