#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

// The common form of the drop-down lists: shows the entry its caller passes in, reports a pick and
// changes nothing else (the caller redraws it with the new value).
class CustomDropdown : public QComboBox {
  Q_OBJECT
 public:
  explicit CustomDropdown(QWidget* parent = nullptr);

  void setEntries(const QStringList& texts, int current);
  int shownIndex() const { return shown_; }
  QString shownText() const { return itemText(shown_); }
  // A pick of entry index, as the menu does it.
  void pick(int index);
  // The opener's icon ("arrowDown") is drawn this large at the right end.
  static constexpr int kArrowSize = 20;

 protected:
  virtual void picked(int index) = 0;
  void paintEvent(QPaintEvent* event) override;

 private:
  int shown_ = -1;
};

template <typename Enum>
class CustomEnumDropdown : public CustomDropdown {
 public:
  CustomEnumDropdown(Enum value, std::function<void(Enum)> onChanged, QWidget* parent = nullptr)
      : CustomDropdown(parent), value_(value), onChanged_(std::move(onChanged)) {
    refresh();
  }
  // Titles are read in the current interface language at each redraw.
  void setValue(Enum value) {
    value_ = value;
    refresh();
  }
  void refresh() {
    QStringList texts;
    int current = 0;
    const auto all = Enum::values();
    for (std::size_t i = 0; i < all.size(); ++i) {
      texts << all[i].title();
      if (all[i] == value_) current = static_cast<int>(i);
    }
    setEntries(texts, current);
  }

 protected:
  void picked(int index) override {
    if (onChanged_) onChanged_(Enum::values()[static_cast<std::size_t>(index)]);
  }

 private:
  Enum value_;
  std::function<void(Enum)> onChanged_;
};
