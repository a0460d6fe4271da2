/*
 * Shows a window-modal dialog without blocking; it deletes itself when closed.
 */
#include "platform/file_sharer.h"

#include <QWidget>

#include "platform/share_file_dialog.h"

void DialogFileSharer::share(QWidget* parent, const ShareRequest& request, Done done) {
  auto* dialog = new ShareFileDialog(request, parent ? parent->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // A dismissed dialog finishes too, so done does not mean success.
  if (done) QObject::connect(dialog, &QDialog::finished, dialog, [done] { done(); });
  dialog->open();
}
