#pragma once

#include "domain/models/version_control_model.h"
#include "shared_ui/components/dropdowns/custom_dropdown.h"

#include <QWidget>

#include <memory>

// A firmware version of the cloud's record with its update button. Keeps the chosen entry.
class CustomVersionDropdown : public QWidget {
  Q_OBJECT
 public:
  using Entry = std::shared_ptr<const VersionUpdateModel>;
  // `selected`: the entry shown chosen at start (the first one when absent from the record). The update
  // button hands onUpdate the chosen entry, or an empty one while the record lists none.
  CustomVersionDropdown(VersionControlModel versionControl, std::function<void(const Entry&)> onChanged,
                        std::function<void(const Entry&)> onUpdate, QWidget* parent = nullptr,
                        Entry selected = {});

  const Entry& selectedVersion() const { return selected_; }
  CustomDropdown* list() const { return list_; }
  void pressUpdate();

 private:
  class List;
  VersionControlModel control_;
  std::function<void(const Entry&)> onChanged_;
  std::function<void(const Entry&)> onUpdate_;
  Entry selected_;
  CustomDropdown* list_;
};
