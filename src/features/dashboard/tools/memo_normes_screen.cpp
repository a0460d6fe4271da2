/*
 * Keeps a small library of documents: copies of the imported files in one folder, and beside them
 * a JSON index that describes each copy. The index is read into entries_ once, at construction;
 * from then on entries_ is what the page shows, and save writes it back whole. An import goes from
 * the file picker to a category sheet, then to importFile, which copies the file, adds its entry
 * and saves. Removing takes away both the copy and the entry. rebuild redraws the page from
 * entries_ and filter_ through listed.
 */
#include "features/dashboard/tools/memo_normes_screen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/navigation/screen_registry.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/documents_paths.h"
#include "shared/floating_actions.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "platform/error_text.h"

namespace {

// The pointers refer to string literals, which live as long as the program. The label is more than
// display text: it is stored in each entry's "categorie" and compared by the filter.
struct NormeCategory {
  const char* label;
  const char* color;
  const char* icon;
};

// The order carries meaning: import uses a position in this list as the sheet's result, and
// normeCategory falls back on the last element, so "Autre" has to stay at the end.
const QList<NormeCategory>& normeCategories() {
  static const QList<NormeCategory> list = {
      {"DPE", "#E67E22", "energy_savings_leaf"}, {"Électricité", "#F1C40F", "electrical_services"},
      {"Gaz", "#E74C3C", "local_fire_department"}, {"Amiante", "#8E44AD", "masks"},
      {"Plomb", "#3498DB", "format_paint"},       {"Termites", "#795548", "pest_control"},
      {"Mesurage", "#1ABC9C", "square_foot"},      {"ERP", "#607D8B", "public"},
      {"Assainissement", "#00BCD4", "water_drop"}, {"Autre", "#95A5A6", "description"},
  };
  return list;
}

// A category by its label; an unknown label is "Autre".
const NormeCategory& normeCategory(const QString& label) {
  // Renaming a label here would turn entries already stored under the old one into "Autre" for
  // their icon, and no filter chip would match them.
  for (const NormeCategory& c : normeCategories())
    if (label == QString::fromUtf8(c.label)) return c;
  return normeCategories().last();
}

// Lies in the same folder as the copies; importFile names those after a number, so a copy cannot
// take this name.
const QString kIndexName = QStringLiteral("_index.json");

const AppStyleRules memoRules([](const AppTheme&) {
  return QStringLiteral("QLabel#memoCategoryHeading { font-size: 15px; font-weight: 800; }\n");
});

}  // namespace

MemoNormesScreen::MemoNormesScreen(QWidget* parent) : PageScaffold("Mémo normes", parent) {
  setObjectName("memoNormesScreen");
  // load needs the folder and rebuild needs content_, so both are set before the calls at the end.
  folder_ = DocumentsPaths::ensureDir("memo_normes");
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 12, 16, 88);
  content_->setSpacing(10);
  importButton_ = floating_actions::pill("Importer", "upload_file", floating_actions::PillLook::Primary);
  importButton_->setObjectName("importer");
  connect(importButton_, &QPushButton::clicked, this, &MemoNormesScreen::import);
  setBody(body, true, {importButton_});
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &MemoNormesScreen::rebuild);
  load();
  rebuild();
}

// Units step by 1024, and only Mo keeps a decimal: 1023 stays in "o", 1536 is 1.5 rounded to "2
// Ko", and 1572864 is 1.5 Mo.
QString MemoNormesScreen::fmtSize(qint64 n) {
  if (n < 1024) return QString::number(n) + " o";
  if (n < 1048576) return QString::number(qRound64(double(n) / 1024)) + " Ko";
  return text_format::french(double(n) / 1048576, 1) + " Mo";
}

// Without an index file entries_ is left untouched. An index that cannot be opened or is not a
// JSON array gives an empty list, with no message.
void MemoNormesScreen::load() {
  QFile index(QDir(folder_).filePath(kIndexName));
  if (!index.exists()) return;
  entries_.clear();
  if (!index.open(QIODevice::ReadOnly)) return;
  const Json doc = json::tryParse(index.readAll());
  if (!doc.is_array()) return;
  // Only the shape is checked here, not the fields, so code that reads an entry must cope with a
  // missing or mistyped one.
  for (const Json& e : doc)
    if (e.is_object()) entries_ << e;
}

// Rewrites the whole index. On failure the user has already been told when this returns false, so
// callers add no message of their own.
bool MemoNormesScreen::save() {
  Json doc = Json::array();
  for (const Json& e : entries_) doc.push_back(e);
  QSaveFile index(QDir(folder_).filePath(kIndexName));
  // QSaveFile writes to a temporary file and replaces the index only on commit, so a failure at
  // any of these steps leaves the previous index intact.
  if (!index.open(QIODevice::WriteOnly) || index.write(QByteArray::fromStdString(doc.dump())) < 0 || !index.commit()) {
    SnackBar::showMessage(this, "Enregistrement impossible : " + fileErrorText(index));
    return false;
  }
  return true;
}

QList<Json> MemoNormesScreen::listed() const {
  QList<Json> out;
  for (const Json& e : entries_)
    if (!filter_ || json::text(e, "categorie") == *filter_) out << e;
  // The dates are compared as text, which gives time order because importFile writes them at a
  // fixed width from year down to fraction. Being stable, the sort keeps entries with equal dates
  // in index order.
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return json::text(a, "ajoute_le") > json::text(b, "ajoute_le");
  });
  return out;
}

// No value means all categories, as the "Tous" chip sets it.
void MemoNormesScreen::setFilter(const std::optional<QString>& categorie) {
  filter_ = categorie;
  rebuild();
}

void MemoNormesScreen::import() {
  // The picker and the sheet answer later, when the page may already be gone; the guarded pointer
  // then reads as null and the import is dropped.
  const QPointer<MemoNormesScreen> self(this);
  Platform::filePicker().pickFile(
      this, "Documents", {"pdf", "jpg", "jpeg", "png", "doc", "docx"}, [self](std::optional<QString> path) {
        if (!self || !path) return;
        auto* sheetBody = new QWidget;
        auto* col = new QVBoxLayout(sheetBody);
        col->setContentsMargins(16, 8, 16, 16);
        auto* heading = new QLabel("Catégorie du document");
        heading->setObjectName("memoCategoryHeading");
        col->addWidget(heading);
        QList<QPushButton*> rows;
        for (const NormeCategory& c : normeCategories()) {
          QPushButton* row = BottomSheet::listRow(c.icon, QString::fromUtf8(c.label));
          row->setIcon(MaterialIcons::icon(c.icon, 22, QColor(c.color)));
          col->addWidget(row);
          rows << row;
        }
        BottomSheet* sheet = BottomSheet::open(self, sheetBody);
        sheet->setObjectName("categorieSheet");
        // Each row closes the sheet with its own position, which the finished handler turns back
        // into a category.
        for (int i = 0; i < rows.size(); ++i)
          QObject::connect(rows[i], &QPushButton::clicked, sheet, [sheet, i] { sheet->done(i); });
        const QString picked = *path;
        QObject::connect(sheet, &BottomSheet::finished, self, [self, picked](int result) {
          // A result that matches no row means no category was chosen, and nothing is imported.
          if (!self || result < 0 || result >= normeCategories().size()) return;
          self->importFile(picked, QString::fromUtf8(normeCategories()[result].label));
        });
      });
}

// The file is copied before the entry is added, so a failed copy leaves the index as it was.
void MemoNormesScreen::importFile(const QString& path, const QString& categorie) {
  const QFileInfo source(path);
  const QString id = QString::number(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000);
  // Two imports within one millisecond still get two names.
  QString unique = id;
  // The id is the time in milliseconds times 1000, which leaves room to count up. If 5000 is
  // taken, 5001 is tried, then 5002, until no entry has it.
  for (int n = 1; std::any_of(entries_.begin(), entries_.end(),
                              [&](const Json& e) { return json::text(e, "id") == unique; });
       ++n)
    unique = QString::number(id.toLongLong() + n);
  // Only the last suffix is kept: "norme.v2.pdf" is stored as the id plus ".pdf" and shown as
  // "norme.v2". A name without a suffix gets no dot.
  const QString extension = source.suffix().isEmpty() ? QString() : "." + source.suffix();
  const QString fichier = unique + extension;
  const QString target = QDir(folder_).filePath(fichier);
  // QFile::copy does not overwrite: it also fails when the target already exists.
  if (!QFile::copy(path, target)) {
    SnackBar::showMessage(this, "Import impossible : « " + source.fileName() + " » n'a pas pu être copié.");
    return;
  }
  const QString nom = source.completeBaseName();
  // The size is that of the copy. The date is local time, and its closing "000" is literal text,
  // which keeps the fixed width that listed sorts by.
  entries_ << Json{{"id", unique.toStdString()},
                   {"nom", nom.toStdString()},
                   {"categorie", categorie.toStdString()},
                   {"fichier", fichier.toStdString()},
                   {"taille", QFileInfo(target).size()},
                   {"ajoute_le", QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz000").toStdString()}};
  if (!save()) return;
  SnackBar::showMessage(this, "« " + nom + " » ajouté (" + categorie + ").");
  rebuild();
}

// Callers must test for the empty result: open reports the file as not found, and remove leaves
// the disk alone but still drops the entry.
QString MemoNormesScreen::storedPath(const Json& entry) const {
  const QString fichier = json::text(entry, "fichier");
  // The index may have been edited by hand or restored: only a plain name in the folder.
  if (fichier.isEmpty() || fichier.contains('/') || fichier.contains('\\') || fichier == "." || fichier == "..")
    return {};
  return QDir(folder_).filePath(fichier);
}

void MemoNormesScreen::open(const Json& entry) {
  const QString path = storedPath(entry);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    SnackBar::showMessage(this, "Fichier introuvable.");
    return;
  }
  // Sharing is the fallback for when no default application could be started on the file.
  if (openWithDefaultApp(path)) return;
  ShareRequest request;
  request.path = path;
  request.subject = json::text(entry, "nom");
  Platform::fileSharer().share(this, request);
}

// The entry goes even when its file is missing, so a document lost from the folder can still be
// cleared from the list. Entries are matched by id, not by position, since the page may show a
// filtered and sorted selection.
void MemoNormesScreen::remove(const Json& entry) {
  const QString path = storedPath(entry);
  if (!path.isEmpty() && QFileInfo(path).isFile()) QFile::remove(path);
  const QString id = json::text(entry, "id");
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Json& e) { return json::text(e, "id") == id; }),
                 entries_.end());
  save();
  rebuild();
}

void MemoNormesScreen::rebuild() {
  // Filter chips and delete buttons lead here from their own clicked handlers, so the widgets
  // cleared include the one still sending its signal.
  form_fields::clearLater(content_);
  const AppTheme& theme = AppThemeController::instance().theme();

  // The chips are styled as they are laid out: made where they are shown.
  auto* scroller = new QScrollArea(content_->parentWidget());
  auto* strip = new QWidget(scroller->viewport());
  auto* chips = new QHBoxLayout(strip);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  auto* all = new Chip(Chip::Kind::Choice, "Tous", strip);
  all->setObjectName("filtreTous");
  all->setSelected(!filter_);
  connect(all, &Chip::clicked, this, [this] { setFilter(std::nullopt); });
  chips->addWidget(all);
  for (const NormeCategory& c : normeCategories()) {
    const QString label = QString::fromUtf8(c.label);
    auto* chip = new Chip(Chip::Kind::Choice, label, strip);
    chip->setObjectName("filtre_" + label);
    chip->setIconName(c.icon);
    chip->setColor(QColor(c.color));
    // An empty filter equals no label, so with "Tous" selected none of these chips is.
    chip->setSelected(filter_ == label);
    connect(chip, &Chip::clicked, this, [this, label] { setFilter(label); });
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  scroller->setWidget(strip);
  // Lets the strip widen to the viewport, where the closing stretch keeps the chips to the left;
  // when they need more room, the strip scrolls sideways.
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFixedHeight(44 + 12);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_->addWidget(scroller);

  const QList<Json> shown = listed();
  // Also true when the library has documents but none in the chosen category.
  if (shown.isEmpty()) {
    auto* banner = new InfoBanner(
        "Importez vos normes et arrêtés (PDF, images, Word) pour les consulter hors ligne sur le terrain.");
    banner->setObjectName("bibliothequeVide");
    content_->addWidget(banner);
  }
  for (const Json& entry : shown) {
    // An unknown category gets the icon and colour of "Autre", while the line under the name still
    // shows the text stored in the entry.
    const NormeCategory& c = normeCategory(json::text(entry, "categorie"));
    auto* card = new ClickableCard;
    card->setObjectName("document");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(12);
    auto* icon = new QLabel;
    icon->setObjectName(QString("icone_") + c.label);
    icon->setPixmap(MaterialIcons::pixmap(c.icon, 26, QColor(c.color)));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nom = new QLabel(json::text(entry, "nom"));
    nom->setObjectName("nomDocument");
    nom->setWordWrap(true);
    // Caps a wrapped name at two lines of text plus two pixels, so a long file name cannot stretch
    // the card.
    nom->setMaximumHeight(nom->fontMetrics().lineSpacing() * 2 + 2);
    nom->setProperty("semibold", true);
    texts->addWidget(nom);
    // Reading a number from a value of another type would throw, so a missing or mistyped size
    // counts as 0 and shows as "0 o".
    const qint64 taille = entry.contains("taille") && entry["taille"].is_number() ? entry["taille"].get<qint64>() : 0;
    auto* meta = new QLabel(json::text(entry, "categorie") + " · " + fmtSize(taille));
    meta->setObjectName("detailDocument");
    meta->setProperty("fontPx", 12);
    texts->addWidget(meta);
    row->addLayout(texts, 1);
    auto* del = new QToolButton;
    del->setObjectName("supprimerDocument");
    del->setToolTip("Supprimer");
    del->setAutoRaise(true);
    del->setIcon(MaterialIcons::icon("delete_outline", 20, theme.semantic.danger));
    // The loop's entry belongs to a list that ends with this method; the two handlers run later
    // and need a copy of their own.
    const Json copy = entry;
    connect(del, &QToolButton::clicked, this, [this, copy] { remove(copy); });
    row->addWidget(del);
    connect(card, &ClickableCard::clicked, this, [this, copy] { open(copy); });
    content_->addWidget(card);
  }
  content_->addStretch(1);
}

// Registers the screen by name during static initialisation; the route arguments are ignored.
static const ScreenRegistration memoNormesRegistration(
    "MemoNormesScreen", [](const ScreenContext& c, const RouteArgs&) { return new MemoNormesScreen(c.parent); });
