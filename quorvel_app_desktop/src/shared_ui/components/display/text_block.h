#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// Painted plain text (never markup) that wraps at words up to a number of lines; text beyond the last
// line is cut with an ellipsis or fades out at the right end of the last line. The text stands inside
// the contents margins.
class TextBlock : public QWidget {
  Q_OBJECT
 public:
  enum class Overflow { ellipsis, fade };
  struct Style {
    int pixelSize = 14;
    QColor color = Qt::white;
    int weight = QFont::Normal;
  };
  struct Options {
    QString text;
    Style style;
    int maxLines = 0;  // 0: as many as the text needs
    bool wrap = true;  // false: one line per paragraph, never broken
    Overflow overflow = Overflow::ellipsis;
    Qt::Alignment alignment = Qt::AlignLeft;
  };
  explicit TextBlock(Options options, QWidget* parent = nullptr);

  const QString& text() const { return o_.text; }
  void setText(const QString& text);
  const Options& options() const { return o_; }
  // The lines drawn at the current width; the last one ends with an ellipsis when cut that way.
  QStringList shownLines() const { return layout(contentsRect().width()).lines; }
  bool isCut() const { return layout(contentsRect().width()).cut; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return o_.wrap; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Layout {
    QStringList lines;
    bool cut = false;
  };
  Layout layout(int width) const;

  Options o_;
};
