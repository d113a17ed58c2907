#pragma once

#include "shared_ui/components/display/text_block.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

// The label of a chart tab: the title centred, light grey, 14 px, at most 2 lines.
class CustomGraphIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit CustomGraphIndicator(const QString& title, QWidget* parent = nullptr);
  TextBlock* titleBlock() const { return title_; }

 private:
  TextBlock* title_;
};

// A title in its style, 4 px below it a 1 px line across the full width (none without a colour),
// all within the outer margin.
class CustomSimpleUnderlineTitle : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    TextBlock::Style style{.pixelSize = 18};
    std::optional<QColor> lineColor = QColor(0xD2, 0xD2, 0xD2, 0x24);
    QMargins margin;
  };
  explicit CustomSimpleUnderlineTitle(Options options, QWidget* parent = nullptr);
  TextBlock* titleBlock() const { return title_; }
  QWidget* line() const { return line_; }

 private:
  TextBlock* title_;
  QWidget* line_ = nullptr;
};

// A message centred in the middle of a space 8 times as high as the text: empty lists, "no device".
class CustomMessageInfo : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString message;
    TextBlock::Style style{.pixelSize = 16, .color = QColor(0x82, 0x82, 0x82), .weight = QFont::Light};
    Qt::Alignment alignment = Qt::AlignCenter;
  };
  explicit CustomMessageInfo(Options options, QWidget* parent = nullptr);
  TextBlock* messageBlock() const { return message_; }

 private:
  TextBlock* message_;
};

// The heading of a page section: the title in its style within the outer margin.
class CustomPageTitleInfo : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    TextBlock::Style style{.pixelSize = 24, .weight = QFont::Medium};
    QMargins margin;
  };
  explicit CustomPageTitleInfo(Options options, QWidget* parent = nullptr);
  TextBlock* titleBlock() const { return title_; }

 private:
  TextBlock* title_;
};

// The heading of a page with its explanation: the title (at most 2 lines, fading), 40 px, then a line
// filling the rest of the row; below, the subtitle in grey 16 px (at most 2 lines, fading).
class CustomMessageDivider : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString subtitle;
    TextBlock::Style titleStyle{.pixelSize = 24, .weight = QFont::Medium};
    QColor lineColor = QColor(0xF6, 0x8B, 0x51);
    int lineThickness = 1;
    QMargins margin;
  };
  explicit CustomMessageDivider(Options options, QWidget* parent = nullptr);
  TextBlock* titleBlock() const { return title_; }
  TextBlock* subtitleBlock() const { return subtitle_; }
  QWidget* line() const { return line_; }

 private:
  TextBlock* title_;
  TextBlock* subtitle_;
  QWidget* line_;
};
