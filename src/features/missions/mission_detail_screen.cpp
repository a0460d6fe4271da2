#include "features/missions/mission_detail_screen.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "data/db/drift_db.h"
#include "data/dossier/dossier_db.h"
#include "features/clients/client_display_name.h"
#include "features/clients/client_tarif.h"
#include "features/missions/audit_log_screen.h"
#include "features/missions/devis.h"
#include "features/missions/devis_card.h"
#include "features/missions/exports/diagexp_service.h"
#include "features/missions/exports/liciel_export_service.h"
#include "features/missions/exports/quote_pdf_service.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/missions/remise_dialog.h"
#include "features/missions/statut_color.h"
#include "features/termites/termites_providers.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/date_picker_dialog.h"
#include "shared/confirm_dialog.h"
#include "shared/documents_paths.h"
#include "shared/impression_button.h"
#include "shared/json.h"
#include "shared/material_icons.h"
#include "shared/signature_pad_page.h"
#include "shared/snack_bar.h"
#include "shared/refresh_when_shown.h"
#include "shared/status_badge.h"
#include "shared/text_format.h"
#include "shared/theme_color.h"

namespace {

const QColor kAmber(245, 158, 11);
const QColor kIndigo(99, 102, 241);

QString exceptionText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A stored "yyyy-MM-dd" as "dd/MM/yyyy"; today's date when it does not read.
QString shownDate(const QString& stored) {
  QDate d = timestamps::parseIsoDate(stored);
  if (!d.isValid()) d = Clock::nowDateTime().date();
  return d.toString("dd/MM/yyyy");
}

QFrame* card(QVBoxLayout* column, QVBoxLayout** inner, const QString& title = {}, const QString& icon = {}) {
  auto* frame = new QFrame(column->parentWidget());
  frame->setProperty("card", true);
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(16, 14, 16, 16);
  v->setSpacing(8);
  if (!title.isEmpty()) {
    auto* header = new QHBoxLayout();
    auto* i = new QLabel(frame);
    i->setPixmap(MaterialIcons::pixmap(icon, 20, appTheme().scheme.primary));
    auto* t = new QLabel(title, frame);
    t->setProperty("textStyle", "titleMedium");
    header->addWidget(i);
    header->addWidget(t, 1);
    v->addLayout(header);
  }
  column->addWidget(frame);
  *inner = v;
  return frame;
}

// The value's label, for a row whose value may change.
QLabel* addInfoRow(QVBoxLayout* into, const QString& label, const QString& value) {
  auto* row = new QHBoxLayout();
  auto* l = new QLabel(label);
  l->setFixedWidth(130);
  l->setProperty("muted", true);
  auto* v = new QLabel(value);
  v->setWordWrap(true);
  v->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(l, 0, Qt::AlignTop);
  row->addWidget(v, 1);
  into->addLayout(row);
  return v;
}

QString clientText(const Client* client) { return client ? clientDisplayName(*client) : QStringLiteral("—"); }

QString bienTitle(const Bien* bien) {
  if (!bien) return QStringLiteral("Bien inconnu");
  QStringList parts;
  if (!bien->numeroLot.isEmpty()) parts << "Lot " + bien->numeroLot;
  parts << bien->typeBien;
  return parts.join(' ');
}

// Empty for an unknown property.
QString bienAddress(const Bien* bien) {
  if (!bien) return {};
  return (bien->adresseNumero + " " + bien->adresseRue + ", " + bien->codePostal + " " + bien->ville).trimmed();
}

template <class Row>
const Row* rowIn(const RowMap<Row>& rows, const QString& id) {
  const auto it = rows.constFind(id);
  return it == rows.constEnd() ? nullptr : &it.value();
}

// Sets a label's text only when it differs: the same text would still lay the page out again.
void setTextIfChanged(QLabel* label, const QString& text) {
  if (label && label->text() != text) label->setText(text);
}

QString timerText(int64_t seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

}  // namespace

MissionDetailScreen::MissionDetailScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav,
                                         const QString& missionId, QWidget* parent)
    : PageScaffold(QString(), parent),
      scope_(scope),
      nav_(std::move(nav)),
      missionId_(missionId),
      datePicker_([](QWidget* parent, const QDate& initial) { return pickDate(parent, "Date de visite", initial); }) {
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  setBody(scroll_);
  bottomBar_ = buildBottomBar();
  setBottomBar(bottomBar_);

  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, &MissionDetailScreen::refreshTimer);
  ticker_.start();

  // Under a form or a survey page, the mission's writes wait until it is shown again.
  refresh_ = new RefreshWhenShown(this, [this] { rebuild(); });
  // A client or property write, for this mission's or another's, only sets the texts that changed.
  followPeople_ = new RefreshWhenShown(this, [this] { followClientAndBiens(); });
  try {
    const QList<LiveQueryBase*> sources{scope_.read(missionByIdProvider, missionId_).get(),
                                        scope_.read(diagnostiqueursProvider).get(),
                                        scope_.read(tarifsGlobauxProvider).get()};
    for (LiveQueryBase* q : sources) connect(q, &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
    for (LiveQueryBase* q : {static_cast<LiveQueryBase*>(scope_.read(clientsByIdProvider).get()),
                             static_cast<LiveQueryBase*>(scope_.read(biensByIdProvider).get())})
      connect(q, &LiveQueryBase::updated, followPeople_, &RefreshWhenShown::request);
    connect(&AppThemeController::instance(), &AppThemeController::changed, refresh_, &RefreshWhenShown::request);
  } catch (const std::exception& e) {
    auto* error = new QLabel("Erreur : " + exceptionText(e));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    scroll_->setWidget(error);
    bottomBar_->hide();
    return;
  }
  rebuild();
}

std::optional<Mission> MissionDetailScreen::current() const {
  return scope_.read(missionByIdProvider, missionId_)->value();
}

void MissionDetailScreen::showMessage(const QString& text) {
  if (isVisible()) SnackBar::showMessage(this, text);
}

QPushButton* MissionDetailScreen::button(const QString& text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QToolButton* MissionDetailScreen::toolButton(const QString& tooltip) const {
  for (QToolButton* b : findChildren<QToolButton*>())
    if (b->toolTip() == tooltip) return b;
  return nullptr;
}

void MissionDetailScreen::rebuild() {
  ++builds_;
  refresh_->clear();
  followPeople_->clear();
  built_.reset();
  clientValue_ = nullptr;
  bienLines_.clear();
  devisCard_ = nullptr;
  auto mission = scope_.read(missionByIdProvider, missionId_);
  const int scrollValue = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(14);
  if (mission->hasError()) {
    setTitle(QString());
    auto* error = new QLabel("Erreur : " + mission->error(), content);
    error->setAlignment(Qt::AlignCenter);
    column->addWidget(error, 1);
    bottomBar_->hide();
  } else if (!mission->value()) {
    setTitle(QString());
    auto* none = new QLabel("Mission introuvable", content);
    none->setAlignment(Qt::AlignCenter);
    column->addWidget(none, 1);
    bottomBar_->hide();
  } else {
    setTitle("Détails Mission");
    bottomBar_->show();
    built_ = *mission->value();
    buildMission(column, *built_);
    column->addStretch(1);
  }
  delete scroll_->takeWidget();
  content_ = content;
  scroll_->setWidget(content);
  scroll_->verticalScrollBar()->setValue(scrollValue);
}

void MissionDetailScreen::buildMission(QVBoxLayout* column, const Mission& m) {
  const AppTheme& t = appTheme();
  const RowMap<Client>& clients = scope_.read(clientsByIdProvider)->value();
  const RowMap<Bien>& biens = scope_.read(biensByIdProvider)->value();
  const Client* client = rowIn(clients, m.clientId);
  const QList<MissionBien> missionBiens = parseMissionBiens(m.biens);

  // ---- header
  QVBoxLayout* v = nullptr;
  card(column, &v);
  auto* header = new QHBoxLayout();
  auto* ref = new QLabel(m.reference.isEmpty() ? QStringLiteral("Brouillon") : m.reference);
  ref->setObjectName("missionReference");
  ref->setProperty("textStyle", "titleLarge");
  ref->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(ref, 1);
  const QString statut = m.statut;
  header->addWidget(new StatusBadge(statut, [statut](const AppTheme& th) { return statutColor(th, statut); }));
  v->addLayout(header);

  // ---- visit
  card(column, &v);
  auto* timerRow = new QHBoxLayout();
  auto* timerIcon = new QLabel();
  timerIcon->setPixmap(MaterialIcons::pixmap("timer", 24, t.scheme.primary));
  timerLabel_ = new QLabel(timerText(missionTimerSeconds(m)));
  timerLabel_->setObjectName("visitTimer");
  QFont tf = timerLabel_->font();
  tf.setPixelSize(28);
  tf.setWeight(QFont::Bold);
  tf.setFamilies({"DejaVu Sans Mono", "monospace"});
  timerLabel_->setFont(tf);
  timerRow->addWidget(timerIcon);
  timerRow->addWidget(timerLabel_, 1);
  const bool running = m.timerStart.has_value();
  if (running) {
    auto* pause = new QToolButton();
    pause->setToolTip("Mettre en pause");
    pause->setIcon(MaterialIcons::icon("pause", 24, t.scheme.primary));
    connect(pause, &QToolButton::clicked, this, [this] {
      try {
        scope_.read(missionsRepositoryProvider)->timerPause(missionId_);
      } catch (const std::exception& e) {
        showMessage("Enregistrement impossible : " + exceptionText(e));
      }
    });
    timerRow->addWidget(pause);
  }
  auto* reset = new QToolButton();
  reset->setToolTip("Réinitialiser le chrono");
  reset->setIcon(MaterialIcons::icon("restart_alt", 24, t.scheme.onSurfaceVariant));
  connect(reset, &QToolButton::clicked, this, [this] {
    try {
      scope_.read(missionsRepositoryProvider)->timerReset(missionId_);
    } catch (const std::exception& e) {
      showMessage("Enregistrement impossible : " + exceptionText(e));
    }
  });
  timerRow->addWidget(reset);
  v->addLayout(timerRow);
  auto* visit = new QPushButton(running ? "Reprendre la visite terrain" : "Démarrer la visite terrain");
  visit->setObjectName("fieldVisit");
  visit->setIcon(MaterialIcons::icon(running ? "play_circle" : "directions_walk", 22, Qt::white));
  const QColor green = running ? QColor(21, 128, 61) : QColor(22, 163, 74);
  visit->setStyleSheet(QString("QPushButton#fieldVisit { background: %1; color: white; border: none; }"
                               "QPushButton#fieldVisit:hover { background: %2; }")
                           .arg(green.name(), green.darker(110).name()));
  connect(visit, &QPushButton::clicked, this, &MissionDetailScreen::startFieldVisit);
  v->addWidget(visit);
  auto* visitRow = new QHBoxLayout();
  auto* visitText = new QLabel("Visite : " + (m.dateVisite ? shownDate(*m.dateVisite) : QStringLiteral("À planifier")));
  visitText->setObjectName("visitDate");
  visitRow->addWidget(visitText, 1);
  auto* today = new QPushButton("Aujourd'hui");
  today->setProperty("variant", "text");
  connect(today, &QPushButton::clicked, this, [this] { setVisitDate(Clock::nowDateTime().date()); });
  visitRow->addWidget(today);
  auto* pick = new QToolButton();
  pick->setToolTip("Choisir la date de visite");
  pick->setIcon(MaterialIcons::icon("calendar_month", 22, t.scheme.primary));
  connect(pick, &QToolButton::clicked, this, [this] {
    const auto m = current();
    QDate initial = m && m->dateVisite ? timestamps::parseIsoDate(*m->dateVisite) : QDate();
    if (!initial.isValid()) initial = Clock::nowDateTime().date();
    if (const auto picked = datePicker_(this, initial)) setVisitDate(*picked);
  });
  visitRow->addWidget(pick);
  v->addLayout(visitRow);

  // ---- client & appointment
  card(column, &v, "Client & RDV", "person");
  clientValue_ = addInfoRow(v, "Client", clientText(client));
  if (!m.donneurOrdre.isEmpty()) addInfoRow(v, "Donneur d'ordre", m.donneurOrdre);
  QString rdv = QStringLiteral("À planifier");
  if (m.dateRdv) {
    rdv = shownDate(*m.dateRdv);
    if (m.heureRdv) rdv += " à " + *m.heureRdv;
  }
  addInfoRow(v, "RDV", rdv);
  if (m.diagnostiqueurId)
    for (const SqlRow& r : scope_.read(diagnostiqueursProvider)->value())
      if (r.value("id").toString() == *m.diagnostiqueurId) {
        addInfoRow(v, "Diagnostiqueur", (r.value("prenom").toString() + " " + r.value("nom").toString()).trimmed());
        break;
      }

  // ---- properties
  card(column, &v, QStringLiteral("Biens (%1)").arg(missionBiens.size()), "home_work");
  if (missionBiens.isEmpty()) {
    auto* none = new QLabel("Aucun bien rattaché");
    none->setProperty("muted", true);
    v->addWidget(none);
  }
  for (const MissionBien& mb : missionBiens) {
    const Bien* bien = rowIn(biens, mb.bienId);
    auto* titleLabel = new QLabel(bienTitle(bien));
    titleLabel->setStyleSheet("font-weight: 600;");
    v->addWidget(titleLabel);
    // Kept hidden while the property is unknown, to be shown if it comes back.
    auto* address = new QLabel(bienAddress(bien));
    address->setStyleSheet(QString("font-size: 13px; color: %1;").arg(t.scheme.outline.name()));
    v->addWidget(address);
    if (!bien) address->hide();
    bienLines_ << BienLine{mb.bienId, titleLabel, address};
    auto* diags =
        new QLabel("Diagnostics: " + (mb.diagnostics.isEmpty() ? QStringLiteral("Aucun") : mb.diagnostics.join(", ")));
    diags->setWordWrap(true);
    v->addWidget(diags);
    if (mb.prixHt) {
      auto* price = new QLabel(text_format::decimal1(*mb.prixHt) + " € HT");
      price->setStyleSheet(QString("color: %1; font-weight: 600;").arg(t.scheme.primary.name()));
      v->addWidget(price);
    }
  }
  auto* reports = new QPushButton("Impression des rapports");
  reports->setIcon(MaterialIcons::icon("print", 20, t.scheme.primary));
  connect(reports, &QPushButton::clicked, this, [this] { ImpressionButton::openReports(this, missionId_); });
  v->addWidget(reports);

  // ---- signature
  card(column, &v, "Signature client", "draw");
  if (m.signatureClientUri) {
    const QString uri = *m.signatureClientUri;
    QPixmap image;
    image.loadFromData(QByteArray::fromBase64(uri.mid(uri.lastIndexOf(',') + 1).toLatin1()));
    auto* thumb = new QLabel();
    thumb->setObjectName("signatureThumb");
    if (!image.isNull()) thumb->setPixmap(image.scaled(240, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    v->addWidget(thumb);
  }
  auto* sign = new QPushButton(m.signatureClientUri ? "Resigner" : "Signer");
  sign->setIcon(MaterialIcons::icon("draw", 18, t.scheme.primary));
  connect(sign, &QPushButton::clicked, this, [this] {
    QPointer<MissionDetailScreen> self(this);
    showSignaturePad(this, [self](std::optional<QString> uri) {
      if (self && uri) self->storeSignature(*uri);
    });
  });
  v->addWidget(sign, 0, Qt::AlignLeft);

  // ---- history
  auto* history = new ClickableCard();
  history->setObjectName("historyTile");
  auto* hl = new QHBoxLayout(history);
  hl->setContentsMargins(16, 14, 16, 14);
  auto* hi = new QLabel();
  hi->setPixmap(MaterialIcons::pixmap("history", 22, t.scheme.primary));
  auto* ht = new QLabel("Historique des modifications");
  ht->setStyleSheet("font-weight: 600;");
  auto* ha = new QLabel();
  ha->setPixmap(MaterialIcons::pixmap("chevron_right", 22, t.scheme.onSurfaceVariant));
  hl->addWidget(hi);
  hl->addWidget(ht, 1);
  hl->addWidget(ha);
  connect(history, &ClickableCard::clicked, this,
          [this] { nav_->pushPage(new AuditLogScreen(scope_, nav_, missionId_)); });
  column->addWidget(history);

  // ---- quote & notes
  card(column, &v, "Devis & Notes", "receipt_long");
  if (!m.notes.isEmpty()) {
    auto* notes = new QLabel(m.notes);
    notes->setWordWrap(true);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(notes);
  }
  auto* devisCard = new DevisCard();
  devisCard_ = devisCard;
  setDevisFor(m, missionBiens, client);
  connect(devisCard, &DevisCard::remiseRequested, this, [this, type = m.remiseType, value = m.remiseValeur] {
    const auto r = showRemiseDialog(this, type, value);
    if (!r) return;
    MissionsCompanion c;
    c.remiseType = r->first;
    c.remiseValeur = r->second;
    try {
      scope_.read(missionsRepositoryProvider)->update(missionId_, c);
    } catch (const std::exception& e) {
      showMessage("Enregistrement impossible : " + exceptionText(e));
    }
  });
  v->addWidget(devisCard);
  auto* printRow = new QHBoxLayout();
  auto* devis = new QPushButton("Imprimer devis");
  devis->setIcon(MaterialIcons::icon("description", 18, t.scheme.primary));
  auto* facture = new QPushButton("Imprimer facture");
  facture->setIcon(MaterialIcons::icon("receipt", 18, t.scheme.primary));
  connect(devis, &QPushButton::clicked, this, [this] { print(false); });
  connect(facture, &QPushButton::clicked, this, [this] { print(true); });
  printRow->addWidget(devis, 1);
  printRow->addWidget(facture, 1);
  v->addLayout(printRow);
}

void MissionDetailScreen::setDevisFor(const Mission& m, const QList<MissionBien>& missionBiens, const Client* client) {
  if (!devisCard_) return;
  try {
    devisCard_->setDevis(buildDevis(missionBiens, client ? clientTarifMaps(client->tarifsClient) : QList<TarifMap>{},
                                    m.remiseType, m.remiseValeur,
                                    tarifMaps(scope_.read(tarifsGlobauxProvider)->value()), m.tva));
  } catch (const std::exception& e) {
    showMessage("Erreur : " + exceptionText(e));
  }
}

void MissionDetailScreen::followClientAndBiens() {
  // The mission changed too: the page is made again anyway.
  if (refresh_->isStale() || !built_) return rebuild();
  const RowMap<Client>& clients = scope_.read(clientsByIdProvider)->value();
  const RowMap<Bien>& biens = scope_.read(biensByIdProvider)->value();
  const Client* client = rowIn(clients, built_->clientId);
  setTextIfChanged(clientValue_, clientText(client));
  for (const BienLine& line : std::as_const(bienLines_)) {
    const Bien* bien = rowIn(biens, line.bienId);
    setTextIfChanged(line.title, bienTitle(bien));
    setTextIfChanged(line.address, bienAddress(bien));
    if (line.address && line.address->isHidden() != !bien) line.address->setHidden(!bien);
  }
  // The client's own prices may have changed; the card keeps its rows when the quote is the same.
  setDevisFor(*built_, parseMissionBiens(built_->biens), client);
}

QWidget* MissionDetailScreen::buildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("missionBottomBar");
  bar->setProperty("surface", "bar");
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 10);
  row->setSpacing(8);
  struct Tile {
    const char* icon;
    const char* label;
    std::function<QColor(const AppTheme&)> color;
    std::function<void()> action;
  };
  const QList<Tile> tiles{
      {"delete_outline", "Supprimer", [](const AppTheme& t) { return t.semantic.danger; }, [this] { askDelete(); }},
      {"close", "Fermer", [](const AppTheme& t) { return t.scheme.outline; }, [this] { nav_->go("/missions"); }},
      {"file_download", "Import", [](const AppTheme&) { return kAmber; }, [this] { importBundle(); }},
      {"ios_share", "Export", [](const AppTheme&) { return kIndigo; }, [this] { showExportChoices(); }},
      {"edit", "Modifier", [](const AppTheme& t) { return t.scheme.primary; },
       [this] { nav_->push("/missions/" + missionId_ + "/modifier", this); }},
  };
  for (const Tile& tile : tiles) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QString("tile") + tile.label);
    b->setText(QString::fromUtf8(tile.label));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto style = [b, color = tile.color, icon = QString(tile.icon)] {
      const QColor c = color(appTheme());
      b->setIcon(MaterialIcons::icon(icon, 22, c));
      b->setStyleSheet(QString("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                               " font-size: 11px; font-weight: 600; padding: 6px 4px; }"
                               "QToolButton:hover { background: %4; }")
                           .arg(c.name(), withOpacity(c, 0.12).name(QColor::HexArgb),
                                withOpacity(c, 0.35).name(QColor::HexArgb), withOpacity(c, 0.2).name(QColor::HexArgb)));
    };
    style();
    connect(&AppThemeController::instance(), &AppThemeController::changed, b, style);
    connect(b, &QToolButton::clicked, this, tile.action);
    row->addWidget(b, 1);
  }
  return bar;
}

void MissionDetailScreen::refreshTimer() {
  if (!timerLabel_) return;
  try {
    if (const auto m = current()) timerLabel_->setText(timerText(missionTimerSeconds(*m)));
  } catch (const std::exception&) {
  }
}

void MissionDetailScreen::startFieldVisit() {
  auto& repo = *scope_.read(missionsRepositoryProvider);
  try {
    const auto m = repo.byId(missionId_);
    if (m && !m->timerStart) repo.timerStart(missionId_);
  } catch (const std::exception& e) {
    showMessage("Enregistrement impossible : " + exceptionText(e));
    return;
  }
  QPointer<MissionDetailScreen> self(this);
  ProviderScope* scope = &scope_;
  const QString id = missionId_;
  nav_->push("/missions/" + id + "/mesurage", this, [self, scope, id](const QVariant&) {
    try {
      auto& repo = *scope->read(missionsRepositoryProvider);
      const auto m = repo.byId(id);
      if (m && m->timerStart) repo.timerPause(id);
    } catch (const std::exception& e) {
      if (self) self->showMessage("Enregistrement impossible : " + exceptionText(e));
    }
  });
}

void MissionDetailScreen::setVisitDate(const QDate& date) {
  try {
    scope_.read(driftDbProvider)
        ->db()
        .execute("UPDATE missions SET date_visite = ?, updated_at = ? WHERE id = ?",
                 {date.toString(Qt::ISODate), timestamps::isoUtcNow(), missionId_});
    scope_.read(missionByIdProvider, missionId_)->refresh();
  } catch (const std::exception& e) {
    showMessage("Enregistrement impossible : " + exceptionText(e));
  }
}

void MissionDetailScreen::storeSignature(const QString& dataUri) {
  try {
    scope_.read(driftDbProvider)
        ->db()
        .execute("UPDATE missions SET signature_client_uri = ?, updated_at = ? WHERE id = ?",
                 {dataUri, timestamps::isoUtcNow(), missionId_});
    scope_.read(missionByIdProvider, missionId_)->refresh();
  } catch (const std::exception& e) {
    showMessage("Enregistrement impossible : " + exceptionText(e));
  }
}

void MissionDetailScreen::askDelete() {
  confirmAction(
      this, "Supprimer cette mission ?", "Supprimer",
      [self = QPointer<MissionDetailScreen>(this)] {
        if (!self) return;
        try {
          self->scope_.read(missionsRepositoryProvider)->softDelete(self->missionId_);
        } catch (const std::exception& e) {
          self->showMessage("Enregistrement impossible : " + exceptionText(e));
          return;
        }
        self->nav_->go("/missions");
      },
      "La mission ira dans la corbeille (restaurable).", /*destructive=*/true);
}

void MissionDetailScreen::print(bool facture) {
  try {
    const SavedPdf saved = QuotePdfService::print(*scope_.read(driftDbProvider), missionId_,
                                                  facture ? DocKind::facture : DocKind::devis, DocumentsPaths::root());
    showMessage("Enregistré dans " + saved.path);
    Platform::fileSharer().share(this, ShareRequest{saved.path, QStringLiteral("application/pdf"), {}});
  } catch (const std::exception& e) {
    showMessage("Génération impossible : " + exceptionText(e));
  }
}

void MissionDetailScreen::showExportChoices() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);
  QList<QPair<ClickableCard*, std::function<void()>>> entries;
  auto entry = [&](const QString& icon, const QString& title, const QString& subtitle, std::function<void()> action) {
    ClickableCard* row = BottomSheet::detailRow(icon, title, subtitle);
    row->setObjectName("exportChoice");
    column->addWidget(row);
    entries.append({row, std::move(action)});
  };
  entry("inventory_2", "Export interne (.diagexp)", "Bundle complet — transfert vers une autre tablette Tarvelinko",
        [this] { exportBundle(); });
  entry("folder_zip", "Générer zip pour logiciel", "Export Liciel — XML Élec/Gaz + pièces + photos (CP1252)",
        [this] { exportLiciel(); });
  BottomSheet* sheet = BottomSheet::open(this, content);
  for (auto& [row, action] : entries)
    connect(row, &ClickableCard::clicked, this, [sheet, action = action] {
      sheet->done(0);
      action();
    });
}

void MissionDetailScreen::exportBundle() {
  try {
    const auto m = current();
    if (!m) throw std::runtime_error("Mission introuvable");
    auto dossier = scope_.read(dossierDbProvider, missionId_);
    const DiagexpExport out =
        DiagexpService(*scope_.read(driftDbProvider)).exportMission(DocumentsPaths::root(), *dossier, *m);
    const QString types = out.types.isEmpty() ? QStringLiteral("mission seule") : out.types.join(", ");
    showMessage(QStringLiteral("Export créé (%1) — %2 Ko").arg(types).arg(out.sizeBytes / 1024));
    Platform::fileSharer().share(this, ShareRequest{out.path, QStringLiteral("application/json"), {}});
  } catch (const std::exception& e) {
    showMessage("Export impossible : " + exceptionText(e));
  }
}

void MissionDetailScreen::exportLiciel() {
  try {
    const auto m = current();
    if (!m) throw std::runtime_error("Mission introuvable");
    auto dossier = scope_.read(dossierDbProvider, missionId_);
    const QString path = LicielExportService::load().createExport(DocumentsPaths::root(), *dossier, m->reference);
    showMessage(QStringLiteral("ZIP Liciel créé — %1 Ko").arg(QFileInfo(path).size() / 1024));
    Platform::fileSharer().share(this, ShareRequest{path, QStringLiteral("application/zip"), {}});
  } catch (const std::exception& e) {
    showMessage("Export Liciel impossible : " + exceptionText(e));
  }
}

void MissionDetailScreen::importBundle() {
  QPointer<MissionDetailScreen> self(this);
  Platform::filePicker().pickFile(this, "Tarvelinko", {"diagexp", "json"}, [self](std::optional<QString> path) {
    if (!self || !path) return;
    try {
      const QString newId =
          DiagexpService(*self->scope_.read(driftDbProvider)).importBundle(*path, DocumentsPaths::root());
      self->showMessage("Mission importée avec ses diagnostics.");
      self->nav_->push("/missions/" + newId, self);
    } catch (const std::exception& e) {
      self->showMessage("Import impossible : " + exceptionText(e));
    }
  });
}

static const ScreenRegistration kMissionDetailScreen("MissionDetailScreen", [](const ScreenContext& c,
                                                                               const RouteArgs& a) -> QWidget* {
  return new MissionDetailScreen(c.scope, std::make_shared<RouterNavigation>(c.router), a.text("missionId"));
});
