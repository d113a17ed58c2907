#pragma once

#include "i18n/translations.h"
#include "shared_ui/components/dropdowns/custom_dropdown.h"
#include "shared_ui/helpers/icon_helper.h"

#include <QAbstractItemView>

#include <functional>
#include <vector>

// The hearing protectors of a catalogue, in its order (the report wizard passes the built-in one).
// `Equipment` carries the texts `ca` (certificate number), `manufacturer` and `name`. The entry shown as
// current is the catalogue's equivalent of the one passed in: the entry with its certificate number, else the
// first entry of its manufacturer, else none. A pick reports that catalogue entry.
template <typename Equipment>
class CustomHearingProtectionDropdown : public CustomDropdown {
 public:
  CustomHearingProtectionDropdown(std::vector<Equipment> catalogue, Equipment equipment,
                                  std::function<void(const Equipment&)> onChanged, QWidget* parent = nullptr)
      : CustomDropdown(parent),
        catalogue_(std::move(catalogue)),
        equipment_(std::move(equipment)),
        onChanged_(std::move(onChanged)) {
    setFixedHeight(40);
    // A plain scrolling list: the style's own popup (centred on the current entry) adds scroll areas
    // above and below the entries that show as empty blocks. The opener arrow is drawn for every list.
    setStyleSheet(
        styleSheet() +
        QStringLiteral("QComboBox { background: #282727; border-radius: 4px; combobox-popup: 0; }"));
    // At most 200 px of menu.
    setMaxVisibleItems(200 / 40);
    view()->setMaximumHeight(200);
    refresh();
  }

  static QString entryText(const Equipment& e) {
    if (e.ca == QLatin1String("N/A") || e.manufacturer == QLatin1String("N/A"))
      return t().components.customHearingDropDown.none;
    return e.ca + QStringLiteral(" - ") + e.name;
  }

  // The catalogue index shown for `equipment`; -1 when no entry is its equivalent.
  static int currentIndex(const std::vector<Equipment>& catalogue, const Equipment& equipment) {
    for (std::size_t i = 0; i < catalogue.size(); ++i)
      if (catalogue[i].ca == equipment.ca) return static_cast<int>(i);
    for (std::size_t i = 0; i < catalogue.size(); ++i)
      if (catalogue[i].manufacturer == equipment.manufacturer) return static_cast<int>(i);
    return -1;
  }

  void setEquipment(Equipment equipment) {
    equipment_ = std::move(equipment);
    refresh();
  }

  void refresh() {
    QStringList texts;
    for (const Equipment& e : catalogue_) texts << entryText(e);
    setEntries(texts, currentIndex(catalogue_, equipment_));
  }

 protected:
  void picked(int index) override {
    if (onChanged_ && index >= 0 && index < static_cast<int>(catalogue_.size()))
      onChanged_(catalogue_[static_cast<std::size_t>(index)]);
  }

 private:
  std::vector<Equipment> catalogue_;
  Equipment equipment_;
  std::function<void(const Equipment&)> onChanged_;
};
