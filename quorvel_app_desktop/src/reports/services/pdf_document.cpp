/*
 * Lays out blocks down A4 pages and turns the result into the bytes of a PDF. A block holds
 * closures that measure its height for a width and paint it into a rectangle; wrappers such as a
 * frame or padding build new blocks by calling the closures of those they hold. Document::layout()
 * measures blocks at the content width, cuts or moves what does not fit and records places, which
 * save() then paints between header and footer. Measuring and painting must agree on widths and on
 * the 72 dpi metrics, or content would overrun its place.
 */
#include "reports/services/pdf_document.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <deque>

namespace pdf {

namespace {

// A paint device at 72 dpi, the resolution of the writer, for metrics and line breaking.
QPaintDevice* device72() {
  // 2835 dots per metre times 0.0254 is about 72 dots per inch. The image is static because
  // callers get a pointer to it.
  static QImage probe = [] {
    QImage i(1, 1, QImage::Format_ARGB32);
    i.setDotsPerMeterX(2835);
    i.setDotsPerMeterY(2835);
    return i;
  }();
  return &probe;
}

QFontMetricsF metrics(const QFont& f) { return QFontMetricsF(f, device72()); }

int alignFlag(Align a) {
  return a == Align::left ? Qt::AlignLeft : a == Align::center ? Qt::AlignHCenter : Qt::AlignRight;
}

}  // namespace

QFont font(const QString& family, double points) {
  QFont f = family.isEmpty() ? QFont() : QFont(family);
  f.setPointSizeF(points);
  return f;
}

// Empty text still counts as one line high. The 1e6 leaves the height unbounded, so only the width
// forces wrapping.
double textHeight(const QString& text, const QFont& f, double width) {
  if (text.isEmpty()) return metrics(f).height();
  return metrics(f).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

void drawText(QPainter& p, const QRectF& r, const QString& text, const TextStyle& style, int flags) {
  p.save();
  p.setFont(style.font);
  p.setPen(style.color);
  p.drawText(r, flags, text);
  p.restore();
}

// A filled rectangle rather than a stroke, so the line lies wholly below `y` instead of straddling
// it: y = 100 with width 1 covers 100 to 101. A caller that wants it inside a bottom edge
// subtracts the width first, as framedOne() does.
void hLine(QPainter& p, double x1, double x2, double y, double width, QColor color) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRect(QRectF(x1, y, x2 - x1, width));
  p.restore();
}

void vLine(QPainter& p, double x, double y1, double y2, double width, QColor color) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRect(QRectF(x, y1, width, y2 - y1));
  p.restore();
}

// layout() skips blocks without height, so this one leaves no trace on a page.
Block empty() {
  return {[](double) { return 0.0; }, [](QPainter&, const QRectF&) {}};
}

Block spacer(double height) {
  return {[height](double) { return height; }, [](QPainter&, const QRectF&) {}};
}

namespace {

// Where `text` wrapped to `width` can be cut so that its first part is at most `available` high: the
// position in the text of the first line that no longer fits; 0 when not even one line fits, the
// length when all of it does.
qsizetype fittingLength(const QString& text, const QFont& f, double width, double available) {
  QString laidOut = text;
  // QTextLayout breaks at the line separator, not at '\n'. One character replaces one character,
  // so the positions found here also index the original text.
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, f, device72());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  double used = 0;
  qsizetype end = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (used + line.height() > available) break;
    used += line.height();
    end = line.textStart() + line.textLength();
  }
  layout.endLayout();
  return end;
}

}  // namespace

Block text(const QString& content, const TextStyle& style, double above, double below, Align align,
           double boxHeight) {
  Block block{[=](double width) {
                return above + below + (boxHeight > 0 ? boxHeight : textHeight(content, style.font, width));
              },
              [=](QPainter& p, const QRectF& r) {
                const QRectF inner(r.x(), r.y() + above, r.width(), r.height() - above - below);
                const int v = boxHeight > 0 ? Qt::AlignVCenter : Qt::AlignTop;
                drawText(p, inner, content, style, alignFlag(align) | v | Qt::TextWordWrap);
              }};
  // A boxed text has a fixed height and an empty one has no lines to cut, so both move to the next
  // page whole.
  if (boxHeight > 0 || content.isEmpty()) return block;
  // A paragraph is cut between two lines; the space above stays with the first part, the space
  // below with the rest.
  block.split = [=](double width, double available) -> std::optional<std::pair<Block, Block>> {
    const qsizetype end = fittingLength(content, style.font, width, available - above);
    // The whole text can fit while `below` does not; there is then nothing to cut, and layout()
    // moves the paragraph as one block.
    if (end <= 0 || end >= content.size()) return std::nullopt;
    // Newlines at the cut are dropped so that the next page does not open with blank lines.
    QString rest = content.mid(end);
    while (!rest.isEmpty() && rest.front() == QLatin1Char('\n')) rest.remove(0, 1);
    QString head = content.left(end);
    while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
    // Both parts are ordinary text blocks again, so a rest longer than a page can be cut once
    // more.
    return std::pair{text(head, style, above, 0, align), text(rest, style, 0, below, align)};
  };
  return block;
}

Block row(std::vector<Cell> cells, double height) {
  // Braced initialisers run left to right: this closure copies `cells` before the paint closure
  // below moves them away. Swapping the two would leave the height closure with an emptied vector.
  return {[height, cells](double) {
            double h = height;
            for (const Cell& c : cells) {
              // `height` is the minimum: with 20 and cells needing 18 and 32, the row is 32 high,
              // and the cells are painted at that full height.
              if (c.height) h = std::max(h, c.height());
            }
            return h;
          },
          [cells = std::move(cells)](QPainter& p, const QRectF& r) {
            double x = r.x();
            for (const Cell& c : cells) {
              if (c.paint) c.paint(p, QRectF(x, r.y(), c.width, r.height()));
              // The position advances even past a cell without a painter, so a blank cell still
              // holds its column.
              x += c.width;
            }
          }};
}

namespace {

// One child inside the frame; `first` and `last` decide the top and bottom lines and spaces.
Block framedOne(const Block& child, const Frame& f, bool first, bool last) {
  const double top = first ? f.padTop + (f.top ? f.lineWidth : 0) : 0;
  const double bottom = last ? f.padBottom + (f.bottom ? f.lineWidth : 0) : 0;
  // The width lost to lines and inner space: lines of 1 and pads of 5 on both sides make 12, so a
  // child in a 200 wide frame is measured and painted at 188.
  const double side = (f.left ? f.lineWidth : 0) + f.padLeft + f.padRight + (f.right ? f.lineWidth : 0);
  Block out{[child, top, bottom, side](double width) { return top + bottom + child.height(width - side); },
            [child, f, first, last, top, bottom, side](QPainter& p, const QRectF& r) {
              const double x0 = r.x() + (f.left ? f.lineWidth : 0) + f.padLeft;
              child.paint(p, QRectF(x0, r.y() + top, r.width() - side, r.height() - top - bottom));
              if (f.left) vLine(p, r.left(), r.top(), r.bottom(), f.lineWidth);
              if (f.right) vLine(p, r.right() - f.lineWidth, r.top(), r.bottom(), f.lineWidth);
              if (first && f.top) hLine(p, r.left(), r.right(), r.top(), f.lineWidth);
              if (last && f.bottom) hLine(p, r.left(), r.right(), r.bottom() - f.lineWidth, f.lineWidth);
            }};
  // layout() looks only at the outermost block, so the wrapper has to carry the child's header
  // itself.
  out.repeatedHeader = child.repeatedHeader;
  if (child.split) {
    out.split = [child, f, first, last, top, side](
                    double width, double available) -> std::optional<std::pair<Block, Block>> {
      // Only `top` is taken off, because the first part is never the last of the frame and so has
      // no bottom line or space.
      auto parts = child.split(width - side, available - top);
      if (!parts) return std::nullopt;
      // The side lines run on through both parts, while the frame stays open at the cut: the top
      // belongs to the first part and the bottom to the second.
      return std::pair{framedOne(parts->first, f, first, false), framedOne(parts->second, f, false, last)};
    };
  }
  return out;
}

}  // namespace

// Gives one block per child instead of one big block, so a page can break between children. A
// single child is both first and last and gets the full frame.
Blocks framed(const Blocks& children, const Frame& f) {
  Blocks out;
  const std::size_t n = children.size();
  for (std::size_t i = 0; i < n; ++i) out.push_back(framedOne(children[i], f, i == 0, i + 1 == n));
  return out;
}

Block image(const QImage& img, double maxHeight, Align align, double above, double below, double pad) {
  auto size = [img, maxHeight, pad](double width) {
    const double avail = std::max(0.0, width - 2 * pad);
    // A null image has no size but the block keeps its `above` and `below` space; the early return
    // also avoids a division by zero.
    if (img.isNull() || img.width() == 0 || img.height() == 0) return QSizeF(0, 0);
    double w = avail;
    double h = w * img.height() / img.width();
    // A 400 x 300 image in a width of 200 becomes 200 x 150; with a `maxHeight` of 90 it shrinks
    // further to 120 x 90.
    if (maxHeight > 0 && h > maxHeight) {
      h = maxHeight;
      w = h * img.width() / img.height();
    }
    return QSizeF(w, h);
  };
  return {[=](double width) { return above + below + size(width).height(); },
          [=](QPainter& p, const QRectF& r) {
            const QSizeF s = size(r.width());
            if (s.isEmpty()) return;
            const double inner = r.width() - 2 * pad;
            double x = r.x() + pad;
            if (align == Align::center) x += (inner - s.width()) / 2;
            if (align == Align::right) x += inner - s.width();
            // In a box taller than the picture (a logo in its square) it stands in the middle.
            const double y = r.y() + above + std::max(0.0, (r.height() - above - below - s.height()) / 2);
            p.drawImage(QRectF(QPointF(x, y), s), img);
          }};
}

Block padded(Block inner, double above, double below, double left, double right) {
  Block out{[=](double width) { return above + below + inner.height(width - left - right); },
            [=](QPainter& p, const QRectF& r) {
              inner.paint(p, QRectF(r.x() + left, r.y() + above, r.width() - left - right,
                                    r.height() - above - below));
            }};
  out.repeatedHeader = inner.repeatedHeader;
  if (inner.split) {
    out.split = [=](double width, double available) -> std::optional<std::pair<Block, Block>> {
      // The space above is used up before the inner block starts; the space below goes to the
      // second part, so it does not reduce what the first may use.
      auto parts = inner.split(width - left - right, available - above);
      if (!parts) return std::nullopt;
      return std::pair{padded(parts->first, above, 0, left, right),
                       padded(parts->second, 0, below, left, right)};
    };
  }
  return out;
}

// The result has neither `split` nor `repeatedHeader`, even if its children do; that is what makes
// layout() move the run as a whole.
Block together(const Blocks& blocks) {
  return {[blocks](double width) {
            double h = 0;
            for (const Block& b : blocks) h += b.height(width);
            return h;
          },
          [blocks](QPainter& p, const QRectF& r) {
            double y = r.y();
            for (const Block& b : blocks) {
              const double h = b.height(r.width());
              b.paint(p, QRectF(r.x(), y, r.width(), h));
              y += h;
            }
          }};
}

double lineHeight(const QFont& f) { return metrics(f).height(); }

QStringList wrapLines(const QString& text, const QFont& f, double width) {
  if (text.isEmpty()) return {};
  QTextLayout layout(text, f, device72());
  QTextOption option;
  // Unlike fittingLength(), this may break inside a word, so a long unbroken value still stays
  // within its cell.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The floor of 1 matters when fitTitleAndValue() has no room left and passes a width of 0.
    line.setLineWidth(std::max(1.0, width + 0.01));  // a text exactly as wide as the width keeps one line
    QString part = text.mid(line.textStart(), line.textLength());
    while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
    lines << part;
  }
  layout.endLayout();
  return lines;
}

TitleValueFit fitTitleAndValue(const QString& title, const QFont& titleFont, const QString& value,
                               const QFont& valueFont, double width, double gap) {
  TitleValueFit fit{titleFont, title, 0, value.isEmpty() ? 0.0 : metrics(valueFont).horizontalAdvance(value),
                    {},        {}};
  // The gap counts only when there are two texts to keep apart.
  const double between = value.isEmpty() || title.isEmpty() ? 0 : gap;
  const double room = width - fit.valueWidth - between;
  // Down to two thirds of the size the title still reads as a title, and the pair keeps one line.
  const double smallest = titleFont.pointSizeF() * 2 / 3;
  // Tries half-point steps: a 12 pt title is measured at 12, 11.5 and so on down to 8. The 1e-9
  // keeps rounding from losing the last step. When the value alone is too wide, `room` is negative
  // and no size is tried.
  for (double size = titleFont.pointSizeF(); room >= 0 && size >= smallest - 1e-9; size -= 0.5) {
    fit.titleFont.setPointSizeF(size);
    fit.titleWidth = metrics(fit.titleFont).horizontalAdvance(title);
    if (fit.titleWidth <= room) {
      if (!title.isEmpty()) fit.titleLines = QStringList{title};
      if (!value.isEmpty()) fit.valueLines = QStringList{value};
      return fit;
    }
  }
  // More lines: the title whole at its size, the value wrapped beside it.
  fit.titleFont = titleFont;
  const double titleNatural = metrics(titleFont).horizontalAdvance(title);
  // In a width of 200 with a gap of 6, a title 130 wide is held to 100 and the value gets 94; a
  // title 60 wide keeps its 60 and leaves 134.
  fit.titleWidth = value.isEmpty() ? std::min(titleNatural, width) : std::min(titleNatural, width / 2);
  fit.valueWidth = std::max(0.0, width - fit.titleWidth - between);
  fit.titleLines = wrapLines(title, titleFont, fit.titleWidth);
  fit.valueLines = wrapLines(value, valueFont, fit.valueWidth);
  return fit;
}

// The inner block is measured and painted at `innerWidth` whatever width is offered, so the two
// agree. A split or repeated header of the inner block is not carried over.
Block alignedRight(Block inner, double innerWidth) {
  return {[=](double) { return inner.height(innerWidth); },
          [=](QPainter& p, const QRectF& r) {
            inner.paint(p, QRectF(r.right() - innerWidth, r.y(), innerWidth, r.height()));
          }};
}

double Document::contentTop() const { return kMargin + (header_ ? header_().height(kContentWidth) : 0); }

double Document::contentBottom() const {
  // The page count is not known until layout is done, so the footer is measured as page 1 of 1.
  // Its height must not depend on the numbers, or save() would draw it over the content area
  // reckoned here.
  return kPageHeight - kMargin - (footer_ ? footer_(1, 1).height(kContentWidth) : 0);
}

std::vector<std::vector<Document::Placed>> Document::layout() const {
  const double top = contentTop();
  const double bottom = contentBottom();
  std::vector<std::vector<Placed>> pages;
  for (const Blocks& group : groups_) {
    // A group opens its page before its blocks are looked at, so an empty group still makes a
    // page.
    pages.emplace_back();
    double y = top;
    bool continued = false;  // the page goes on with blocks of the page before
    const auto place = [&](const Block& b, double h) {
      pages.back().push_back({b, y, h});
      y += h;
    };
    const auto nextPage = [&] {
      pages.emplace_back();
      y = top;
      continued = true;
    };
    // A queue, so that a moved block or the rest of a cut one can go back to the front and keep
    // the order.
    std::deque<Block> pending(group.begin(), group.end());
    while (!pending.empty()) {
      Block b = std::move(pending.front());
      pending.pop_front();
      const double h = b.height(kContentWidth);
      if (h <= 0) continue;
      // On a group's first page the header is expected among the blocks themselves, hence
      // `continued`. Placing it moves `y` off `top`, so the following rows do not repeat it.
      if (continued && y == top && b.repeatedHeader) {
        const double hh = b.repeatedHeader->height(kContentWidth);
        // If header and row together exceed a page, the header is left out and the row gets the
        // full height.
        if (hh + h <= bottom - top) place(*b.repeatedHeader, hh);
      }
      if (y + h > bottom) {
        // What fits of a block that can be cut stays on this page; the rest opens the next one.
        if (b.split) {
          if (auto parts = b.split(kContentWidth, bottom - y)) {
            const double first = parts->first.height(kContentWidth);
            // The first part is measured again as a block of its own; if it has no height or still
            // overruns, the cut is dropped and the block moves whole.
            if (first > 0 && y + first <= bottom) {
              place(parts->first, first);
              pending.push_front(std::move(parts->second));
              nextPage();
              continue;
            }
          }
        }
        // Moving helps only if something is already on the page. At the top, the next page would
        // offer the same room and the loop would never end, so the block is placed although it
        // overruns.
        if (y > top) {
          pending.push_front(std::move(b));
          nextPage();
          continue;
        }
        // Taller than a page and not to be cut: it stands alone on its page.
      }
      place(b, h);
    }
  }
  return pages;
}

// Runs the full layout, as save() does again for itself; nothing is cached between them.
int Document::pageCount() const { return static_cast<int>(layout().size()); }

QByteArray Document::save() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, matching the metrics from device72(). The writer's
    // own margins are zero because the coordinates below already include `kMargin`.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    writer.setCreator(QStringLiteral("QUORVEL Halvix"));
    // Laid out before any painting, since the first footer already needs the total page count.
    const auto pages = layout();
    QPainter painter(&writer);
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
      // The writer begins on its first page, so a new one is asked for only between pages.
      if (i > 0) writer.newPage();
      if (header_) {
        const Block h = header_();
        h.paint(painter, QRectF(kMargin, kMargin, kContentWidth, h.height(kContentWidth)));
      }
      for (const Placed& placed : pages[static_cast<std::size_t>(i)])
        placed.block.paint(painter, QRectF(kMargin, placed.y, kContentWidth, placed.h));
      if (footer_) {
        const Block f = footer_(i + 1, count);
        const double fh = f.height(kContentWidth);
        f.paint(painter, QRectF(kMargin, kPageHeight - kMargin - fh, kContentWidth, fh));
      }
    }
    // Ending the painter completes the PDF in `buffer`, so it has to come before `bytes` is
    // returned.
    painter.end();
  }
  return bytes;
}

}  // namespace pdf
