#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
struct NotificationModel;

// One notification of the user's list with a close button.
class CustomNotificationTile : public QWidget {
  Q_OBJECT
 public:
  CustomNotificationTile(const NotificationModel& notification, std::function<void()> onClose,
                         QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A settings row: optional icon, title and description on the left, the caller's control on the right.
class CustomTileWithWidget : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString description;
    QWidget* trailing = nullptr;
    std::optional<QString> icon;
    int height = 75;
  };
  explicit CustomTileWithWidget(Options options, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The header row of the test and report tables: every column but the last sorts on a press.
class CustomTileTitles : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QStringList columns;                            // the column titles
    std::vector<std::function<void()>> onSortTaps;  // one per column
    std::vector<Qt::SortOrder> orders;              // one per column
  };
  explicit CustomTileTitles(Options options, QWidget* parent = nullptr);

  // Each column's share at the current window width: 2 for the first, then the shares that divide
  // the other columns' part among them.
  std::vector<int> columnShares() const;
  bool isSmall() const;
  bool isHovered(int column) const { return hovered_.at(static_cast<std::size_t>(column)); }
  QString sortIcon(int column) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();

  Options o_;
  std::vector<bool> hovered_;
  std::vector<QWidget*> cells_;
  std::vector<QLabel*> titles_;
  std::vector<QLabel*> icons_;
};

// Text cut with an ellipsis after maxLines lines, each line itself cut to width (lines never wrap).
QString clipTextLines(const QString& text, const QFont& font, int width, int maxLines);
