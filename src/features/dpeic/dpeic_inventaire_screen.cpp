/*
 * Shows the inventory of a building in six tabs: five lists of rows and a photo album. Rows go one
 * way: readHeld() loads them from the repository into members, then showHeld() brings the tab bar
 * and the current tab in line with them, so a change must be read before it is shown. Tables
 * changed since the last read wait in noted_, which is emptied once a read has gone through. Edits
 * go through write() or the edit session, then mostly come back through changed(). Cards are kept
 * by row id, so that a refresh updates them in place instead of making the page again.
 */
#include "features/dpeic/dpeic_inventaire_screen.h"

#include "data/db/sqlite_db.h"

#include <algorithm>
#include <initializer_list>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/dpeic/dpeic_inventaire.h"
#include "features/dpeic/dpeic_menuiserie_sheet.h"
#include "features/dpeic/dpeic_paroi_sheet.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_sheet_fields.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "features/shared/trash_sheet.h"
#include "shared/documents_paths.h"
#include "shared/keyed_widgets.h"
#include "shared/empty_state.h"
#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/photo_thumb.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

constexpr int kAlbumThumb = 96;

// The radius of 20px is half the fixed 40 by 40 size set in inventaireBadge(), which is what makes
// the badge round: change both together.
const AppStyleRules badgeRules([](const AppTheme& theme) {
  return QString("QLabel#codeBadge { background: %1; color: %2; border-radius: 20px; font-weight: 700; }")
      .arg(theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name());
});

// The code of a row in a disc.
QLabel* inventaireBadge(const QString& code) {
  auto* badge = new QLabel(code);
  // This name does two jobs: the style rule above selects on it, and showParois() finds the label
  // by it to update the code in place.
  badge->setObjectName("codeBadge");
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(40, 40);
  return badge;
}

// A row of a library: badge, title, subtitle and a delete button.
ClickableCard* inventaireCard(const QString& objectName, const SqlRow& row, const QString& title,
                              const QString& subtitle, QToolButton** remove) {
  auto* card = new ClickableCard;
  card->setObjectName(objectName);
  card->setProperty("rowId", row.value("id"));
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(12, 10, 8, 10);
  line->addWidget(inventaireBadge(row.value("code").toString()));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* titleLabel = form_fields::text(title, "titleSmall");
  // showParois() looks up "cardTitle" and "cardSubtitle" by name and skips a label it does not
  // find, so renaming one here would leave old text on the card without an error.
  titleLabel->setObjectName("cardTitle");
  texts->addWidget(titleLabel);
  QLabel* sub = form_fields::text(subtitle, "bodySmall");
  sub->setObjectName("cardSubtitle");
  texts->addWidget(sub);
  line->addLayout(texts, 1);
  *remove = survey_widgets::iconButton("delete_outline", "Supprimer", appTheme().semantic.danger, 20);
  (*remove)->setObjectName("supprimer");
  line->addWidget(*remove);
  return card;
}

// Builds the line under a wall or floor title from the parts that are known. Orientation and wall
// type are for walls alone, with "—" for no orientation. Insulation is always stated: a floor with
// no size, area or insulation reads just "isolation ?".
QString paroiSubtitle(const QString& kind, const SqlRow& row) {
  QStringList parts;
  if (kind == "mur") {
    const QString orientation = row.value("orientation").toString();
    parts << (orientation.isEmpty() ? QString("—") : orientation);
    parts << dpeic::labelOf(DpeicInventaire::typesMur(), row.value("type_paroi").toString());
  }
  const auto longueur = DpeicInventaire::decimal(row.value("longueur"));
  const auto hauteur = DpeicInventaire::decimal(row.value("hauteur"));
  // A length without a height, or the reverse, is left out. The gross area is tested on its own
  // below, so a row that holds an area but no dimensions still shows it.
  if (longueur && hauteur) parts << text_format::frenchShort(*longueur, 3) + "×" + text_format::frenchShort(*hauteur, 3) + " m";
  if (const auto surface = DpeicInventaire::decimal(row.value("surface_brute")))
    parts << text_format::french(*surface, 1) + " m²";
  const QString isolation = row.value("isolation").toString();
  parts << (isolation.isEmpty() ? QString("isolation ?") : isolation);
  return parts.join(" · ");
}

// A missing dimension shows as "?" rather than being dropped, so the title keeps its form: with
// neither width nor height it ends in "?×? m".
QString menuiserieTitle(const SqlRow& row) {
  auto dimension = [&](const char* column) {
    const auto v = DpeicInventaire::decimal(row.value(column));
    return v ? text_format::frenchShort(*v, 3) : QString("?");
  };
  return DpeicInventaire::natureLabel(row.value("nature").toString()) + " " + dimension("largeur") + "×" +
         dimension("hauteur") + " m";
}

// The three parts keep their places, with a question standing in for an empty one: a row with only
// the material "PVC" reads "PVC · vitrage ? · fermeture ?".
QString menuiserieSubtitle(const SqlRow& row) {
  auto orUnknown = [&](const char* column, const char* unknown) {
    const QString v = row.value(column).toString();
    return v.isEmpty() ? QString(unknown) : v;
  };
  return QStringList{orUnknown("materiau", "matériau ?"), orUnknown("type_vitrage", "vitrage ?"),
                     orUnknown("type_fermeture", "fermeture ?")}
      .join(" · ");
}

QPushButton* inventaireAddButton(const QString& label, const QString& objectName) {
  auto* add = new QPushButton(label);
  add->setObjectName(objectName);
  add->setProperty("variant", "tonal");
  add->setIcon(MaterialIcons::icon("add", 18, appTheme().scheme.onSecondaryContainer));
  return add;
}

ChoiceChips* orientationChips(const QString& current) {
  auto* chips = new ChoiceChips(chipOptions(DpeicInventaire::orientations()));
  chips->setObjectName("orientations");
  chips->setSelected(current);
  return chips;
}

}  // namespace

DpeicInventaireScreen::DpeicInventaireScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent), orientation_(DpeicInventaire::kOrientationInitiale) {
  setObjectName("dpeicInventaireScreen");
  QToolButton* trash = addAction("restore_from_trash", "Corbeille de l'inventaire");
  trash->setObjectName("corbeille");
  connect(trash, &QToolButton::clicked, this, &DpeicInventaireScreen::openTrash);
  rebuild();
}

// Lists the deleted walls, window types and bridges in one sheet. Both callbacks hold the
// repository through the shared pointer, so it lives as long as the sheet may list or restore.
void DpeicInventaireScreen::openTrash() {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // Items of the three libraries, told apart by their table in the id.
  TrashSheet* sheet = TrashSheet::open(
      this, QStringLiteral("Corbeille de l'inventaire"),
      [repo] {
        QList<TrashItem> items;
        const QList<std::pair<const char*, QString>> tables{{DpeicRepository::kParoisTypes, "Paroi"},
                                                            {DpeicRepository::kMenuiseriesTypes, "Menuiserie"},
                                                            {DpeicRepository::kPonts, "Pont thermique"}};
        for (const auto& [table, kind] : tables)
          for (const SqlRow& row : repo->deleted(table)) {
            const QString code = row.value("code").toString();
            // The id is the table, a slash, then the row id. Restoring cuts at the first slash
            // only: "t/a/b" gives table "t" and row "a/b". A row without a code is listed by its
            // kind alone, such as "Paroi".
            items.append({QString(table) + '/' + row.value("id").toString(),
                          code.isEmpty() ? kind : kind + ' ' + code, row.value("deleted_at").toString()});
          }
        // Newest first, comparing the dates as text, which holds as long as the stored form sorts
        // in time order. The sort is stable: rows with the same date stay in the order of the
        // tables above.
        std::stable_sort(items.begin(), items.end(),
                         [](const TrashItem& a, const TrashItem& b) { return a.deletedAt > b.deletedAt; });
        return items;
      },
      [repo](const QString& key) { repo->restore(key.section('/', 0, 0), key.section('/', 1)); });
  connect(sheet, &TrashSheet::restored, this, [this] { changed(); });
}

// Defined here rather than in the header because a std::unique_ptr member such as cards_ needs the
// complete type it points to where the destructor is generated.
DpeicInventaireScreen::~DpeicInventaireScreen() = default;

// tab_ must be set before showHeld(), which compares it with tabShown_ to decide whether a new
// page is made. Only tables still noted are read again; the other rows held are used as they are.
// scroll_ is tested because it is null until the frame is first built.
void DpeicInventaireScreen::setCurrentTab(int tab) {
  if (tab == tab_) return;
  tab_ = tab;
  readHeld(&noted_);
  showHeld(nullptr);
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
}

// The null passed to showHeld() asks for a full refresh, since the facade changes the counts, the
// wall choices and the chips without touching a table. On the wall tab it does not filter the
// list: it is the orientation that the next wall added will take.
void DpeicInventaireScreen::setOrientation(const QString& orientation) {
  orientation_ = orientation;
  readHeld(&noted_);
  showHeld(nullptr);
}

// Returns absolute paths, sorted. A photos folder that does not exist gives an empty list. The
// prefix is accepted anywhere in the file name, not just at its start.
QStringList DpeicInventaireScreen::albumFiles(const QString& dossierDir) {
  QStringList files;
  const QDir photos(dossierDir + "/photos");
  for (const QFileInfo& f : photos.entryInfoList(QDir::Files, QDir::Name))
    if (f.fileName().contains(kAlbumPrefix)) files << f.absoluteFilePath();
  files.sort();
  return files;
}

void DpeicInventaireScreen::build() { showStored(); }

// Deletes a row after confirmation. The page may be gone by the time the user answers or the write
// ends, so both callbacks go through a QPointer and do nothing without the page.
void DpeicInventaireScreen::askRemove(const QString& table, const QString& id) {
  QPointer<DpeicInventaireScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer cet élément ?"), QStringLiteral("Supprimer"),
      [self, table, id] {
        std::shared_ptr<DpeicRepository> repo;
        if (!self || !self->read([&] { repo = self->scope_.read(dpeicRepoProvider, self->missionId_); })) return;
        // The write itself captures the repository, the table and the id but not the page, so it
        // does not depend on the page still being there.
        self->write("remove/" + table + "/" + id, [repo, table, id] { repo->remove(table, id); }, [self] {
          if (self) self->changed();
        });
      },
      QStringLiteral("L'élément sera placé dans la corbeille de l'inventaire."), true);
}

// The edit session key of one window type on one facade, for example "comptage/42/Sud". The count
// and the linked wall are stored under the same key as two columns, and the display looks them up
// by it: writers and readers must build it here.
QString DpeicInventaireScreen::comptageKey(const QString& menuiserieId, const QString& orientation) {
  return "comptage/" + menuiserieId + "/" + orientation;
}

// The count to display: the stored one, unless the edit session holds a newer one that is not
// written yet. With 3 stored and 4 waiting, 4 is shown.
int DpeicInventaireScreen::shownComptage(const DpeicComptages& comptages, const QString& menuiserieId,
                                         const QString& orientation) {
  return edits()
      ->over(comptageKey(menuiserieId, orientation), {{"nb", comptages.nb(menuiserieId, orientation)}})
      .value("nb")
      .toInt();
}

void DpeicInventaireScreen::setComptage(const QString& menuiserieId, const QString& orientation, int nb) {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // The count the user sees is stored: a write that failed is tried again as it is.
  edits()->storeColumns(comptageKey(menuiserieId, orientation), {{"nb", nb}},
                        [repo, menuiserieId, orientation, nb](const EditSession::Columns&) {
                          // nb is the whole count and not a step, so running this write again
                          // after a failure cannot add units twice.
                          DpeicInventaire(*repo).setComptage(menuiserieId, orientation, nb);
                        });
  // Shown even when its write failed, or set nothing new.
  noted_.tables.insert(QLatin1String(DpeicRepository::kComptages));
  changed();
}

void DpeicInventaireScreen::changed() {
  // The page's writes reach the others, and are noted here: only the libraries they
  // touched are read again, and the tab shown follows them.
  bumpOthers();
  // This has to be a copy: readHeld() empties noted_ once its reads are done, and showHeld() still
  // needs to know which tables to redraw. With nothing noted, no row is read again and the cards
  // are left alone.
  const TableChanges written = noted_;
  readHeld(&written);
  showHeld(&written);
}

// Updates the page in place for changes to the tables. Returns false, having done nothing, when
// the frame is not built, when the body is now another widget, or when the tab drawn is not the
// current one.
bool DpeicInventaireScreen::patch(const TableChanges& changes) {
  if (!tabs_ || body() != content_.widget() || tabShown_ != tab_) return false;
  // The noted tables are merged in for the sake of showHeld(), which looks only at the changes it
  // is given. Without this, readHeld() would load and clear them while the cards kept their old
  // content.
  TableChanges touched = noted_;
  touched.merge(changes);
  readHeld(&touched);
  showHeld(&touched);
  return true;
}

// Reloads the rows of the touched tables, or of the three held tables when changes is null. Tables
// in noted_ are read in either case. changes may point to noted_ itself, which works because
// noted_ is cleared last.
void DpeicInventaireScreen::readHeld(const TableChanges* changes) {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  DpeicInventaire inventaire(*repo);
  const auto touched = [&](const char* table) {
    return !changes || changes->touches(QLatin1String(table)) || noted_.touches(QLatin1String(table));
  };
  // The three libraries share one table, so a change to any wall or floor reloads them together.
  if (touched(DpeicRepository::kParoisTypes)) {
    murs_ = inventaire.paroisOf("mur");
    planchersBas_ = inventaire.paroisOf("plancher-bas");
    planchersHauts_ = inventaire.paroisOf("plancher-haut");
  }
  // Window counts have no member of their own: a change to them alone reads nothing here, and
  // showHeld() fetches them when the window tab needs them.
  if (touched(DpeicRepository::kMenuiseriesTypes)) menuiseries_ = repo->list(DpeicRepository::kMenuiseriesTypes);
  if (touched(DpeicRepository::kPonts)) ponts_ = repo->list(DpeicRepository::kPonts);
  // A read that failed leaves them noted, read again the next time.
  noted_ = {};
}

// Null in both calls means everything: the held tables are read again and the current tab is
// refreshed in full.
void DpeicInventaireScreen::showStored() {
  readHeld(nullptr);
  showHeld(nullptr);
}

// Brings the title, the tab bar and the current tab in line with the rows held. changes limits the
// work to what depends on those tables; null refreshes the whole tab. The rows must already be up
// to date, as they are not read here.
void DpeicInventaireScreen::showHeld(const TableChanges* changes) {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  DpeicInventaire inventaire(*repo);
  const std::vector<SqlRow>& mursRows = murs_;
  const std::vector<SqlRow>& menuiseriesRows = menuiseries_;
  const std::vector<SqlRow>& basRows = planchersBas_;
  const std::vector<SqlRow>& hautsRows = planchersHauts_;
  const std::vector<SqlRow>& pontsRows = ponts_;
  setTitle(kTitle);

  if (QVBoxLayout* col = content_.renew(body(), {}, 0)) {
    tabs_ = new QTabBar;
    tabs_->setObjectName("inventaireTabs");
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setDrawBase(false);
    // The scroll arrows of a narrow window.
    for (auto* arrow : tabs_->findChildren<QToolButton*>()) {
      // The direction has to be read before the next line sets NoArrow, after which left and right
      // could no longer be told apart.
      const bool left = arrow->arrowType() == Qt::LeftArrow;
      arrow->setArrowType(Qt::NoArrow);
      arrow->setIcon(MaterialIcons::icon(left ? "chevron_left" : "chevron_right", 20, appTheme().scheme.onSurface));
    }
    // The tabs are added without text; the labels are set further down on each pass, as they carry
    // the row counts. The number of tabs here must match the list of labels.
    for (int i = 0; i < 6; ++i) tabs_->addTab({});
    tabs_->setCurrentIndex(tab_);
    // Connected after the index is set, so that building the bar does not trigger a tab change.
    // Queued, so that the page is replaced once the tab bar has finished with its own event.
    connect(tabs_, &QTabBar::currentChanged, this, &DpeicInventaireScreen::setCurrentTab, Qt::QueuedConnection);
    scroll_ = new QScrollArea;
    scroll_->setObjectName("inventaireScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    col->addWidget(tabs_);
    col->addWidget(scroll_, 1);
    // The new scroll area is still empty. An empty tabShown_ differs from any tab number, which
    // forces the page to be made below.
    tabShown_.reset();
    setBody(content_.widget());
    setBottomBar(bottomBar());
  }
  // Gives labels such as "Murs (3)". They are refreshed whichever tab is open, so a wall added or
  // removed shows in the bar from the other tabs too.
  auto count = [](const QString& label, size_t n) { return label + " (" + QString::number(n) + ")"; };
  const QStringList labels{count("Murs", mursRows.size()),           count("Menuiseries", menuiseriesRows.size()),
                           count("Plancher bas", basRows.size()),    count("Plancher haut", hautsRows.size()),
                           count("Ponts therm.", pontsRows.size()), "Album photo"};
  for (int i = 0; i < labels.size(); ++i)
    if (tabs_->tabText(i) != labels[i]) tabs_->setTabText(i, labels[i]);
  if (tabs_->currentIndex() != tab_) {
    // The bar is being moved to match tab_, so its signal is held back: otherwise it would queue a
    // needless setCurrentTab().
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(tab_);
  }

  // Another tab shown: its content is made; the same one follows its rows in place.
  if (tabShown_ != tab_) {
    auto* page = new QWidget;
    tabColumn_ = form_fields::column(page, 10, QMargins(16, 16, 16, 32));
    // These belong to the page about to be deleted by setWidget(). Clearing them avoids stale
    // pointers, and it is also the signal to build: the show functions make their header and lists
    // when cards_ is null.
    cards_.reset();
    total_ = nullptr;
    orientationChips_ = nullptr;
    scroll_->setWidget(page);  // the tab left goes with its widget
    tabShown_ = tab_;
    // A page just made is empty, so it has to be filled whatever tables were touched. This must
    // come before the lambda below, which copies the pointer.
    changes = nullptr;
  }
  const auto touched = [changes](std::initializer_list<const char*> tables) {
    return !changes || std::any_of(tables.begin(), tables.end(),
                                   [changes](const char* table) { return changes->touches(QLatin1String(table)); });
  };
  switch (tab_) {
    case menuiseries:
      // The types and the walls that may carry the windows; counts alone set their labels.
      if (touched({DpeicRepository::kMenuiseriesTypes, DpeicRepository::kParoisTypes}))
        showMenuiseries(inventaire, menuiseriesRows);
      else if (touched({DpeicRepository::kComptages}))
        showComptages(inventaire.comptages(), menuiseriesRows);
      break;
    case planchersBas:
      if (touched({DpeicRepository::kParoisTypes})) showParois("plancher-bas", basRows);
      break;
    case planchersHauts:
      if (touched({DpeicRepository::kParoisTypes})) showParois("plancher-haut", hautsRows);
      break;
    case ponts:
      if (touched({DpeicRepository::kPonts})) showPonts(*repo, pontsRows);
      break;
    case album:
      // Photos are files and no table change announces them, so the album is drawn here only on a
      // full refresh. New and deleted photos come through albumChanged().
      if (!changes) showAlbum();
      break;
    default:
      if (touched({DpeicRepository::kParoisTypes})) showParois("mur", mursRows);
      break;
  }
}

QWidget* DpeicInventaireScreen::bottomBar() {
  auto* immeuble = new QPushButton("Immeuble");
  immeuble->setObjectName("immeubleButton");
  immeuble->setProperty("variant", "outlined");
  connect(immeuble, &QPushButton::clicked, this, [this] {
    // Outside a router the click does nothing.
    if (Router* router = Router::of(this)) router->go("/missions/" + missionId_ + "/dpeic");
  });
  auto* plan = new QPushButton("Plan de visite");
  plan->setObjectName("planButton");
  plan->setProperty("variant", "filled");
  connect(plan, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->push("/missions/" + missionId_ + "/dpeic/validation");
  });
  auto* barBox = new QWidget;
  auto* barRow = new QHBoxLayout(barBox);
  barRow->setContentsMargins(16, 8, 16, 8);
  barRow->addWidget(immeuble, 1);
  barRow->addWidget(plan, 1);
  return barBox;
}

// Makes the facade chips once per page, and afterwards just moves the selection. The first call
// appends them at the current end of the column, so it must come before whatever belongs below
// them.
void DpeicInventaireScreen::orientationRow() {
  if (!orientationChips_) {
    orientationChips_ = orientationChips(orientation_);
    connect(orientationChips_, &ChoiceChips::chosen, this, &DpeicInventaireScreen::setOrientation,
            Qt::QueuedConnection);
    tabColumn_->addWidget(orientationChips_);
  }
  orientationChips_->setSelected(orientation_);
}

// Fills one of the three wall and floor tabs; kindKey picks the texts and the rows to add. On the
// first call for a page, when cards_ is null, it also builds the header and the add button.
void DpeicInventaireScreen::showParois(const QString& kindKey, const std::vector<SqlRow>& rows) {
  const DpeicInventaire::Kind& kind = DpeicInventaire::kind(kindKey);
  if (!cards_) {
    if (kind.key == "mur") tabColumn_->addWidget(new SectionHeader("Orientation en cours"));
    if (kind.key == "mur") orientationRow();
    QPushButton* add = inventaireAddButton(kind.addLabel, "ajouterParoi");
    connect(add, &QPushButton::clicked, this, [this, kindKey] {
      std::shared_ptr<DpeicRepository> repo;
      if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
      // The id exists only once the write has run. The shared string carries it from the write to
      // the callback that opens the sheet on the new row.
      auto id = std::make_shared<QString>();
      const QPointer<DpeicInventaireScreen> self(this);
      // The orientation is copied at the click, so the new wall takes the facade shown at that
      // moment even if another is chosen before the write runs.
      write("ajouterParoi/" + kindKey, [repo, id, kindKey, orientation = orientation_] {
        *id = DpeicInventaire(*repo).ajouterParoi(kindKey, orientation);
      }, [self, id, kindKey] {
        if (!self) return;
        // The list is refreshed before the sheet opens, so that the new card is already there
        // beneath it.
        self->changed();
        self->editParoi(*id, kindKey);
      });
    }, Qt::QueuedConnection);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(add);
    tabColumn_->addLayout(addRow);
    cards_ = KeyedWidgets::inColumn(tabColumn_, "paroiCards", 10);
    // The stretch takes the spare height, which keeps a short list at the top of the page. The
    // cards go into their own column above it.
    tabColumn_->addStretch(1);
  } else if (kind.key == "mur") {
    orientationRow();
  }
  // The placeholder is placed under an empty key, apart from the row ids. Once there are rows it
  // is no longer placed, and finish() lets it go.
  if (rows.empty())
    cards_->place("", {}, [&] { return new EmptyState("layers", "Aucun élément", "Ajoutez les " + kind.name + " types de l'immeuble."); });
  for (const SqlRow& row : rows) {
    const QString id = row.value("id").toString();
    const QString composition = row.value("composition").toString();
    const QString title = composition.isEmpty() ? QString("Composition non renseignée") : composition;
    const QString subtitle = paroiSubtitle(kind.key, row);
    // Made once per row; its texts follow the row in place (a sheet writes at each keystroke).
    QWidget* card = cards_->place(id, {}, [&] {
      QToolButton* remove = nullptr;
      ClickableCard* card = inventaireCard("paroiCard", row, title, subtitle, &remove);
      connect(card, &ClickableCard::clicked, this, [this, id, kindKey] { editParoi(id, kindKey); });
      connect(remove, &QToolButton::clicked, this, [this, id] { askRemove(DpeicRepository::kParoisTypes, id); });
      return card;
    });
    // The card was placed with an empty version, so a changed row does not make it again and its
    // labels are updated here instead. Text that is already right is not set again.
    for (const auto& [name, text] : {std::pair<const char*, QString>{"codeBadge", row.value("code").toString()},
                                     std::pair<const char*, QString>{"cardTitle", title},
                                     std::pair<const char*, QString>{"cardSubtitle", subtitle}})
      if (auto* label = card->findChild<QLabel*>(name); label && label->text() != text) label->setText(text);
  }
  cards_->finish();
}

// Shows the window types with their count and wall for the current facade. The rows are made
// first, with neutral values, then showComptages() fills in the counts and the walls chosen.
void DpeicInventaireScreen::showMenuiseries(DpeicInventaire& inventaire, const std::vector<SqlRow>& rows) {
  if (!cards_) {
    orientationRow();
    QPushButton* add = inventaireAddButton("Type", "ajouterMenuiserie");
    connect(add, &QPushButton::clicked, this, [this] {
      std::shared_ptr<DpeicRepository> repo;
      if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
      auto id = std::make_shared<QString>();
      const QPointer<DpeicInventaireScreen> self(this);
      write("ajouterMenuiserie", [repo, id] { *id = DpeicInventaire(*repo).ajouterMenuiserie(); }, [self, id] {
        if (!self) return;
        self->changed();
        self->editMenuiserie(*id);
      });
    }, Qt::QueuedConnection);
    tabColumn_->addWidget(new SectionHeader("Bibliothèque menuiseries", {add}));
    cards_ = KeyedWidgets::inColumn(tabColumn_, "menuiserieTypes", 10);
    tabColumn_->addStretch(1);
  } else {
    orientationRow();
  }
  if (rows.empty())
    cards_->place("", {}, [] {
      return new EmptyState("window", "Aucun type de menuiserie",
                            "Créez les types observés (F1, F2, PF1…) puis comptez-les par façade.");
    });
  // From the walls and ceilings held. A wall is numbered among those of its type, facade
  // and neighbour, which are all among the ones that may carry the windows.
  const std::vector<SqlRow> porteuses = DpeicInventaire::paroisPorteuses(murs_, planchersHauts_, orientation_);
  Json entries = Json::array();
  for (const SqlRow& p : porteuses)
    entries.push_back({{"value", json::str(p.value("id").toString())},
                       {"label", json::str(p.value("code").toString() + " — " + dpeic::paroiDisplayName(p, porteuses))}});
  // The wall choices as text are part of each row's version, with the row itself and the facade.
  // Going from "Sud" to "Nord", or renaming a wall on offer, makes the rows again with the right
  // list; a new count changes none of the three and keeps them.
  const QString porteusesShown = json::dump(entries);
  for (const SqlRow& row : rows) {
    const QString id = row.value("id").toString();
    // The counts and the wall chosen are shown in place: a tap on a counter makes nothing again.
    cards_->place(id, KeyedWidgets::shownOf(row.toMap()) + orientation_ + porteusesShown, [&] {
      auto* type = new QWidget;
      type->setObjectName("menuiserieType");
      type->setProperty("rowId", id);
      auto* typeCol = form_fields::column(type, 4);
      QToolButton* remove = nullptr;
      ClickableCard* card = inventaireCard("menuiserieCard", row, menuiserieTitle(row), menuiserieSubtitle(row), &remove);
      connect(card, &ClickableCard::clicked, this, [this, id] { editMenuiserie(id); });
      connect(remove, &QToolButton::clicked, this, [this, id] { askRemove(DpeicRepository::kMenuiseriesTypes, id); });
      typeCol->addWidget(card);

      auto* counting = new QHBoxLayout;
      counting->setContentsMargins(12, 0, 12, 0);
      counting->addWidget(form_fields::text("Comptage " + orientation_, "bodySmall"));
      // Starts at 0 until showComptages() sets the real number at the end of this pass. The facade
      // is read at the tap; it matches the label beside it because a change of facade makes the
      // row again.
      counting->addWidget(dpeic_fields::counter(0, [this, id](int nb) { setComptage(id, orientation_, nb); }));
      counting->addStretch(1);
      QLabel* total = form_fields::text({}, "titleSmall");
      total->setObjectName("total");
      counting->addWidget(total);
      typeCol->addLayout(counting);
      typeCol->addWidget(paroiDuComptage(entries, id));
      return type;
    });
  }
  cards_->finish();
  showComptages(inventaire.comptages(), rows);
}

// Updates the counts, totals and chosen walls in the existing rows, without making widgets. It is
// called alone when only counts have changed, so that tapping a counter keeps the counter in
// place.
void DpeicInventaireScreen::showComptages(const DpeicComptages& comptages, const std::vector<SqlRow>& rows) {
  for (const SqlRow& row : rows) {
    const QString id = row.value("id").toString();
    QWidget* type = cards_ ? cards_->widget(id) : nullptr;
    // A type whose row has not been made yet is passed over.
    if (!type) continue;
    if (auto* compte = type->findChild<QLabel*>("compte"))
      compte->setText(QString::number(shownComptage(comptages, id, orientation_)));
    if (auto* total = type->findChild<QLabel*>("total")) {
      int sum = 0;
      // The total covers the facades on offer and not just the one shown, with waiting counts
      // included: 3 stored and 4 waiting on "Sud" plus 2 on "Nord" gives 6.
      for (const QString& o : DpeicInventaire::orientations()) sum += shownComptage(comptages, id, o);
      total->setText("Total " + QString::number(sum));
    }
    // As with the counts, a wall chosen but not yet written comes before the stored one.
    if (auto* paroi = type->findChild<QComboBox*>("paroiComptage"))
      dpeic_fields::showChoice(paroi, edits()
                                          ->over(comptageKey(id, orientation_),
                                                 {{"paroi_type_id", comptages.paroi(id, orientation_)}})
                                          .value("paroi_type_id")
                                          .toString());
  }
}

// Makes the line where the user picks the wall that carries the windows of this type. It starts
// with no wall selected; showComptages() then selects the right one.
QWidget* DpeicInventaireScreen::paroiDuComptage(const Json& entries, const QString& menuiserieId) {
  QComboBox* paroi = dpeic_fields::dropdown("paroiComptage", entries, {}, [this, menuiserieId](const QString& paroiId) {
    std::shared_ptr<DpeicRepository> repo;
    if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
    // The wall chosen stays shown when its write fails, and is stored as chosen later.
    edits()->storeColumns(comptageKey(menuiserieId, orientation_), {{"paroi_type_id", paroiId}},
                          [repo, menuiserieId, orientation = orientation_, paroiId](const EditSession::Columns&) {
                            // Facade and wall are those of the moment of choice, so a write tried
                            // again after the user has moved to another facade still links the
                            // right one.
                            DpeicInventaire(*repo).lierParoi(menuiserieId, orientation, paroiId);
                          });
  });
  // The first entry is the empty choice, not a wall. Its empty id reaches lierParoi() and removes
  // the link.
  paroi->setItemText(0, "Aucune paroi");
  paroi->setToolTip("La paroi qui porte ces menuiseries sur la façade " + orientation_ +
                    " : le logiciel agréé en tire le motif d'échantillonnage.");
  auto* line = new QWidget;
  auto* lineRow = new QHBoxLayout(line);
  lineRow->setContentsMargins(12, 0, 12, 0);
  lineRow->addWidget(form_fields::text("Sur la paroi", "bodySmall"));
  lineRow->addWidget(paroi, 1);
  return line;
}

// Shows the bridges with their length and ψ, and the total loss above them. The cards hold fields
// being typed in, so they are kept through a refresh and only their numbers are updated.
void DpeicInventaireScreen::showPonts(DpeicRepository& repo, const std::vector<SqlRow>& rows) {
  if (!cards_) {
    QVBoxLayout* totalCol = nullptr;
    tabColumn_->addWidget(survey_widgets::card("deperditionCard", &totalCol));
    totalCol->addWidget(form_fields::caption("Déperdition totale ponts thermiques"));
    total_ = form_fields::text({}, "titleMedium");
    total_->setObjectName("deperditionTotale");
    totalCol->addWidget(total_);
    QPushButton* add = inventaireAddButton("Pont thermique", "ajouterPont");
    connect(add, &QPushButton::clicked, this, &DpeicInventaireScreen::openPontKinds);
    tabColumn_->addWidget(new SectionHeader("Ponts thermiques (arrêté §3.2.1)", {add}));
    cards_ = KeyedWidgets::inColumn(tabColumn_, "pontCards", 10);
    tabColumn_->addStretch(1);
  }
  // Asked of the repository on each pass, since a change of length or ψ in any card alters the
  // total.
  total_->setText(text_format::french(repo.deperditionPontsTotale(), 1) + " W/K");
  for (const SqlRow& row : rows) {
    const QString id = row.value("id").toString();
    const QString typePont = row.value("type_pont").toString();
    // The length and ψ are shown in place: what is typed in them makes nothing again.
    QWidget* card = cards_->place(id, typePont, [&] {
      QVBoxLayout* cardCol = nullptr;
      QFrame* card = survey_widgets::card("pontCard", &cardCol);
      card->setProperty("rowId", id);
      // Stays "?" when the stored kind is not among the labels known here.
      QString label = "?";
      for (const auto& [key, text] : DpeicInventaire::pontLabels())
        if (key == typePont) label = text;
      auto* head = new QHBoxLayout;
      head->addWidget(form_fields::text(label, "titleSmall"), 1);
      auto* remove = survey_widgets::iconButton("delete_outline", "Supprimer", appTheme().semantic.danger, 20);
      remove->setObjectName("supprimer");
      connect(remove, &QToolButton::clicked, this, [this, id] { askRemove(DpeicRepository::kPonts, id); });
      head->addWidget(remove);
      cardCol->addLayout(head);
      const dpeic_fields::RowEdits edits(scope_, missionId_, "pont/" + id, this);
      NumberField* longueur = dpeic_fields::numField(
          "longueur", row.value("longueur"),
          [this, id, edits](auto v) {
            // The length goes through setLongueurPont() and not a plain update, because typing one
            // also ends its automatic state. The page refreshes only when the store succeeds.
            if (edits.store(this, "longueur", [id, v](DpeicRepository& r) { DpeicInventaire(r).setLongueurPont(id, v); }))
              changed();
          },
          NumberField::Kind::Length);
      NumberField* psi = dpeic_fields::numField("psi", row.value("psi"), [this, id, edits](auto v) {
        if (edits.store(this, "psi", [id, v](DpeicRepository& r) {
              // An emptied field is stored as null, not as 0, so a missing ψ stays distinct from a
              // ψ of zero.
              r.update(DpeicRepository::kPonts, id, {{"psi", v ? QVariant(*v) : QVariant()}});
            }))
          changed();
      });
      cardCol->addWidget(form_fields::row({{form_fields::labelled("L (m)", longueur), 0}, {form_fields::labelled("ψ", psi), 0}}));
      auto* recalculer = new QPushButton("Recalculer la longueur auto");
      recalculer->setObjectName("recalculerButton");
      recalculer->setProperty("variant", "text");
      connect(recalculer, &QPushButton::clicked, this, [this, id] {
        std::shared_ptr<DpeicRepository> repo;
        if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
        const QPointer<DpeicInventaireScreen> self(this);
        // Asks for the automatic length again, in place of a typed one. The new value reaches the
        // field through changed() and the loop at the end of this function.
        write("recalculerPont/" + id, [repo, id] { DpeicInventaire(*repo).recalculerPont(id); }, [self] {
          if (self) self->changed();
        });
      }, Qt::QueuedConnection);
      auto* recalculerRow = new QHBoxLayout;
      recalculerRow->addWidget(recalculer);
      recalculerRow->addStretch(1);
      cardCol->addLayout(recalculerRow);
      return card;
    });
    // A field whose write failed keeps what was typed until it is stored.
    const dpeic_fields::RowEdits edits(scope_, missionId_, "pont/" + id, this);
    // The name of each field's line edit is also its column, "longueur" or "psi", and is used both
    // to ask whether a write is waiting and to fetch the value. A new field must follow the same
    // naming.
    for (NumberField* f : card->findChildren<NumberField*>())
      if (!edits.waits(f->lineEdit()->objectName())) dpeic_fields::showNumber(f, row.value(f->lineEdit()->objectName()));
  }
  cards_->finish();
}

void DpeicInventaireScreen::albumChanged() {
  bumpOthers();
  // Choosing a photo takes time, and the user may have left the tab meanwhile. Both the tab drawn
  // and the tab wanted must be the album, or showAlbum() would work on the page of another tab.
  if (tabShown_ == album && tab_ == album) showAlbum();
}

void DpeicInventaireScreen::showAlbum() {
  const QString dossierDir = scope_.read(dossierDbProvider, missionId_)->dir();
  if (!cards_) {
    QPushButton* add = inventaireAddButton("Ajouter une photo", "ajouterPhoto");
    connect(add, &QPushButton::clicked, this, [this, dossierDir] {
      pickPhoto(dossierDir, kAlbumPrefix, [this](const QString&) { albumChanged(); });
    });
    tabColumn_->addWidget(new SectionHeader("Album photo de l'inventaire", {add}));
    auto* grid = new QWidget;
    grid->setObjectName("albumGrid");
    tabColumn_->addWidget(grid);
    album_ = new FlowLayout(grid, 0, 8, 8);
    // The empty message has its own keyed column because the thumbnails sit in the flowing grid,
    // not in the tab's column.
    empty_ = KeyedWidgets::inColumn(tabColumn_, "albumEmpty", 0);
    tabColumn_->addStretch(1);
    // Made without a column: it only keeps one thumbnail per file, and the code below puts them
    // into the grid in order.
    cards_ = std::make_unique<KeyedWidgets>(nullptr);
  }
  const QStringList files = albumFiles(dossierDir);
  if (files.isEmpty())
    empty_->place("", {}, [] { return new EmptyState("photo_library", "Aucune photo", "Photographiez façades, toiture, systèmes…"); });
  empty_->finish();
  // The grid flows its photos in file order: a new or deleted one makes only its own thumbnail.
  QList<QWidget*> order;
  for (const QString& file : files)
    order << cards_->place(file, file, [&] {
      return new PhotoThumb(DocumentsPaths::relativeOf(file), [this, file] {
        // A file that has already gone counts as deleted and the album is simply refreshed. Only a
        // file that is there and cannot be removed leads to the message.
        if (QFile::exists(file) && !QFile::remove(file)) {
          // The file is the photo: still there, it stays shown.
          SnackBar::showMessage(
              this, "Suppression impossible : la photo n'a pas pu être effacée du dossier, elle reste dans l'album.");
          return;
        }
        albumChanged();
      }, kAlbumThumb);
    });
  cards_->finish();
  // The widgets now in the grid are compared with the order wanted, and the grid is laid out again
  // only if they differ. With a and c shown and b added, a, c differs from a, b, c; a refresh with
  // no change moves nothing.
  QList<QWidget*> laidOut;
  for (int i = 0; i < album_->count(); ++i) laidOut << album_->itemAt(i)->widget();
  if (laidOut != order) {
    while (QLayoutItem* item = album_->takeAt(0)) delete item;
    // The loop above deleted the layout items, which does not delete the widgets they held, so
    // thumbnails already made are put back as they are.
    for (QWidget* w : order) album_->addWidget(w);
  }
  // Hidden when there is no photo, so that the empty grid takes no room beside the message.
  album_->parentWidget()->setVisible(!files.isEmpty());
}

// Opens the sheets that edit a row and ties their closing to the page's edit session. The list of
// bridge kinds opens its own sheet, as nothing is typed in it.
BottomSheet* DpeicInventaireScreen::openSheet(QWidget* content) {
  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setDraggableHeight(0.9, 0.25, 0.95);
  sheet->leaveThrough(edits());
  return sheet;
}

void DpeicInventaireScreen::editParoi(const QString& paroiId, const QString& kind) {
  Json catalogue;
  // The catalogue is needed to build the form, so if it cannot be read no sheet is opened.
  if (!read([&] { catalogue = *scope_.read(dpeicDataProvider); })) return;
  auto* form = new ParoiSheet(scope_, this, missionId_, paroiId, kind, catalogue);
  BottomSheet* sheet = openSheet(form);
  // Each write of the sheet shows here under it and on the other pages.
  connect(form, &ParoiSheet::written, this, &DpeicInventaireScreen::changed);
  // The sheet is the context object of the connection, so the connection ends with it and the
  // captured pointer is not used afterwards.
  connect(form, &ParoiSheet::closeRequested, sheet, [sheet] { sheet->leave(0); });
}

void DpeicInventaireScreen::editMenuiserie(const QString& menuiserieId) {
  auto* form = new MenuiserieSheet(scope_, this, missionId_, menuiserieId);
  BottomSheet* sheet = openSheet(form);
  connect(form, &MenuiserieSheet::written, this, &DpeicInventaireScreen::changed);
  connect(form, &MenuiserieSheet::closeRequested, sheet, [sheet] { sheet->leave(0); });
}

// Offers the bridge kinds with their default ψ; choosing one closes the sheet and adds a bridge of
// that kind.
void DpeicInventaireScreen::openPontKinds() {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  auto* content = new QWidget;
  content->setObjectName("pontKindsSheet");
  auto* col = form_fields::column(content, 2, QMargins(8, 8, 8, 16));
  col->addWidget(form_fields::text("Pont thermique", "titleMedium"));
  BottomSheet* sheet = nullptr;
  QList<std::pair<QPushButton*, QString>> rows;
  for (const auto& [key, label] : DpeicInventaire::pontLabels()) {
    // The labels and the default values come from two lists joined on the key. A kind missing from
    // the second is shown with a ψ of 0.
    double psi = 0;
    for (const auto& k : dpeic::pontKinds())
      if (k.key == key) psi = k.psiDefaut;
    QPushButton* row = BottomSheet::listRow("linear_scale", label + "\nψ défaut " + text_format::frenchShort(psi, 3) + " W/m·K");
    row->setProperty("typePont", key);
    col->addWidget(row);
    // The buttons are kept aside because the sheet they must close exists only once its content is
    // complete; they are connected after it opens.
    rows << std::pair{row, key};
  }
  sheet = BottomSheet::open(this, content);
  QPointer<DpeicInventaireScreen> self(this);
  for (const auto& [row, key] : rows)
    connect(row, &QPushButton::clicked, sheet, [self, sheet, key = key] {
      // The sheet closes before the write starts. From there on only the guarded pointer to the
      // page is used, in case the page has gone too.
      sheet->done(0);
      std::shared_ptr<DpeicRepository> repo;
      if (!self || !self->read([&] { repo = self->scope_.read(dpeicRepoProvider, self->missionId_); })) return;
      self->write("ajouterPont/" + key, [repo, key] { DpeicInventaire(*repo).ajouterPont(key); }, [self] {
        if (self) self->changed();
      });
    });
}

// Tells whether a table change matters to this page. The counts are listed although their rows are
// not held, since the window tab displays them. Photos are not covered here, as they are files and
// not rows.
bool DpeicInventaireScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"immeubles_dpeic", "menuiseries_types_dpeic", "parois_types_dpeic",
                              "ponts_thermiques_dpeic", "comptages_menuiseries_dpeic"});
}
