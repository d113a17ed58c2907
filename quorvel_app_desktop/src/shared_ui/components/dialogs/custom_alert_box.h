#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QSize>

#include <functional>
#include <optional>

// The frame of every dialog: a modal dialog whose whole body is its content; a click outside the
// content closes it without a result.
class CustomAlertBox : public QDialog {
  Q_OBJECT
 public:
  CustomAlertBox(QWidget* content, QColor backgroundColor = QColor(0x28, 0x27, 0x27),
                 QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

  // Opens content in a CustomAlertBox over the active window, through the router when there is one
  // (so that NavigationController::pop closes it). Without a size the box is as large as its content,
  // at most as large as the main window; with one it takes that size. Either way it can be resized.
  static CustomAlertBox* open(QWidget* content, QColor backgroundColor = QColor(0x28, 0x27, 0x27),
                              QSize size = QSize());

  // The application's main window: the top-level window the user works in, never a dialog above it.
  static QWidget* mainWindow();
  // The main window's size; the screen's when there is no window yet.
  static QSize windowArea();
  // A size given as shares of the main window plus a fixed extra.
  static QSize windowShare(double widthShare, int extraWidth, double heightShare, int extraHeight);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
  QColor background_;
};

// A dialog with a title and a close button over its children, on its background with corners of
// radius 10; it scrolls when taller than the window. The close button closes this very dialog.
class CustomAlertModal : public QDialog {
  Q_OBJECT
 public:
  CustomAlertModal(const QString& title, const QList<QWidget*>& children, QColor backgroundColor,
                   QWidget* parent = nullptr);

  // Opens the dialog over the active window, through the router when there is one.
  static CustomAlertModal* open(const QString& title, const QList<QWidget*>& children,
                                QColor backgroundColor);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor background_;
};

// Confirmation of a deletion.
class CustomDeleteConfirmationModal : public QWidget {
  Q_OBJECT
 public:
  CustomDeleteConfirmationModal(const QString& item, std::optional<QString> warningText,
                                std::function<void()> onConfirm, QWidget* parent = nullptr);
};

// Confirmation of a firmware update (fixed texts in every language).
class CustomUpdateConfirmationModal : public QWidget {
  Q_OBJECT
 public:
  // `version` (when given) names the release that the confirmation installs.
  explicit CustomUpdateConfirmationModal(std::function<void()> onConfirm, QString version = {},
                                         QWidget* parent = nullptr);
};

// The choice of export format (fixed texts in every language).
class CustomReportFileModal : public QWidget {
  Q_OBJECT
 public:
  CustomReportFileModal(std::function<void()> onCsv, std::function<void()> onExcel,
                        QWidget* parent = nullptr);
};

// The notes of a version, one bulleted row each.
class CustomMessageDescriptionsModal : public QWidget {
  Q_OBJECT
 public:
  CustomMessageDescriptionsModal(const QString& title, const QString& subtitle,
                                 const QStringList& descriptions, QSize window, QWidget* parent = nullptr);
};

// The question before a running test download is stopped; `test` names the download.
class CustomCancelDownloadConfirmationModal : public QWidget {
  Q_OBJECT
 public:
  CustomCancelDownloadConfirmationModal(const QString& test, std::function<void()> onConfirm,
                                        QWidget* parent = nullptr);
};
