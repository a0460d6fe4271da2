#pragma once

#include <QPointer>
#include <QString>

#include <memory>

#include "shared/page_scaffold.h"

class EditSession;
class ProviderScope;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TarvelinkoAccess;

// "Intelligence Artificielle": the provider the assistants use, its key, model or local
// server, the account for the vendor's shared service, and a connection test.
class IaSettingsScreen : public PageScaffold {
  Q_OBJECT
 public:
  // The sample the connection test sends.
  static const char* const kTestSample;

  explicit IaSettingsScreen(ProviderScope& scope, QWidget* parent = nullptr);
  ~IaSettingsScreen() override;

  const QString& provider() const { return provider_; }
  const QString& accountStatus() const { return tkStatus_; }
  // How many times the providers' list was made.
  int listBuilds() const { return listBuilds_; }
  const QString& testResult() const { return testResult_; }
  bool isTesting() const { return testing_; }

  void selectProvider(const QString& id);
  void test();
  void requestAccess();
  void verifyNow();

  // Where "Obtenir ma clé" leads for a provider; empty when it has none.
  static QString keyPage(const QString& provider);
  // The key, model and local server fields' session (tests drive its delay).
  EditSession* fieldsSession() const { return fields_; }

 Q_SIGNALS:
  // After each save and reload settled (tests).
  void settled();

 private:
  void load();
  // The fields' store: the key, model and local server as typed, in the secure store,
  // answered later.
  void storeFields(std::function<void(const QString& error)> done);
  // Runs then once the fields are stored (the keyring has answered).
  void afterWrites(std::function<void()> then, std::function<void()> otherwise = {});
  void reloadFields(std::function<void()> then = {});
  // The whole page, made again: on a provider chosen (its panel changes).
  void rebuild();
  // The account's part of the vendor's panel follows its status, in place: the rest of
  // the page, the field being typed in and its cursor stay as they are.
  void showStatus();
  // The test button and its result, the request's button, patched in place.
  void showTest();
  void showRequest();
  QWidget* choiceList();
  QWidget* panelFor(const QString& id);
  QWidget* keyPanel(const QString& id);
  QWidget* ollamaPanel();
  QWidget* tarvelinkoPanel();
  QWidget* accountPart();
  QWidget* testButton();
  QLineEdit* field(const QString& objectName, const QString& hint, const QString& value);
  // A field of fields_, holding value.
  QLineEdit* bound(QLineEdit* edit, QString& value);

  ProviderScope& scope_;
  std::unique_ptr<TarvelinkoAccess> access_;
  bool loaded_ = false;
  bool rebuilding_ = false;
  QString provider_ = "tarvelinko";
  QString apiKey_;
  QString model_;
  QString ollamaUrl_;
  // The key, model and local server typed: stored on their own, and on every way out.
  EditSession* fields_;
  // The provider the fields were typed for.
  QString typedFor_ = "tarvelinko";
  bool keyShown_ = false;
  bool testing_ = false;
  QString testResult_;
  QString tkStatus_ = "none";
  int listBuilds_ = 0;
  QString nom_, email_, telephone_;
  // The access request typed: made only by "Envoyer ma demande".
  EditSession* request_;
  bool requesting_ = false;
  QVBoxLayout* content_;
  // The provider the list was made for, and the widgets patched in place.
  QString builtFor_;
  QPointer<QWidget> account_;
  QString accountShown_;
  QPointer<QPushButton> testButton_, sendButton_;
  QPointer<QWidget> testSpinner_, sendSpinner_;
  QPointer<QLabel> testResultLabel_;
};
