#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include "shared/page_scaffold.h"
#include "features/rapports/templates/template_storage.h"

class EspaceSyncService;
class InfoBanner;
class QFrame;
class QLabel;
class QPushButton;

// "Modèles de rapport": the eight Word templates with import, edit, reset and
// online editing, the variables reference, and the template space account.
class TemplatesScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit TemplatesScreen(QWidget* parent = nullptr);

  bool isReady() const { return store_.has_value(); }
  const std::optional<QString>& connectedEmail() const { return email_; }
  bool isBusy() const { return busy_; }
  EspaceSyncService* espace() const { return espace_; }

  // The mail link that sends the user the address of the online editor.
  static QUrl editLinkMail(const std::optional<QString>& email);

 private:
  struct TemplateCard {
    TemplateType type;
    QLabel* badge;
    QLabel* byDefault;
    QPushButton* reset;
  };

  void init();
  void buildBody();
  void refreshCards();
  void refreshEspaceCard();
  void applyColours();
  void message(const QString& text);

  void openFolder();
  void generateAll();
  void importTemplate(TemplateType type);
  void editTemplate(TemplateType type);
  void resetTemplate(TemplateType type);
  void variables(TemplateType type);
  void showVariables(TemplateType type);
  void variablesWord();

  void espaceLogin();
  void espaceRegister();
  void espaceSync();
  void espaceLogout();
  void emailEditLink();
  void editOnline(TemplateType type);
  void setBusy(bool busy);

  std::optional<TemplateStorage> store_;
  EspaceSyncService* espace_;
  std::optional<QString> email_;
  bool busy_ = false;
  QToolButton* folderButton_ = nullptr;
  struct EspaceCard {
    QFrame* frame = nullptr;
    QLabel* icon;
    QLabel* title;
    QLabel* text;
    QList<QPushButton*> signedOut;  // create an account, log in
    QList<QPushButton*> signedIn;   // sync, mail link, open the space, log out
    QPushButton* sync;
    QWidget* spinner;
  };
  QWidget* buildEspaceCard();
  EspaceCard espaceCard_{};
  QList<TemplateCard> cards_;
  InfoBanner* outdatedBanner_ = nullptr;
};
