#pragma once

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

// The frame of every dialog: a modal dialog whose whole body is its content; a click outside the
// content closes it without a result.
class CustomAlertBox : public QDialog {
  Q_OBJECT
 public:
  CustomAlertBox(QWidget* content, QColor backgroundColor = QColor(0x28, 0x27, 0x27), QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

  // Opens content in a CustomAlertBox over the active window, through the router when there is one
  // (so that NavigationController::pop closes it).
  static CustomAlertBox* open(QWidget* content, QColor backgroundColor = QColor(0x28, 0x27, 0x27));

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* content_;
  QColor background_;
};

// Confirmation of a deletion.
class CustomDeleteConfirmationModal : public QWidget {
  Q_OBJECT
 public:
  CustomDeleteConfirmationModal(const QString& item, std::optional<QString> warningText, std::function<void()> onConfirm,
                                QWidget* parent = nullptr);
};

// Confirmation of a firmware update (fixed texts in every language).
class CustomUpdateConfirmationModal : public QWidget {
  Q_OBJECT
 public:
  explicit CustomUpdateConfirmationModal(std::function<void()> onConfirm, QWidget* parent = nullptr);
};

// The choice of export format (fixed texts in every language).
class CustomReportFileModal : public QWidget {
  Q_OBJECT
 public:
  CustomReportFileModal(std::function<void()> onCsv, std::function<void()> onExcel, QWidget* parent = nullptr);
};

// The notes of a version, one bulleted row each.
class CustomMessageDescriptionsModal : public QWidget {
  Q_OBJECT
 public:
  CustomMessageDescriptionsModal(const QString& title, const QString& subtitle, const QStringList& descriptions,
                                 QSize window, QWidget* parent = nullptr);
};
