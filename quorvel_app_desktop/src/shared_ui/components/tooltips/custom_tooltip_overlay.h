#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace framework {
class OverlayEntry;
}

// Where a tooltip panel of size panel goes in an overlay of size overlay, next to target, with a
// 10 px margin from the edges (top-left point).
QPoint tooltipPosition(QSize overlay, QSize panel, QPoint target, int verticalOffset, bool preferBelow);

// Shows a panel in the window's overlay layer while the pointer rests on the trigger.
class CustomTooltipOverlay : public QWidget {
  Q_OBJECT
 public:
  using PanelBuilder = std::function<QWidget*()>;
  CustomTooltipOverlay(PanelBuilder tooltip, QWidget* child, bool preferBelow, int verticalOffset,
                       QWidget* parent = nullptr);
  ~CustomTooltipOverlay() override;

  bool isHover() const { return isHover_; }
  QWidget* panel() const;
  void showPanel();
  void hidePanel();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  PanelBuilder tooltip_;
  bool preferBelow_;
  int verticalOffset_;
  bool isHover_ = false;
  QPointer<framework::OverlayEntry> entry_;
};

// The red warning icon of a field whose validation failed, with the message in its panel.
class CustomErrorFieldTooltip : public CustomTooltipOverlay {
  Q_OBJECT
 public:
  explicit CustomErrorFieldTooltip(const QString& message, QWidget* parent = nullptr);
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The small "?" disc that explains an option.
class CustomTextTooltip : public CustomTooltipOverlay {
  Q_OBJECT
 public:
  CustomTextTooltip(const QString& title, const QColor& color, const QString& message,
                    QWidget* parent = nullptr);
};
