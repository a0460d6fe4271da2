#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

// The body of the two import sheets: header, an optional warning banner, the
// expected fields and the two buttons. The web page button has no action and
// stays disabled; the import button asks for a file through importRequested().
class ImportSheet : public QWidget {
  Q_OBJECT
 public:
  struct Texts {
    QString icon;
    QString title;
    QString banner;  // none when empty
    QString heading;
    QString help;
  };
  // The sheet's colour: the theme's primary or tertiary one.
  enum class Accent { primary, tertiary };
  ImportSheet(const Texts& texts, Accent accent, QWidget* parent = nullptr);

  QPushButton* webPageButton() const { return webPage_; }
  QPushButton* importButton() const { return import_; }

 Q_SIGNALS:
  void importRequested();

 private:
  QPushButton* webPage_;
  QPushButton* import_;
};
