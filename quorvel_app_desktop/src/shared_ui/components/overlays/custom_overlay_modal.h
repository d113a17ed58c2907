#pragma once

#include "shared_ui/models/check_box_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;
class CustomSearchFormField;
namespace framework {
class OverlayEntry;
}

// A filter-bar button that opens its panel under itself in the window's overlay layer; a click
// anywhere outside the panel (the button included) closes it.
class CustomOverlayModal : public QWidget {
  Q_OBJECT
 public:
  // The panel is built afresh at each opening, so it starts from its first state every time.
  CustomOverlayModal(const QString& title, std::function<QWidget*()> content, QWidget* parent = nullptr);
  ~CustomOverlayModal() override;

  bool isOpened() const { return isOpened_; }
  bool isHover() const { return isHover_; }
  QString arrowIcon() const;
  // The panel while it is shown.
  QWidget* panel() const;
  // The layer over the window that takes the clicks outside the panel.
  QWidget* clickLayer() const;

  void showOverlay();
  void removeOverlay();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Layer;
  void refreshArrow();

  std::function<QWidget*()> content_;
  bool isOpened_ = false;
  bool isHover_ = false;
  QLabel* arrow_ = nullptr;
  QPointer<framework::OverlayEntry> entry_;
};

// Check boxes with a search field and "Clear filters"; the caller filters the list it passes.
class CustomFilterOverlayModal : public QWidget {
  Q_OBJECT
 public:
  // checkboxes is the caller's list and must outlive the panel: the panel shows its content at
  // every redraw and ticks its entries in place.
  CustomFilterOverlayModal(std::vector<CheckBoxModel>& checkboxes,
                           std::function<void(const CheckBoxModel&)> onChanged,
                           std::function<void(const QString&)> onSearch, std::function<void()> onClear,
                           QWidget* parent = nullptr);

  CustomSearchFormField* searchField() const { return search_; }
  void redraw();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<CheckBoxModel>& visibleCheckboxes_;
  std::function<void(const CheckBoxModel&)> onChanged_;
  std::function<void(const QString&)> onSearch_;
  std::function<void()> onClear_;
  CustomSearchFormField* search_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  QWidget* list_ = nullptr;
};
