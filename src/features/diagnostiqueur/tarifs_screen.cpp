#include "features/diagnostiqueur/tarifs_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "features/diagnostiqueur/tarif_editor_dialog.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"

TarifsScreen::TarifsScreen(std::shared_ptr<TarifsRepository> repo, std::shared_ptr<Rows> rows, QWidget* parent)
    : PageScaffold(QStringLiteral("Tarifs & Produits"), parent), repo_(std::move(repo)), rows_(std::move(rows)) {
  QToolButton* add = addAction("add", QStringLiteral("Ajouter un tarif"));
  add->setObjectName("addTarif");
  connect(add, &QToolButton::clicked, this, [this] { openEditor(); });
  refresh_ = new RefreshWhenShown(this, [this] { followWrites(); });
  connect(rows_.get(), &LiveQueryBase::updated, this, [this] {
    if (written_.note(*rows_, QStringLiteral("tarifs"))) refresh_->request();
  });
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &TarifsScreen::rebuild);
  rebuild();
}

void TarifsScreen::report(const std::exception& e) {
  SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
}

TarifEditorDialog* TarifsScreen::openEditor(const std::optional<Tarif>& tarif) {
  auto* dialog = new TarifEditorDialog(tarif, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString id = tarif ? tarif->id : QString();
  // A refused write reaches the dialog's edits: it keeps what was typed and says why.
  dialog->setStore([repo = repo_, id](const TarifInput& in) {
    if (id.isEmpty())
      repo->create(in);
    else
      repo->update(id, in);
  });
  dialog->open();
  return dialog;
}

void TarifsScreen::askDelete(const QString& id) {
  confirmAction(this, QStringLiteral("Supprimer ce tarif ?"), QStringLiteral("Supprimer"), [this, id] {
    try {
      repo_->softDelete(id);
    } catch (const std::exception& e) {
      report(e);
    }
  });
}

void TarifsScreen::rebuild() {
  refresh_->clear();
  written_.clear();
  if (rows_->hasError()) {
    setBodyMessage(QStringLiteral("Erreur : ") + rows_->error());
    return;
  }
  if (rows_->value().empty()) {
    QPushButton* add = setBodyPrompt(QStringLiteral("Aucun tarif configuré"), QStringLiteral("Ajouter un tarif"));
    add->setObjectName("addFirstTarif");
    connect(add, &QPushButton::clicked, this, [this] { openEditor(); }, Qt::QueuedConnection);
    return;
  }
  // The list is made once (again for a theme); a card is made only for a price new
  // or changed, the others stay.
  if (QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 24}, 8)) {
    ++builds_;
    cards_ = KeyedWidgets::inColumn(col, QStringLiteral("tarifCards"), 8);
    col->addStretch(1);
    setBody(content_.widget(), true);
  }
  for (const SqlRow& row : rows_->value()) {
    const QVariantMap values = row.toMap();
    const Tarif t = Tarif::fromRow(values);
    cards_->place(t.id, KeyedWidgets::shownOf(values), [&] { return card(t); });
  }
  cards_->finish();
}

std::optional<Tarif> TarifsScreen::tarif(const QString& id) const {
  for (const SqlRow& row : rows_->value())
    if (row.value(QStringLiteral("id")).toString() == id) return Tarif::fromRow(row.toMap());
  return std::nullopt;
}

// Only the prices written are looked at; the list is made whole when a write did not
// say which, or when it shows something else (empty, an error).
void TarifsScreen::followWrites() {
  if (written_.all || !cards_ || body() != content_.widget() || rows_->hasError() || rows_->value().empty()) {
    rebuild();
    return;
  }
  refresh_->clear();
  const std::vector<SqlRow>& rows = rows_->value();
  const int touched = cards_->follow(written_.keys.values(), [&](const QString& id) {
    for (int i = 0; i < int(rows.size()); ++i) {
      if (rows[i].value(QStringLiteral("id")).toString() != id) continue;
      const QVariantMap values = rows[i].toMap();
      const Tarif t = Tarif::fromRow(values);
      return KeyedWidgets::Written{i, KeyedWidgets::shownOf(values), [this, t] { return card(t); },
                                   [t](QWidget* w) {
                                     showTarif(w, t);
                                     return true;
                                   }};
    }
    return KeyedWidgets::Written{};
  });
  written_.clear();
  if (touched < 0) rebuild();
  else patches_ += touched;
}

QWidget* TarifsScreen::card(const Tarif& t) {
  auto* card = new ClickableCard;
  card->setObjectName("tarifCard");
  card->setProperty("tarifId", t.id);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(14, 10, 14, 10);
  line->setSpacing(12);
  auto* icon = new QLabel(card);
  icon->setObjectName("tarifIcon");
  line->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(card);
  title->setObjectName("tarifLabel");
  title->setProperty("textStyle", "titleSmall");
  title->setWordWrap(true);
  texts->addWidget(title);
  auto* subtitle = new QLabel(card);
  subtitle->setObjectName("tarifSubtitle");
  subtitle->setProperty("textStyle", "bodySmall");
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  line->addLayout(texts, 1);
  auto* prices = new QVBoxLayout();
  prices->setSpacing(2);
  auto* ht = new QLabel(card);
  ht->setObjectName("tarifHt");
  ht->setProperty("textStyle", "titleSmall");
  ht->setAlignment(Qt::AlignRight);
  auto* ttc = new QLabel(card);
  ttc->setObjectName("tarifTtc");
  ttc->setProperty("textStyle", "labelSmall");
  ttc->setAlignment(Qt::AlignRight);
  prices->addWidget(ht);
  prices->addWidget(ttc);
  line->addLayout(prices);
  showTarif(card, t);
  // The price as stored when tapped: the card may have been patched since it was made.
  connect(card, &ClickableCard::clicked, this, [this, id = t.id] {
    if (const auto stored = tarif(id)) openEditor(*stored);
  });
  connect(card, &ClickableCard::longPressed, this, [this, id = t.id] { askDelete(id); });
  return card;
}

void TarifsScreen::showTarif(QWidget* card, const Tarif& t) {
  const AppTheme& theme = appTheme();
  card->findChild<QLabel*>("tarifIcon")
      ->setPixmap(MaterialIcons::pixmap(t.typeDiagnostic ? "sell" : "inventory_2", 24, theme.scheme.primary));
  card->findChild<QLabel*>("tarifLabel")->setText(t.label);
  const QString sub = t.subtitle();
  auto* subtitle = card->findChild<QLabel*>("tarifSubtitle");
  subtitle->setText(sub);
  subtitle->setVisible(!sub.isEmpty());
  card->findChild<QLabel*>("tarifHt")->setText(t.prixHtText());
  card->findChild<QLabel*>("tarifTtc")->setText(t.prixTtcText());
  if (t.isActive) {
    card->setGraphicsEffect(nullptr);
  } else if (!card->graphicsEffect()) {
    auto* dim = new QGraphicsOpacityEffect(card);
    dim->setOpacity(0.5);
    card->setGraphicsEffect(dim);
  }
}
