#include "features/shared/locaux_non_visites_card.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/shared/survey_widgets.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/section_header.h"
#include "shared/theme.h"

using survey_conclusion::LocalNonVisite;

LocauxNonVisitesCard::LocauxNonVisitesCard(Writer write, QWidget* parent) : QFrame(parent), write_(std::move(write)) {
  setObjectName("locauxNonVisites");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* ajouter = new QPushButton("Ajouter");
  ajouter->setObjectName("ajouterLocalNonVisite");
  ajouter->setProperty("variant", "text");
  connect(ajouter, &QPushButton::clicked, this, &LocauxNonVisitesCard::ask);
  col->addWidget(new SectionHeader("Locaux non visités", {ajouter}));
  auto* holder = new QWidget;
  lines_ = new QVBoxLayout(holder);
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(6);
  col->addWidget(holder);
}

void LocauxNonVisitesCard::show(const QList<LocalNonVisite>& locaux, const QList<LocalNonVisite>& sansSaisie) {
  if (shownOnce_ && locaux == shown_ && sansSaisie == sansSaisie_) return;
  shownOnce_ = true;
  shown_ = locaux;
  sansSaisie_ = sansSaisie;
  while (QLayoutItem* item = lines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const AppTheme& theme = appTheme();
  if (locaux.isEmpty() && sansSaisie.isEmpty()) {
    QLabel* none = form_fields::text("Aucun local non visité.", "bodySmall");
    none->setObjectName("aucunLocalNonVisite");
    lines_->addWidget(none);
    return;
  }
  for (int i = 0; i < locaux.size(); ++i) {
    QVBoxLayout* box = nullptr;
    QFrame* card = survey_widgets::card("localNonVisite", &box);
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(form_fields::text(locaux[i].piece, "titleSmall"));
    texts->addWidget(form_fields::text(
        "Motif : " + (locaux[i].motif.isEmpty() ? QStringLiteral("non renseigné") : locaux[i].motif), "bodySmall"));
    row->addLayout(texts, 1);
    QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
    del->setObjectName("supprimerLocalNonVisite");
    connect(del, &QToolButton::clicked, this, [this, i] {
      QList<LocalNonVisite> next = shown_;
      if (i < next.size()) next.removeAt(i);
      write_(next);
    });
    row->addWidget(del);
    box->addLayout(row);
    lines_->addWidget(card);
  }
  for (const LocalNonVisite& l : sansSaisie) {
    QVBoxLayout* box = nullptr;
    QFrame* card = survey_widgets::card("localSansSaisie", &box);
    box->addWidget(form_fields::text(l.piece, "titleSmall"));
    box->addWidget(form_fields::text(l.motif, "bodySmall"));
    lines_->addWidget(card);
  }
}

void LocauxNonVisitesCard::ask() {
  QDialog* dialog = dialogFrame(this, "Local non visité", "localNonVisiteDialog");
  auto* piece = new QLineEdit;
  piece->setObjectName("piece");
  piece->setPlaceholderText("Local (ex : cave, combles…)");
  auto* motif = new QLineEdit;
  motif->setObjectName("motif");
  motif->setPlaceholderText("Motif (ex : porte verrouillée)");
  dialog->layout()->addWidget(piece);
  dialog->layout()->addWidget(motif);
  QPushButton* ajouter = addDialogButtons(dialog, "Ajouter", "filled");
  // A new line, made by "Ajouter": typed, every other way out asks before it is dropped.
  auto* edits = new EditSession(dialog, [this, piece, motif] {
    const QString p = piece->text().trimmed();
    if (p.isEmpty()) return;
    QList<LocalNonVisite> next = shown_;
    next << LocalNonVisite{p, motif->text().trimmed()};
    write_(next);
  });
  edits->begin(true);
  for (QLineEdit* field : {piece, motif}) connect(field, &QLineEdit::textEdited, edits, &EditSession::changed);
  disconnect(ajouter, &QPushButton::clicked, dialog, &QDialog::accept);
  connect(ajouter, &QPushButton::clicked, dialog, [dialog, edits] {
    edits->changed();
    if (edits->submit()) dialog->accept();
  });
  dialog->open();
}
