/*
 * Paints text by itself rather than through a label. layout() is the common base: it turns the
 * text and a width into the lines to show, and sizing, painting and the line queries call it, so
 * measured height and picture agree. Its result is not cached, so a change of text, font or width
 * needs no invalidation. resizeEvent also turns the height the lines need into a minimum height.
 */
#include "shared_ui/components/display/text_block.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

TextBlock::TextBlock(Options options, QWidget* parent) : QWidget(parent), o_(std::move(options)) {
  QFont f = font();
  f.setPixelSize(o_.style.pixelSize);
  f.setWeight(static_cast<QFont::Weight>(o_.style.weight));
  setFont(f);
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(o_.wrap);
  setSizePolicy(policy);
}

void TextBlock::setText(const QString& text) {
  o_.text = text;
  // resizeEvent may have raised the minimum to fit the old text; without the reset a shorter text
  // could not make the block lower.
  if (o_.wrap) setMinimumHeight(0);
  updateGeometry();
  update();
}

TextBlock::Layout TextBlock::layout(int width) const {
  Layout out;
  const QFontMetrics fm(font());
  const int w = std::max(1, width);
  const QStringList paragraphs = o_.text.split(QLatin1Char('\n'));
  // A maxLines of 0 never counts as full, so the number of lines is then unlimited.
  const auto full = [this](const Layout& l) { return o_.maxLines > 0 && l.lines.size() >= o_.maxLines; };
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    const QString& para = paragraphs[p];
    if (full(out)) {
      out.cut = true;
      break;
    }
    if (!o_.wrap) {
      out.lines << para;
      if (fm.horizontalAdvance(para) > w) out.cut = true;
      continue;
    }
    QTextLayout tl(para, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tl.setTextOption(option);
    tl.beginLayout();
    for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
      // The width decides how many characters the line takes, so it must be set before the line's
      // start and length are read. A valid line beyond the limit proves that text is left over:
      // with maxLines 2 the third line sets cut and is not kept.
      line.setLineWidth(w);
      if (full(out)) {
        out.cut = true;
        break;
      }
      // The blank at a break is not drawn: it would shift a right-aligned or centred line.
      QString text = para.mid(line.textStart(), line.textLength());
      while (line.textStart() + line.textLength() < para.size() && text.endsWith(QLatin1Char(' ')))
        text.chop(1);
      out.lines << text;
    }
    tl.endLayout();
    if (para.isEmpty() && out.lines.isEmpty()) out.lines << QString();
  }
  if (out.cut && !out.lines.isEmpty() && o_.overflow == Overflow::ellipsis) {
    QString& last = out.lines.last();
    // The ellipsis is added first, then the line is elided: if "one two…" fits it stays, otherwise
    // elidedText drops more letters and ends it in a single ellipsis.
    last = fm.elidedText(last.trimmed() + QChar(0x2026), Qt::ElideRight, w);
  }
  return out;
}

QSize TextBlock::sizeHint() const {
  const QFontMetrics fm(font());
  int natural = 0;
  for (const QString& line : o_.text.split(QLatin1Char('\n')))
    natural = std::max(natural, fm.horizontalAdvance(line));
  const QMargins m = contentsMargins();
  // One spare pixel keeps a rounded text width from wrapping the widest line at the block's own
  // hint.
  const int w = std::max(1, natural + 1);
  const int outer = w + m.left() + m.right();
  if (o_.wrap) return {outer, heightForWidth(outer)};
  return {outer, static_cast<int>(layout(w).lines.size()) * fm.lineSpacing() + m.top() + m.bottom()};
}

QSize TextBlock::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {0, QFontMetrics(font()).lineSpacing() + m.top() + m.bottom()};
}

int TextBlock::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return static_cast<int>(std::max<qsizetype>(1, layout(width - m.left() - m.right()).lines.size())) *
             QFontMetrics(font()).lineSpacing() +
         m.top() + m.bottom();
}

void TextBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Layouts that ignore height-for-width still make room for the lines the width needs.
  if (o_.wrap) {
    const int needed = heightForWidth(width());
    // Changing the minimum height can lead to another resize; the comparison stops that cycle once
    // the value fits the width.
    if (needed != minimumHeight()) setMinimumHeight(needed);
  }
}

void TextBlock::paintEvent(QPaintEvent*) {
  const QRect box = contentsRect();
  const Layout l = layout(box.width());
  const QFontMetrics fm(font());
  // The text goes to a transparent layer first, because the fade erases alpha and would otherwise
  // also affect what is already painted beneath. The layer has device pixels but is drawn on in
  // logical units.
  QPixmap layer(box.size() * devicePixelRatioF());
  layer.setDevicePixelRatio(devicePixelRatioF());
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(o_.style.color);
    int y = 0;
    const Qt::Alignment h = o_.alignment & Qt::AlignHorizontal_Mask;
    for (const QString& line : l.lines) {
      p.drawText(QRect(0, y, box.width(), fm.lineSpacing()), static_cast<int>(h | Qt::AlignVCenter), line);
      y += fm.lineSpacing();
    }
    if (l.cut && o_.overflow == Overflow::fade && !l.lines.isEmpty()) {
      // The end of the last line fades out.
      const int top = (static_cast<int>(l.lines.size()) - 1) * fm.lineSpacing();
      // With an average character width of 8 px the fade is 3 * 8 + 12 = 36 px wide, or the whole
      // box if that is narrower.
      const int fadeWidth = std::min(box.width(), 3 * fm.averageCharWidth() + 12);
      QLinearGradient g(box.width() - fadeWidth, 0, box.width(), 0);
      g.setColorAt(0, QColor(0, 0, 0, 255));
      g.setColorAt(1, QColor(0, 0, 0, 0));
      // DestinationIn multiplies the text's alpha by the gradient's: full at the left end of the
      // strip, nothing at the right edge.
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.fillRect(QRect(box.width() - fadeWidth, top, fadeWidth, fm.lineSpacing()), g);
    }
  }
  QPainter p(this);
  // Vertical alignment moves the whole layer: two lines of 17 px in a box of 60 px start (60 - 34)
  // / 2 = 13 px down.
  const int textHeight = static_cast<int>(l.lines.size()) * fm.lineSpacing();
  int top = box.top();
  if (o_.alignment & Qt::AlignVCenter)
    top += (box.height() - textHeight) / 2;
  else if (o_.alignment & Qt::AlignBottom)
    top += box.height() - textHeight;
  p.drawPixmap(box.left(), top, layer, 0, 0, -1, -1);
}
