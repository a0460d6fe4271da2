#pragma once

#include <QString>

#include <optional>

#include "features/amiante/amiante_page.h"

struct OuvrageNorme;

// The form of one zone of similar works: what it is (from table A.1 or a saved
// material), where, its conservation status, rooms, photos, and the basis of the
// decision on asbestos.
class AmianteZpsoScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmianteZpsoScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                    const QString& zpsoId, QWidget* parent = nullptr);

  // The guidance of the works item picked last; shown on site, never stored.
  const std::optional<QString>& aide() const { return aide_; }

 private:
  void build() override;
  void writeZpso(const ColumnValues& values, bool bump);
  void normeSelector();
  void presetSelector();
  void pickNorme(const OuvrageNorme& item);

  const QString zpsoId_;
  std::optional<QString> aide_;
};
