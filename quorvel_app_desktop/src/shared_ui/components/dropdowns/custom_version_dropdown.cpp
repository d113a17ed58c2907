/*
 * Joins a list of versions with a button that hands over the chosen one. The nested list reads its
 * rows from the owner's control_, so row numbers and positions in versions are the same. Unlike
 * the base class's usual contract, a pick here is kept at once in selected_, which pressUpdate
 * later passes on.
 */
#include "shared_ui/components/dropdowns/custom_version_dropdown.h"

#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_button.h"

#include <QHBoxLayout>

class CustomVersionDropdown::List : public CustomDropdown {
 public:
  List(CustomVersionDropdown* owner, QWidget* parent) : CustomDropdown(parent), owner_(owner) {}

 protected:
  void picked(int index) override {
    // onChanged_ runs before selected_ is replaced, so selectedVersion() still returns the
    // previous entry inside it. The owner is used again afterwards, so the callback must leave the
    // widget alive.
    const Entry entry = owner_->control_.versions[static_cast<std::size_t>(index)];
    if (owner_->onChanged_) owner_->onChanged_(entry);
    owner_->selected_ = entry;
    // The base class has put the old row back, so the new one has to be set here.
    setEntries(texts(), index);
  }

 public:
  QStringList texts() const {
    QStringList out;
    // A null entry still adds an empty row, which keeps rows and versions aligned.
    for (const auto& v : owner_->control_.versions) out << (v ? v->version.getVersion() : QString());
    return out;
  }

 private:
  CustomVersionDropdown* owner_;
};

CustomVersionDropdown::CustomVersionDropdown(VersionControlModel versionControl,
                                             std::function<void(const Entry&)> onChanged,
                                             std::function<void(const Entry&)> onUpdate, QWidget* parent,
                                             Entry selected)
    : QWidget(parent),
      control_(std::move(versionControl)),
      onChanged_(std::move(onChanged)),
      onUpdate_(std::move(onUpdate)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* list = new List(this, this);
  list->setFixedSize(150, 38);
  // The list stands in an outlined box.
  list->setStyleSheet(
      list->styleSheet() +
      QStringLiteral("QComboBox { border: 1px solid #828282; border-radius: 4px; padding-left: 8px; }"));
  list_ = list;
  int index = 0;
  // Nothing is searched without a selected entry. The same version text is enough for a match:
  // with 1.0, 1.1 and 1.2 listed, another object holding 1.1 gives row 1; no match leaves row 0.
  for (std::size_t i = 0; selected && i < control_.versions.size(); ++i) {
    const Entry& v = control_.versions[i];
    if (v == selected || (v && v->version.getVersion() == selected->version.getVersion())) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (!control_.versions.empty()) selected_ = control_.versions[static_cast<std::size_t>(index)];
  list->setEntries(list->texts(), index);
  row->addWidget(list);
  row->addSpacing(16);
  row->addWidget(new CustomButton({.title = t().components.customVersionDropdown.title,
                                   .width = 200,
                                   .height = 35,
                                   .onTap = [this] { pressUpdate(); }},
                                  this));
  row->addStretch(1);
}

void CustomVersionDropdown::pressUpdate() {
  // With no version listed the caller is told so with an empty entry: a press never goes unanswered.
  if (onUpdate_) onUpdate_(selected_);
}
