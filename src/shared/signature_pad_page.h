#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "shared/full_screen_page.h"

class SignaturePad;

// Opens the signature page over the window of context. done receives the drawing as
// "data:image/png;base64,..." when validated, or nothing when the page is closed
// any other way.
void showSignaturePad(QWidget* context, std::function<void(std::optional<QString>)> done,
                      const QString& title = "Signature du client");

class SignaturePadPage : public FullScreenPage {
  Q_OBJECT
 public:
  SignaturePadPage(QWidget* context, const QString& title, std::function<void(std::optional<QString>)> done);
  SignaturePad* pad() const { return pad_; }
  void confirm();

 protected:
  void dismiss() override { finish(std::nullopt); }

 private:
  void finish(std::optional<QString> result);
  SignaturePad* pad_;
  std::function<void(std::optional<QString>)> done_;
  bool finished_ = false;
};
