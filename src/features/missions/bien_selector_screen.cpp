/*
 * Lets the user pick a mission's property, tick diagnostics and set a price, with the choice held
 * in a BienSelection. User actions change that object, tell the edit session, and then refresh the
 * widgets from it through rebuild() and showDiagnostics(). Database updates come by another path:
 * the live queries ask for a refresh, follow() compares a snapshot with the last one shown, and
 * only a difference leads to rebuild(). The edit session writes the selection back to the mission.
 */
#include "features/missions/bien_selector_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "services/providers.h"
#include "shared/form_fields.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "features/biens/bien_display_address.h"
#include "features/clients/client_tarif.h"
#include "features/missions/mission_labels.h"
#include "features/missions/missions_repository.h"
#include "shared/clickable_card.h"
#include "shared/edit_session.h"
#include "shared/flow_layout.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "shared/number_field.h"
#include "platform/error_text.h"

BienSelectorScreen::BienSelectorScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav,
                                       const QString& missionId, const QString& clientId, QWidget* parent)
    : PageScaffold("Choix du bien ", parent),
      scope_(scope),
      nav_(std::move(nav)),
      missionId_(missionId),
      clientId_(clientId) {
  // The mission is stored: its choice, changed here, is stored on every way out.
  edits_ = new EditSession(
      this, [this] { scope_.read(missionsRepositoryProvider)->setBiens(missionId_, selection_.selection()); });
  edits_->begin(false);
  // Leaving goes through the session, which is given the pop as a continuation rather than having
  // the page close at once.
  setBackHandler([this] { edits_->leave([this] { nav_->pop(this); }); });
  connect(addAction("add_home", "Créer un bien"), &QToolButton::clicked, this, [this] {
    // The property made there comes back here, chosen.
    nav_->push("/biens/nouveau?client=" + QUrl::toPercentEncoding(clientId_) + "&choix=1", this,
               [this](const QVariant& result) {
                 const QString id = result.toString();
                 // tapBien() on a property already selected would deselect it, hence the check. An
                 // empty result, as when nothing was created, leaves the choice alone.
                 if (!id.isEmpty() && !selection_.isSelected(id)) {
                   selection_.tapBien(id);
                   edits_->changed();
                 }
                 rebuild();
                 showDiagnostics();
               });
  });
  validate_ = new QPushButton("Valider", this);
  validate_->setProperty("variant", "text");
  addActionWidget(validate_);
  connect(validate_, &QPushButton::clicked, this, &BienSelectorScreen::validate);

  auto* body = new QWidget(scrolledBodyParent());
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(10);
  search_ = form_fields::searchField(QStringLiteral("Rechercher un bien (adresse, lot, porte…)"), body);
  form_fields::addClearButton(search_);
  column->addWidget(search_);
  connect(search_, &QLineEdit::textChanged, this, &BienSelectorScreen::rebuild);
  error_ = new QLabel(body);
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);
  list_ = new QWidget(body);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(8);
  column->addWidget(list_);
  count_ = new QLabel(body);
  count_->setProperty("fontPx", 12);
  count_->setProperty("tone", "outline");
  column->addWidget(count_);

  diagnostics_ = new QWidget(body);
  auto* d = new QVBoxLayout(diagnostics_);
  d->setContentsMargins(0, 8, 0, 0);
  d->setSpacing(8);
  auto* title = new QLabel("Diagnostics à réaliser :", diagnostics_);
  title->setProperty("bold", true);
  d->addWidget(title);
  tarifsClient_ = new QLabel("Tarifs client appliqués", diagnostics_);
  tarifsClient_->setProperty("fontPx", 12);
  d->addWidget(tarifsClient_);
  auto* chipsBox = new QWidget(diagnostics_);
  auto* flow = new FlowLayout(chipsBox, 0, 8, 8);
  for (const QString& label : mission_labels::diagnosticTypes()) {
    auto* chip = new QPushButton(chipsBox);
    chip->setProperty("chip", true);
    chip->setProperty("label", label);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    flow->addWidget(chip);
    chips_ << chip;
    // The label is captured by value because the loop variable is gone by the time a chip is
    // clicked.
    connect(chip, &QPushButton::clicked, this, [this, label] {
      try {
        selection_.toggleDiagnostic(label, clientTarifs(), globalTarifs());
        edits_->changed();
      } catch (const std::exception& e) {
        SnackBar::showMessage(this, "Erreur : " + userErrorText(e));
      }
      // A checkable button flips itself on click, before the selection is consulted. Rebuilding
      // even after an error sets its checked state again from the diagnostics really held.
      rebuild();
    });
  }
  d->addWidget(chipsBox);
  d->addWidget(new QLabel("Prix HT pour ce bien", diagnostics_));
  price_ = new NumberField(NumberField::Kind::Money, "prixField", diagnostics_);
  d->addWidget(price_);
  connect(price_, &NumberField::valueEdited, this,
          [this](std::optional<double> v) {
            selection_.setPriceText(NumberField::textOf(v));
            // Recording the typed price as already shown keeps showDiagnostics() from writing it
            // back into the field while the user is typing.
            priceShown_ = selection_.priceText();
            edits_->changed();
          });
  column->addWidget(diagnostics_);
  column->addStretch(1);
  setBody(body, true);

  try {
    if (const auto m = scope_.read(missionsRepositoryProvider)->byId(missionId_))
      selection_.load(parseMissionBiens(m->biens));
    // Made before the connections below, which use it as receiver, and before the first follow(),
    // which calls it. If a read fails, the constructor returns without reaching follow().
    refresh_ = new RefreshWhenShown(this, [this] { follow(); });
    // The three queries have different types; the casts give the list one element type, so a
    // single loop can connect them all.
    for (LiveQueryBase* q : {static_cast<LiveQueryBase*>(scope_.read(biensOfClientProvider, clientId_).get()),
                             static_cast<LiveQueryBase*>(scope_.read(clientsByIdProvider).get()),
                             static_cast<LiveQueryBase*>(scope_.read(tarifsGlobauxProvider).get())})
      connect(q, &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
  } catch (const std::exception& e) {
    error_->setText("Erreur : " + userErrorText(e));
    error_->show();
    search_->hide();
    diagnostics_->hide();
    validate_->setEnabled(false);
    return;
  }
  follow();
}

// Gathers everything from the database that can alter the page into one comparable value. Whatever
// the page comes to show from a query must be added here too, otherwise follow() would see no
// difference and skip the redraw. An unknown client leaves tarifsClient unset.
BienSelectorScreen::Data BienSelectorScreen::data() const {
  Data d;
  auto biens = scope_.read(biensOfClientProvider, clientId_);
  d.biens = biens->value();
  d.error = biens->hasError() ? biens->error() : QString();
  const auto& clients = scope_.read(clientsByIdProvider)->value();
  if (const Client* client = clients.row(clientId_)) d.tarifsClient = client->tarifsClient;
  for (const SqlRow& row : scope_.read(tarifsGlobauxProvider)->value()) d.tarifs << row.toMap();
  return d;
}

// Runs once at the end of the constructor and then for each refresh. User actions call rebuild()
// directly instead, since a changed choice is not part of the compared data.
void BienSelectorScreen::follow() {
  refresh_->clear();
  // Writes of other clients, properties or prices change nothing here.
  if (!shown_.take(data())) return;
  rebuild();
}

// Read afresh at each call, so a tariff edited elsewhere counts from the next click. An unknown
// client gives an empty list, which also hides the "Tarifs client appliqués" label.
QList<TarifMap> BienSelectorScreen::clientTarifs() const {
  const auto& clients = scope_.read(clientsByIdProvider)->value();
  auto it = clients.constFind(clientId_);
  return it == clients.constEnd() ? QList<TarifMap>{} : clientTarifMaps(it->tarifsClient);
}

QList<TarifMap> BienSelectorScreen::globalTarifs() const {
  return tarifMaps(scope_.read(tarifsGlobauxProvider)->value());
}

// Returns null when no chip carries this label. The lookup uses the stored property because the
// visible text may have a price added.
QPushButton* BienSelectorScreen::chip(const QString& label) const {
  for (QPushButton* c : chips_)
    if (c->property("label").toString() == label) return c;
  return nullptr;
}

QList<QWidget*> BienSelectorScreen::tiles() const {
  QList<QWidget*> out;
  // Layout items without a widget, such as spacers, are skipped.
  for (int i = 0; i < listLayout_->count(); ++i)
    if (QWidget* w = listLayout_->itemAt(i)->widget()) out << w;
  return out;
}

// Brings title, error, tiles, count and diagnostics in line with the selection, the search text
// and the queries. It may be called at any time after the widgets exist, and repeated calls with
// nothing changed present the same tiles, since they are placed by property id and text key.
void BienSelectorScreen::rebuild() {
  const AppTheme& t = appTheme();
  setTitle(QString("Choix du bien ") + (selection_.selection().isEmpty() ? "" : "✓"));
  auto biens = scope_.read(biensOfClientProvider, clientId_);
  if (biens->hasError()) {
    error_->setText("Erreur : " + biens->error());
    error_->show();
  } else {
    error_->hide();
  }
  if (!tiles_) tiles_ = std::make_unique<KeyedWidgets>(listLayout_);
  const RowList<Bien>& all = biens->value();
  const std::vector<Bien> shown = BienSelection::visibleBiens(all, selection_, search_->text());
  const QString theme = KeyedWidgets::themeKey();
  for (const Bien& b : shown) {
    QStringList parts{b.typeBien};
    if (!b.numeroLot.isEmpty()) parts << "Lot " + b.numeroLot;
    if (!b.numeroPorte.isEmpty()) parts << "Porte " + b.numeroPorte;
    const bool selected = selection_.isSelected(b.id);
    // This key decides whether a tile is made again, so it must hold everything tile() draws:
    // address, subtitle, selected state, and the theme, because the icon is painted in a theme
    // colour. A detail drawn but left out of the key would stay stale.
    const QString texts = QStringList{bienDisplayAddress(b), parts.join(" · "), selected ? "1" : "0", theme}.join('\n');
    tiles_->place(b.id, texts, [&] { return tile(b, parts, selected); });
  }
  tiles_->finish();
  // Without a search at most three tiles show, so the count matters only beyond that: seven
  // properties give "3 sur 7 biens affichés".
  count_->setVisible(all.size() > 3);
  count_->setText(QStringLiteral("%1 sur %2 biens affichés · affinez avec la recherche").arg(shown.size()).arg(all.size()));
  showDiagnostics();
}

QWidget* BienSelectorScreen::tile(const Bien& b, const QStringList& parts, bool selected) {
  const AppTheme& t = appTheme();
  auto* tile = new ClickableCard(list_);
  tile->setObjectName("bienTile");
  tile->setCursor(Qt::PointingHandCursor);
  auto* h = new QHBoxLayout(tile);
  h->setContentsMargins(14, 10, 14, 10);
  auto* check = new QLabel(tile);
  check->setPixmap(selected ? MaterialIcons::pixmap("check_circle", 24, t.scheme.primary)
                            : MaterialIcons::pixmap("radio_button_unchecked", 24, t.scheme.outline));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(bienDisplayAddress(b), tile);
  title->setProperty("semibold", true);
  auto* subtitle = new QLabel(parts.join(" · "), tile);
  subtitle->setProperty("muted", true);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  h->addWidget(check);
  h->addSpacing(8);
  h->addLayout(texts, 1);
  tile->setProperty("bienId", b.id);
  tile->setProperty("selected", selected);
  // The id is copied into the handler because b refers to a row in a list local to rebuild(), gone
  // before any click.
  connect(tile, &ClickableCard::clicked, this, [this, id = b.id] {
    selection_.tapBien(id);
    edits_->changed();
    rebuild();
  });
  return tile;
}

// Fills the lower part from the current property, or hides it when there is none. It writes to the
// chips and the price field but never to the selection, so it can follow any change.
void BienSelectorScreen::showDiagnostics() {
  const MissionBien* current = selection_.current();
  diagnostics_->setVisible(current != nullptr);
  if (!current) return;
  const QList<TarifMap> client = clientTarifs();
  const QList<TarifMap> global = globalTarifs();
  tarifsClient_->setVisible(!client.isEmpty());
  for (QPushButton* c : chips_) {
    const QString label = c->property("label").toString();
    QString text = label;
    try {
      // Each chip is priced alone, so the figure is for that single diagnostic, rounded to whole
      // euros: 95 is added as "(95 €)". If the tariffs cannot be read, the chip keeps its bare
      // label and still works.
      if (const auto unit = computePriceFromTarifs({label}, client, global))
        text += " (" + text_format::french(*unit, 0) + "\u00A0€)";
    } catch (const std::exception&) {
    }
    c->setText(text);
    c->setChecked(current->diagnostics.contains(label));
  }
  // Only a price the page proposed (a diagnostic ticked, another property) is put in the
  // field: a refresh of the data never touches what the user typed there.
  if (selection_.priceText() != priceShown_) {
    price_->setText(selection_.priceText());
    priceShown_ = selection_.priceText();
  }
}

void BienSelectorScreen::validate() {
  // Reported even when nothing was touched on the page. The page closes only if submit() returns
  // true; otherwise it stays open with the choice intact.
  edits_->changed();
  if (edits_->submit()) nav_->pop(this);
}

static const ScreenRegistration kBienSelectorScreen("BienSelectorScreen", [](const ScreenContext& c,
                                                                             const RouteArgs& a) -> QWidget* {
  return new BienSelectorScreen(c.scope, std::make_shared<RouterNavigation>(c.router), a.text("missionId"),
                                a.text("clientId"), c.parent);
});
