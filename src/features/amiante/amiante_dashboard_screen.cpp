/*
 * Lists the zones of an asbestos survey as cards with their samples, and starts the actions on
 * them. build() loads zones and samples into zpsos_ and samples_, and showZones() derives the
 * summary from these two lists and sets the cards. After a write, patch() rereads only the rows
 * written, moves them to their sorted place in the lists and refreshes the cards concerned; when
 * it cannot, it returns false and a rebuild reloads everything. Sample results still waiting in
 * the edit session are laid over the stored rows before they enter the lists.
 */
#include "features/amiante/amiante_dashboard_screen.h"

#include "data/db/sqlite_db.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_releve.h"
#include "features/shared/survey_widgets.h"
#include "features/shared/trash_sheet.h"
#include "shared/alert_dialog.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/keyed_widgets.h"
#include "shared/pictured_button.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/segmented_selector.h"
#include "shared/theme.h"
#include "shared/text_label.h"
#include "shared/stacking_row.h"

namespace {

// A sample's result pills take the colour of their result, tinted when current.
const AppStyleRules pillRules([](const AppTheme& theme) {
  // The selectors match the dynamic properties set by resultPill() and showPill(), so names and
  // values must agree. The rule for the current pill changes only the background, to the tone's
  // colour at 12% opacity.
  QString css;
  for (const auto& [tone, colour] : {std::pair{"danger", theme.semantic.danger}, std::pair{"success", theme.semantic.success}})
    css += QString("QPushButton[resultTone=\"%1\"] { color: %2; border: 1px solid %2; border-radius: 12px; padding: 0 10px;"
                   " min-height: 24px; max-height: 24px; background: %3; font-weight: 600; }\n"
                   "QPushButton[resultTone=\"%1\"][current=\"true\"] { background: %4; }\n")
               .arg(QLatin1String(tone), colour.name(), cssColor(QColor(Qt::transparent)),
                    cssColor(withOpacity(colour, 0.12)));
  return css;
});

QLabel* bold(const QString& text) {
  auto* l = new TextLabel(text);
  l->setWordWrap(true);
  l->setProperty("bold", true);
  return l;
}

// Drawn through the sheet once per look, state and size: a home shown again paints them
// from their pictures.
QPushButton* textButton(const QString& label, const QString& objectName) {
  auto* b = new PicturedButton(label, nullptr, WidgetPicture::Under::Painted);
  b->setObjectName(objectName);
  b->setProperty("variant", "text");
  return b;
}

// A small outlined pill in the colour of its tone ("danger", "success"), tinted when it is
// the current result: a pill shown current or not again is styled alone.
void showPill(QPushButton* pill, bool current) {
  // Leaving early when nothing changes avoids restyling, which matters because showResultat()
  // calls this for both pills of a line at each refresh.
  if (pill->property("current").toBool() == current) return;
  pill->setProperty("current", current);
  // A pill not yet polished will read the property when it first gets its style. One already
  // polished must be unpolished and polished again, since Qt does not re-evaluate property
  // selectors by itself.
  if (!pill->testAttribute(Qt::WA_WState_Polished)) return;
  pill->style()->unpolish(pill);
  pill->style()->polish(pill);
  pill->update();
}

QPushButton* resultPill(const QString& result, const char* tone, bool current) {
  auto* b = new PicturedButton(result, nullptr, WidgetPicture::Under::Painted);
  b->setObjectName("pill_" + result);
  b->setCursor(Qt::PointingHandCursor);
  // Both properties are set before the first polish, so a new pill needs no second styling.
  b->setProperty("current", current);
  b->setProperty("resultTone", QLatin1String(tone));
  return b;
}

// A sample's line shows its result: the text under its title and the pill tinted.
void showResultat(QWidget* tile, const QString& resultat) {
  if (auto* sous = tile->findChild<QLabel*>("prelevementResultat")) sous->setText(resultat);
  // The pill whose text equals the result is tinted. An empty result, or one that is neither
  // pill's text, leaves both plain, which also clears an earlier choice.
  for (auto* pill : tile->findChildren<QPushButton*>())
    if (pill->objectName().startsWith(QLatin1String("pill_"))) showPill(pill, pill->text() == resultat);
}

}  // namespace

// A zone's card: made once per zone, then set to the zone's values at each write; its
// samples' lines are kept by key.
class AmianteZpsoCard : public QFrame {
 public:
  // These pointers stay null until zpsoCard() fills them; the widgets then belong to the card
  // through its layouts.
  QLabel* titre = nullptr;
  QLabel* materiau = nullptr;
  QPushButton* statuer = nullptr;
  std::unique_ptr<KeyedWidgets> samples;
  // The accent colour last applied, kept so that showZpso() restyles the card only when it
  // changes.
  QColor border;
  // What the deletion names: the zone and its samples.
  QString zone;
  // A ready-made piece of the confirmation sentence with its leading space, such as " et ses 3
  // prélèvements"; empty when the zone has no samples.
  QString withSamples;
};

AmianteDashboardScreen::AmianteDashboardScreen(ProviderScope& scope, const QString& missionId,
                                               const QString& typeMission, QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent) {
  setObjectName("amianteDashboardScreen");
  addPageAction(new ImpressionButton(missionId));
  QToolButton* trash = addAction("restore_from_trash", "Corbeille des ZPSO");
  trash->setObjectName("corbeille");
  connect(trash, &QToolButton::clicked, this, &AmianteDashboardScreen::openTrash);
  rebuild();
}

void AmianteDashboardScreen::openTrash() {
  // Shared with the sheet's callbacks, which run after this method has returned.
  std::shared_ptr<AmianteRepository> repository;
  if (!read([&] { repository = scope_.read(amianteRepoProvider, {missionId_, typeMission_}); })) return;
  // Carries the new numbers from the restore callback to the handler of the restored signal. Each
  // restore overwrites it, so an empty list means the last one kept its numbers.
  auto renumbered = std::make_shared<QStringList>();
  TrashSheet* sheet = TrashSheet::open(
      this, QStringLiteral("Corbeille des ZPSO"),
      [repository] {
        QList<TrashItem> items;
        for (const QVariantMap& z : repository->deletedZpsos()) {
          // The title grows only by what exists: number alone, then " — " and the trimmed name,
          // then the count of deleted samples, for instance " · 2 prélèvement(s)".
          QString title = z.value("numero_zpso").toString();
          if (const QString nom = z.value("nom").toString().trimmed(); !nom.isEmpty()) title += " — " + nom;
          if (const int n = repository->deletedPrelevementsOf(z.value("id").toString()); n > 0)
            title += QString(" · %1 prélèvement(s)").arg(n);
          items.append({z.value("id").toString(), title, z.value("deleted_at").toString()});
        }
        return items;
      },
      [repository, renumbered](const QString& id) { *renumbered = repository->restoreZpso(id); });
  connect(sheet, &TrashSheet::restored, this, [this, renumbered] {
    catchUp();
    // A number taken meanwhile is not given twice: the user is told the new one.
    if (!renumbered->isEmpty())
      SnackBar::showMessage(this, "Restaurée avec un autre numéro, le sien ayant été repris : " +
                                      renumbered->join(", ") + ".");
  });
}

AmianteDashboardScreen::~AmianteDashboardScreen() = default;

void AmianteDashboardScreen::build() {
  AmianteRepository& r = repo();
  diagId_ = r.diagId();
  zpsos_ = r.zpsos();
  samples_.clear();
  // Samples are grouped by zone id in the order the repository returns them. The overlay keeps a
  // refused result visible through a full reload.
  for (const QVariantMap& p : r.prelevements()) samples_[p.value("zpso_id").toString()] << withWaiting(p);
  setTitle("Diagnostic Amiante");

  const AppTheme& theme = appTheme();
  // Three theme colours stand for the theme. When one differs the content is made anew, because
  // icons such as the delete button's take their colour at creation.
  const QString themeKey = theme.cardColor.name() + theme.semantic.danger.name() + theme.semantic.success.name();
  // Existing widgets are reused only if they are still the body on display and were made under the
  // same colours.
  const bool fresh = !content_ || body() != content_ || themeKey != themeShown_;
  if (fresh) {
    themeShown_ = themeKey;
    makeContent();
  }
  // Null means no restriction: after a reload every card is set to its values.
  showZones(nullptr);
  // A new content goes in whole: widgets added to a page in place are styled one by one.
  if (fresh) setBody(content_, true, {nouvelle_});
}

namespace {

// Whether row a comes before row b in the order SQLite gives by that text column: NULL
// first, then by the bytes of the text.
bool storedBefore(const QVariantMap& a, const QVariantMap& b, const QString& column) {
  // A column missing from the row gives an invalid variant, which also counts as null.
  const QVariant& x = a.value(column);
  const QVariant& y = b.value(column);
  // Two nulls come out as neither before the other, that is, as equal.
  if (x.isNull() || y.isNull()) return x.isNull() && !y.isNull();
  // Comparison is by bytes, not by number: "10" comes before "2". The order must match the
  // query's, or a patched list would differ from a reloaded one.
  return x.toString().toUtf8() < y.toString().toUtf8();
}

// Puts row in rows at its place by column; false when another row holds the same value
// (SQLite's order between them is not known).
bool insertInOrder(QList<QVariantMap>& rows, const QVariantMap& row, const QString& column) {
  // Needs rows already sorted by the same column. With "A" and "C" present, "B" finds "C", which
  // it precedes, and goes in at index 1; a second "C" finds its equal and is refused.
  const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                   [&](const QVariantMap& a, const QVariantMap& b) { return storedBefore(a, b, column); });
  if (at != rows.end() && !storedBefore(row, *at, column)) return false;
  rows.insert(at, row);
  return true;
}

int indexOfId(const QList<QVariantMap>& rows, const QString& id) {
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i].value("id").toString() == id) return i;
  return -1;
}

}  // namespace

// A false return may come after the lists were partly changed, so the caller must follow it with a
// full reload, as wroteHere() does.
bool AmianteDashboardScreen::patch(const TableChanges& changes) {
  // Without a diagnostic id there is nothing to test a row's ownership against, and without the
  // displayed content there are no cards to update.
  if (!content_ || body() != content_ || !zones_ || diagId_.isEmpty()) return false;
  // The diagnostic row shows nothing here; a row made or removed may change which is this survey's.
  if (changes.touches(AmianteRepository::kDiagTable)) {
    const QHash<qint64, RowEvent>* diag = changes.rowidsOf(AmianteRepository::kDiagTable);
    // A null pointer here means the table was written but the change cannot be told row by row,
    // which only a reload can answer.
    if (!diag) return false;
    for (const RowEvent event : *diag)
      if (event != RowEvent::Updated) return false;
  }
  // Stands in for a table that was not written, which keeps null free to mean "rows unknown". It
  // must outlive the two pointers below, hence a local of the whole method.
  const QHash<QString, RowEvent> none;
  const auto written = [&](const char* table) {
    return changes.touches(QLatin1String(table)) ? changes.rowsOf(QLatin1String(table)) : &none;
  };
  const QHash<QString, RowEvent>* zones = written(AmianteRepository::kZpsoTable);
  const QHash<QString, RowEvent>* samples = written(AmianteRepository::kPrelevementTable);
  if (!zones || !samples) return false;
  // Deleted rows are left out since they can no longer be read; the loops below still take them
  // off the lists.
  const auto read = [](const QHash<QString, RowEvent>& rows) {
    QStringList ids;
    for (auto it = rows.begin(); it != rows.end(); ++it)
      if (it.value() != RowEvent::Deleted) ids << it.key();
    return ids;
  };
  AmianteRepository& r = repo();
  // Both reads come before the first change to the lists, so an error raised here leaves zpsos_
  // and samples_ intact.
  const QList<QVariantMap> zoneRows = r.zpsosWithIds(read(*zones));
  const QList<QVariantMap> sampleRows = r.prelevementsWithIds(read(*samples));
  // Moving a zone to the trash can arrive as an ordinary update with deleted_at set. Such a row is
  // taken off its list and, failing this test, not put back.
  const auto live = [this](const QVariantMap& row) {
    return row.value("deleted_at").isNull() && row.value("diag_id").toString() == diagId_;
  };

  QSet<QString> shown;
  // Written zones are all removed before any is inserted again. A renumbered zone then lands at
  // its new place, and two zones that swap numbers do not collide with their old entries.
  for (auto it = zones->begin(); it != zones->end(); ++it) {
    if (const int at = indexOfId(zpsos_, it.key()); at >= 0) zpsos_.removeAt(at);
    shown << it.key();
  }
  for (const QVariantMap& z : zoneRows)
    if (live(z) && !insertInOrder(zpsos_, z, QStringLiteral("numero_zpso"))) return false;
  // The list that holds a sample is searched for by id, because the write may have moved the
  // sample to another zone. The old zone is marked here and the new one below, so both cards are
  // refreshed.
  for (auto it = samples->begin(); it != samples->end(); ++it) {
    for (auto list = samples_.begin(); list != samples_.end(); ++list)
      if (const int at = indexOfId(*list, it.key()); at >= 0) {
        list->removeAt(at);
        shown << list.key();
        break;
      }
  }
  for (const QVariantMap& read : sampleRows) {
    if (!live(read)) continue;
    // Without the overlay, an unrelated write to this sample would put the stored result back over
    // one still waiting.
    const QVariantMap p = withWaiting(read);
    const QString zone = p.value("zpso_id").toString();
    if (!insertInOrder(samples_[zone], p, QStringLiteral("numero_echantillon"))) return false;
    shown << zone;
  }
  showZones(&shown);
  return true;
}

void AmianteDashboardScreen::showZones(const QSet<QString>* only) {
  // The summary always takes all zones and samples, even for a partial refresh, since the presence
  // banner and the zone count depend on the whole survey.
  QList<QVariantMap> samples;
  for (const QList<QVariantMap>& own : samples_) samples += own;
  const AmianteReleve releve = amianteReleve(zpsos_, samples);
  presence_->setVisible(releve.presence());
  header_->setTitle(QString("ZPSO (%1)").arg(releve.zones.size()));

  if (zpsos_.isEmpty()) {
    zones_->place("aucuneZpso", {}, [] {
      auto* empty = new EmptyState("layers", "Aucune ZPSO", "Créez une Zone Présentant des Similitudes d'Ouvrage.");
      empty->setObjectName("aucuneZpso");
      return empty;
    });
  }
  for (qsizetype i = 0; i < zpsos_.size(); ++i) {
    // Row i of zpsos_ is paired with zone i of the summary, so amianteReleve() must keep their
    // number and order.
    const QString id = releve.zones[i].id;
    bool made = false;
    // The cast holds because keys starting with "z/" are only ever made by zpsoCard(). The prefix
    // also keeps zone ids apart from the key of the empty state.
    auto* card = static_cast<AmianteZpsoCard*>(zones_->place("z/" + id, {}, [&] {
      made = true;
      return zpsoCard(id);
    }));
    // A new card has blank labels and must be filled even when its zone is not in the requested
    // set.
    if (made || !only || only->contains(id)) showZpso(card, releve.zones[i], samples_.value(id));
  }
  // Closes the pass: a removed zone's card, or the empty state once a zone exists, goes by not
  // having been placed again.
  zones_->finish();
}

void AmianteDashboardScreen::makeContent() {
  if (content_ && !content_->parentWidget()) delete content_;  // one left unshown by a failed build
  zones_.reset();
  const AmianteMissionType type = amianteMissionType(typeMission_);
  content_ = new QWidget;
  content_->setObjectName("amianteContent");
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(16, 16, 16, 88);  // room for the floating button
  col->setSpacing(12);
  QFrame* norme = survey_widgets::normeCard("NF X 46-020 (Août 2017)",
                                            type.label + "\nListes concernées : " + type.listes.join(", "));
  col->addWidget(norme);
  presence_ = new InfoBanner("Présence d'amiante détectée ou jugée dans au moins une zone.", BannerKind::warning);
  presence_->setObjectName("presenceAmiante");
  // Its place is kept while it is hidden: a zone turning positive under the user's tap does
  // not push the cards down.
  QSizePolicy keepsItsPlace = presence_->sizePolicy();
  keepsItsPlace.setRetainSizeWhenHidden(true);
  presence_->setSizePolicy(keepsItsPlace);
  // Starts hidden; showZones() decides once the zones are known.
  presence_->hide();
  col->addWidget(presence_);

  QPushButton* conclusionsButton = textButton("Conclusions", "conclusions");
  connect(conclusionsButton, &QPushButton::clicked, this, &AmianteDashboardScreen::conclusions);
  header_ = new SectionHeader(QString(), {conclusionsButton});
  header_->setObjectName("zpsoHeader");
  col->addWidget(header_);

  auto* list = new QWidget;
  list->setObjectName("listeZpso");
  zones_ = KeyedWidgets::inColumn(list, 12);
  col->addWidget(list);
  col->addStretch(1);

  // The floating button is handed to setBody() beside the content and is not its child, so it has
  // to be deleted separately.
  delete nouvelle_;  // the earlier content's
  nouvelle_ = floating_actions::pill(
      "Nouvelle ZPSO", "add", floating_actions::PillLook::Tonal);
  nouvelle_->setObjectName("nouvelleZpso");
  connect(nouvelle_, &QPushButton::clicked, this, &AmianteDashboardScreen::nouvelleZpso);
}

// Builds the card without values, which showZpso() sets. The buttons capture only the zone's id,
// so they stay right when its number, name or samples change.
AmianteZpsoCard* AmianteDashboardScreen::zpsoCard(const QString& id) {
  const AppTheme& theme = appTheme();
  auto* card = new AmianteZpsoCard;
  card->setProperty("zpsoId", id);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, 10, 10, 8);
  col->setSpacing(4);

  auto* head = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  card->titre = bold(QString());
  card->titre->setObjectName("zpsoTitre");
  texts->addWidget(card->titre);
  card->materiau = new TextLabel;
  card->materiau->setObjectName("zpsoMateriau");
  card->materiau->setWordWrap(true);
  survey_widgets::textLook(card->materiau, 12);
  card->materiau->setProperty("muted", true);
  texts->addWidget(card->materiau);
  head->addLayout(texts, 1);
  QToolButton* edit = survey_widgets::iconButton("edit", "Modifier", theme.scheme.onSurfaceVariant);
  edit->setObjectName("modifierZpso");
  connect(edit, &QToolButton::clicked, this, [this, id] { open({"zpso", id}); });
  head->addWidget(edit, 0, Qt::AlignTop);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerZpso");
  // Capturing the card is sound because the button lives inside it. The sentence is composed at
  // the click, from the texts last set by showZpso().
  connect(del, &QToolButton::clicked, this, [this, id, card] {
    confirmAction(
        this, QStringLiteral("Supprimer la ZPSO ?"), QStringLiteral("Supprimer"),
        [this, id] {
          // Runs only after confirmation, when a refresh may have removed the card; it therefore
          // works from the id alone.
          std::shared_ptr<AmianteRepository> r;
          if (read([&] { r = sharedRepo(); }))
            write("deleteZpso/" + id, [r, id] { r->deleteZpso(id); }, {}, Shown::AsAnyWrite);
        },
        card->withSamples.isEmpty()
            ? QStringLiteral("« %1 » sera placée dans la corbeille des ZPSO.").arg(card->zone)
            : QStringLiteral("« %1 »%2 seront placés dans la corbeille des ZPSO.").arg(card->zone, card->withSamples),
        true);
  });
  head->addWidget(del, 0, Qt::AlignTop);
  col->addLayout(head);

  auto* samples = new QWidget;
  // Each card keeps its own set of sample lines, so refreshing one zone leaves the lines of the
  // others alone.
  card->samples = KeyedWidgets::inColumn(samples, 4);
  col->addWidget(samples);

  auto* actions = new StackingRow;
  QPushButton* prelevement = textButton("Prélèvement", "ajouterPrelevement");
  connect(prelevement, &QPushButton::clicked, this, [this, id] { nouveauPrelevement(id); });
  actions->addWidget(prelevement);
  card->statuer = textButton("Statuer sans prélèvement", "statuerSansPrelevement");
  connect(card->statuer, &QPushButton::clicked, this, [this, id] { statuerSansPrelevement(id); });
  actions->addWidget(card->statuer);
  actions->addStretch(1);
  col->addLayout(actions);
  return card;
}

void AmianteDashboardScreen::showZpso(AmianteZpsoCard* card, const ZoneAmiante& zone,
                                      const QList<QVariantMap>& prelevements) {
  const AppTheme& theme = appTheme();
  // An undecided zone gets a transparent border, not none, and goes through the same styling as
  // the others.
  const QColor border = zone.resultat == ResultatZpso::positif   ? theme.semantic.danger
                        : zone.resultat == ResultatZpso::negatif ? theme.semantic.success
                                                                 : QColor(Qt::transparent);
  // An empty object name marks a card never styled; after that, only a change of colour costs a
  // new style.
  if (card->objectName().isEmpty() || border != card->border) {
    card->border = border;
    survey_widgets::styleAccentCard(card, "zpsoCard", border, 5);
  }
  card->zone = zone.numero + " — " + zone.nom;
  card->titre->setText(card->zone);
  card->materiau->setText(zone.materiau);
  // A hidden label takes no room, so a zone without a material shows no blank line.
  card->materiau->setVisible(!zone.materiau.isEmpty());
  // Singular and plural are worded apart; zero gives an empty string, which the deletion prompt
  // reads as "no samples".
  card->withSamples = prelevements.isEmpty()       ? QString()
                      : prelevements.size() == 1 ? QStringLiteral(" et son prélèvement")
                                                 : QStringLiteral(" et ses %1 prélèvements").arg(prelevements.size());
  for (const QVariantMap& p : prelevements) {
    // Holds what the line's title is made of. The separator keeps field limits distinct: "1" then
    // "2A" must not look like "12" then "A".
    QString shown;
    // The result is set into the line as it stands.
    for (const char* column : {"numero_echantillon", "composant", "liste"}) shown += p.value(column).toString() + '\x1f';
    // The result is applied to new and kept lines alike, so tapping a pill updates its line
    // without making it again.
    showResultat(card->samples->place(p.value("id").toString(), shown, [&] { return prelevementTile(p); }),
                 p.value("resultat_labo").toString());
  }
  card->samples->finish();
  // Deciding without a sample is offered only while the zone has none.
  card->statuer->setVisible(prelevements.isEmpty());
}

QWidget* AmianteDashboardScreen::prelevementTile(const QVariantMap& p) {
  const AppTheme& theme = appTheme();
  const QString id = p.value("id").toString();
  const QString resultat = p.value("resultat_labo").toString();
  auto* tile = new ClickableCard;
  tile->setObjectName("prelevementTile");
  tile->setProperty("prelevementId", id);
  tile->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(8, 6, 4, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* titre = new TextLabel(p.value("numero_echantillon").toString() + " · " + p.value("composant").toString() +
                           " · Liste " + p.value("liste").toString());
  titre->setObjectName("prelevementTitre");
  titre->setWordWrap(true);
  texts->addWidget(titre);
  auto* sous = new TextLabel(resultat);
  sous->setObjectName("prelevementResultat");
  sous->setProperty("muted", true);
  texts->addWidget(sous);
  row->addLayout(texts, 1);
  const QList<std::pair<QString, const char*>> pills{{amiante::kPositif, "danger"}, {amiante::kNegatif, "success"}};
  for (const auto& [value, tone] : pills) {
    QPushButton* pill = resultPill(value, tone, resultat == value);
    // The init-capture gives the handler its own copy; a structured binding cannot be captured by
    // its plain name before C++20.
    connect(pill, &QPushButton::clicked, this, [this, id, value = value] { setResultat(id, value); });
    row->addWidget(pill);
  }
  // A click on a pill is consumed by that button, so it sets the result without also opening the
  // sample.
  connect(tile, &ClickableCard::clicked, this, [this, id] { open({"prelevement", id}); });
  return tile;
}

QVariantMap AmianteDashboardScreen::withWaiting(const QVariantMap& stored) {
  // The key must be the one setResultat() stores under, or a waiting result would not be found.
  return edits()->over("prelevement/" + stored.value("id").toString(), stored);
}

void AmianteDashboardScreen::setResultat(const QString& id, const QString& resultat) {
  std::shared_ptr<AmianteRepository> repository;
  if (!read(this, [&] { repository = scope_.read(amianteRepoProvider, {missionId_, typeMission_}); })) return;
  // A refused result stays shown as tapped and waits to be tried again; one stored comes
  // back through wroteHere().
  const bool stored = edits()->storeColumns(
      "prelevement/" + id, {{"resultat_labo", resultat}},
      [repository, id](const ColumnValues& set) { repository->updatePrelevement(id, set); });
  // Nothing is left to do once stored: the write's own notification refreshes the card.
  if (stored) return;
  // Refused, the write changed no row and no notification follows. The waiting value is laid over
  // the copy in memory and only that zone's card is refreshed. If the sample has left the lists
  // meanwhile, nothing happens.
  for (auto list = samples_.begin(); list != samples_.end(); ++list)
    if (const int at = indexOfId(*list, id); at >= 0) {
      (*list)[at] = withWaiting((*list)[at]);
      const QSet<QString> zone{list.key()};
      showZones(&zone);
      return;
    }
}

void AmianteDashboardScreen::wroteHere(const TableChanges& changes) {
  try {
    // Both false and an exception lead to the rebuild, which replaces the lists whatever state the
    // attempt left them in.
    if (patch(changes)) return;
  } catch (const std::exception&) {
    // The build reads it all again, and says what fails.
  }
  rebuild();
}

void AmianteDashboardScreen::nouvelleZpso() {
  std::shared_ptr<AmianteRepository> r;
  if (!read([&] { r = sharedRepo(); })) return;
  // The write fills in the new id and the follow-up reads it; shared because both may run after
  // this method has returned.
  auto id = std::make_shared<QString>();
  const QPointer<AmianteDashboardScreen> self(this);
  write("nouvelleZpso", [r, id] { *id = r->addZpso(); }, [self, id] {
    if (self) self->open({"zpso", *id});
  }, Shown::AsAnyWrite);
}

void AmianteDashboardScreen::nouveauPrelevement(const QString& zpsoId) {
  std::shared_ptr<AmianteRepository> r;
  if (!read([&] { r = sharedRepo(); })) return;
  // Passed between the two functions as in nouvelleZpso(). The action's name includes the zone, so
  // additions to different zones have different names.
  auto id = std::make_shared<QString>();
  const QPointer<AmianteDashboardScreen> self(this);
  write("nouveauPrelevement/" + zpsoId, [r, id, zpsoId] { *id = r->addPrelevement(zpsoId); }, [self, id] {
    if (self) self->open({"prelevement", *id});
  }, Shown::AsAnyWrite);
}

void AmianteDashboardScreen::conclusions() {
  QStringList ouvertes;
  // Asked of the repository again rather than taken from the cards. One undecided zone is enough
  // to keep the conclusions closed, and the alert names those concerned.
  if (!read([&] { ouvertes = repo().zpsosNonStatuees(); })) return;
  if (!ouvertes.isEmpty()) {
    showAlert(this, "Action requise",
              "Statuez d'abord ces ZPSO (analyse ou décision) :\n\n• " + ouvertes.join("\n• "));
    return;
  }
  open({"conclusion"});
}

void AmianteDashboardScreen::statuerSansPrelevement(const QString& zpsoId) {
  QStringList decisions = decisionsForMission(typeMission_);
  // Relies on the analysis being the first decision of the list, and on the list not being empty.
  decisions.removeFirst();  // an analysis needs a sample

  QDialog* dialog = dialogFrame(this, "Statuer la ZPSO sans prélèvement", "statuerDialog");
  dialog->setMinimumWidth(420);
  // The cast requires dialogFrame() to give its dialog a vertical box layout.
  auto* col = static_cast<QVBoxLayout*>(dialog->layout());
  col->setSpacing(14);

  auto* resultat = new SegmentedSelector({amiante::kPositif, amiante::kNegatif});
  resultat->setObjectName("resultat");
  resultat->setValue(amiante::kNegatif);
  col->addWidget(resultat);

  col->addWidget(new QLabel("Décision"));
  auto* decision = new QComboBox;
  decision->setObjectName("decision");
  decision->addItems(decisions);
  col->addWidget(decision);

  auto* refLabel = new QLabel("Référence du document / analyse *");
  auto* reference = new QLineEdit;
  reference->setObjectName("reference");
  col->addWidget(refLabel);
  col->addWidget(reference);
  // A decision by judgement needs no document, so the label and field are hidden together for that
  // choice.
  auto showReference = [refLabel, reference, decision] {
    const bool shown = decision->currentText() != amiante::kParJugement;
    refLabel->setVisible(shown);
    reference->setVisible(shown);
  };
  // Called once by hand because the signal reports only later changes of the choice.
  showReference();
  connect(decision, &QComboBox::currentTextChanged, dialog, showReference);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* annuler = new QPushButton("Annuler");
  annuler->setProperty("variant", "text");
  auto* valider = new QPushButton("Valider");
  valider->setObjectName("valider");
  valider->setProperty("variant", "filled");
  valider->setDefault(true);
  buttons->addWidget(annuler);
  buttons->addWidget(valider);
  col->addLayout(buttons);
  connect(annuler, &QPushButton::clicked, dialog, &QDialog::reject);
  // The decision is the ZPSO's once validated: until then no way out drops what was chosen
  // and typed without asking.
  auto* edits = new EditSession(dialog);
  edits->begin(true);
  // The combo box and line edit signals used below come from user actions only, so values set by
  // code do not count as changes.
  connect(resultat, &SegmentedSelector::chosen, edits, &EditSession::changed);
  connect(decision, &QComboBox::activated, edits, &EditSession::changed);
  connect(reference, &QLineEdit::textEdited, edits, &EditSession::changed);
  connect(valider, &QPushButton::clicked, dialog, [this, dialog, edits, zpsoId, resultat, decision, reference] {
    const QString choix = decision->currentText();
    // The field keeps its text while hidden. A reference typed before switching to a decision by
    // judgement is therefore dropped here instead of being stored.
    const QString justification = choix == amiante::kParJugement ? QString() : reference->text().trimmed();
    // Collected at each click, so a new attempt after a refusal stores what the dialog shows by
    // then.
    const ColumnValues values{{"resultat_evaluation", resultat->value()},
                              {"decision_amiante", choix},
                              {"justification_decision", justification}};
    std::shared_ptr<AmianteRepository> r;
    if (!read(dialog, [&] { r = sharedRepo(); })) return;
    // Refused, the dialog stays open with what was chosen and typed, the cause said over it.
    edits->setStore([r, zpsoId, values] { r->updateZpso(zpsoId, values); });
    if (!edits->submit()) return;
    // Reached only once the store succeeded; the page behind then catches up with the zone's new
    // result.
    dialog->accept();
    catchUp();
  });
  // open() returns at once, unlike exec(), which is why the handlers above capture their pointers
  // and values by copy.
  dialog->open();
}

bool AmianteDashboardScreen::concerns(const TableChanges& changes) const {
  // Writes to other tables do not concern this page; patch() handles each of these three on its
  // own.
  return touchesAny(changes, {"diag_amiante", "zpso_amiante", "prelevement_amiante"});
}
