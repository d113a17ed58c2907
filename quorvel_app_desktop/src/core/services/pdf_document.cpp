/*
 * Builds PDF pages from blocks, each a pair of functions: one gives the height for a width, the
 * other paints into a rectangle. The free functions make blocks or wrap others, capturing their
 * inputs by value so that a block can be painted later. Document::layout measures the blocks and
 * places them on pages, and save paints that placement. Both functions of a block must agree on
 * the geometry, since painting gets exactly the height that was measured.
 */
#include "core/services/pdf_document.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace pdf {

namespace {

// Metrics at 72 dpi, the resolution of the writer.
QFontMetricsF metrics(const QFont& f) {
  // Fonts are measured against a one-pixel image set to 72 dpi (72 / 0.0254 is about 2835 dots per
  // metre). Against another resolution the measured heights would not match the painted text.
  static QImage probe(1, 1, QImage::Format_ARGB32);
  static bool once = [] {
    probe.setDotsPerMeterX(2835);  // 72 dpi
    probe.setDotsPerMeterY(2835);
    return true;
  }();
  (void)once;
  return QFontMetricsF(f, &probe);
}

int alignFlag(Align a) {
  return a == Align::left ? Qt::AlignLeft : a == Align::center ? Qt::AlignHCenter : Qt::AlignRight;
}

}  // namespace

QFont font(const QString& family, double points) {
  QFont f = family.isEmpty() ? QFont() : QFont(family);
  f.setPointSizeF(points);
  return f;
}

double textHeight(const QString& text, const QFont& f, double width) {
  // Empty text measures one line, not zero, so an empty text block still takes up its line.
  if (text.isEmpty()) return metrics(f).height();
  // The huge height leaves only the width to limit the text, so the result is its full wrapped
  // height.
  return metrics(f).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

void drawText(QPainter& p, const QRectF& r, const QString& text, const TextStyle& style, int flags) {
  p.save();
  p.setFont(style.font);
  p.setPen(style.color);
  p.drawText(r, flags, text);
  p.restore();
}

// A filled rectangle covers exactly y to y + width, while a pen stroke would be centred on y.
// framed relies on this to keep its lines inside the block.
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

// layout skips blocks of zero height, so this one takes no room and is not painted.
Block empty() {
  return {[](double) { return 0.0; }, [](QPainter&, const QRectF&) {}};
}

Block spacer(double height) {
  return {[height](double) { return height; }, [](QPainter&, const QRectF&) {}};
}

// A positive boxHeight replaces the measured height and centres the text in it. With above 4,
// below 2 and boxHeight 20 the block is 26 high at any width, and text that wraps past 20 does not
// enlarge it.
Block text(const QString& content, const TextStyle& style, double above, double below, Align align, double boxHeight) {
  return {[=](double width) {
            return above + below + (boxHeight > 0 ? boxHeight : textHeight(content, style.font, width));
          },
          [=](QPainter& p, const QRectF& r) {
            const QRectF inner(r.x(), r.y() + above, r.width(), r.height() - above - below);
            const int v = boxHeight > 0 ? Qt::AlignVCenter : Qt::AlignTop;
            drawText(p, inner, content, style, alignFlag(align) | v | Qt::TextWordWrap);
          }};
}

// Cells are laid from the left at their own widths and are not stretched to the row. A cell
// without a paint function still moves the next one along, which leaves a gap.
Block row(std::vector<Cell> cells, double height) {
  return {[height](double) { return height; },
          [cells = std::move(cells)](QPainter& p, const QRectF& r) {
            double x = r.x();
            for (const Cell& c : cells) {
              if (c.paint) c.paint(p, QRectF(x, r.y(), c.width, r.height()));
              x += c.width;
            }
          }};
}

// Each child stays a block of its own, so a page break can fall inside the frame. The side lines
// are drawn for every piece, the top edge with the first child and the bottom edge with the last.
// Without children nothing is drawn, not even the border.
Blocks framed(const Blocks& children, const Frame& f) {
  Blocks out;
  const std::size_t n = children.size();
  if (n == 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const Block child = children[i];
    const bool first = i == 0, last = i + 1 == n;
    const double top = first ? f.padTop + (f.top ? f.lineWidth : 0) : 0;
    const double bottom = last ? f.padBottom + (f.bottom ? f.lineWidth : 0) : 0;
    // The child must be measured at the width it is painted in: with 1-point lines on both sides
    // and 4 points of padding left and right, side is 10.
    const double side = (f.left ? f.lineWidth : 0) + f.padLeft + f.padRight + (f.right ? f.lineWidth : 0);
    out.push_back({[child, top, bottom, side](double width) { return top + bottom + child.height(width - side); },
                   [child, f, first, last, top, bottom, side](QPainter& p, const QRectF& r) {
                     const double x0 = r.x() + (f.left ? f.lineWidth : 0) + f.padLeft;
                     child.paint(p, QRectF(x0, r.y() + top, r.width() - side, r.height() - top - bottom));
                     if (f.left) vLine(p, r.left(), r.top(), r.bottom(), f.lineWidth);
                     if (f.right) vLine(p, r.right() - f.lineWidth, r.top(), r.bottom(), f.lineWidth);
                     if (first && f.top) hLine(p, r.left(), r.right(), r.top(), f.lineWidth);
                     if (last && f.bottom) hLine(p, r.left(), r.right(), r.bottom() - f.lineWidth, f.lineWidth);
                   }});
  }
  return out;
}

Block image(const QImage& img, double maxHeight, Align align, double above, double below, double pad) {
  // Fits the image to the width inside the padding, then shrinks it if it is too tall. A 400 x 200
  // image at width 220 with pad 10 becomes 200 x 100; a maxHeight of 50 makes it 100 x 50.
  auto size = [img, maxHeight, pad](double width) {
    const double avail = std::max(0.0, width - 2 * pad);
    if (img.isNull() || img.width() == 0 || img.height() == 0) return QSizeF(0, 0);
    double w = avail;
    double h = w * img.height() / img.width();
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
            p.drawImage(QRectF(QPointF(x, r.y() + above), s), img);
          }};
}

Block padded(Block inner, double above, double below, double left, double right) {
  return {[=](double width) { return above + below + inner.height(width - left - right); },
          [=](QPainter& p, const QRectF& r) {
            inner.paint(p, QRectF(r.x() + left, r.y() + above, r.width() - left - right, r.height() - above - below));
          }};
}

// The offered width is ignored: inner is measured and painted at innerWidth, against the right
// edge.
Block alignedRight(Block inner, double innerWidth) {
  return {[=](double) { return inner.height(innerWidth); },
          [=](QPainter& p, const QRectF& r) {
            inner.paint(p, QRectF(r.right() - innerWidth, r.y(), innerWidth, r.height()));
          }};
}

// Each group starts a new page, and an empty group still yields one. The result points into
// groups_, so it must not outlive a change to the groups.
std::vector<std::vector<Document::Placed>> Document::layout() const {
  const double headerH = header_ ? header_().height(kContentWidth) : 0;
  // The footer is measured once, as page 1 of 1, so its height should not depend on the page
  // numbers.
  const double footerH = footer_ ? footer_(1, 1).height(kContentWidth) : 0;
  const double top = kMargin + headerH;
  const double bottom = kPageHeight - kMargin - footerH;
  std::vector<std::vector<Placed>> pages;
  for (const Blocks& group : groups_) {
    pages.emplace_back();
    double y = top;
    for (const Block& b : group) {
      const double h = b.height(kContentWidth);
      if (h <= 0) continue;
      // With top 100 and bottom 700, a block of 80 at y 650 moves to the next page. A block taller
      // than the page stays where it is if it is already at the top, because a new page would not
      // help.
      if (y + h > bottom && y > top) {
        pages.emplace_back();
        y = top;
      }
      pages.back().push_back({&b, y, h});
      y += h;
    }
  }
  return pages;
}

// Runs the whole layout again at each call.
int Document::pageCount() const { return static_cast<int>(layout().size()); }

QByteArray Document::save() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    // One device unit is now one point, the same unit that metrics and layout use. The page
    // margins are zero because kMargin is added to the positions by hand.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    writer.setCreator(QStringLiteral("QUORVEL Halvix"));
    const auto pages = layout();
    QPainter painter(&writer);
    // All pages are laid out before the first is painted, since each footer needs the total.
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
      // The writer opens with its first page, so a new one is asked for only between pages.
      if (i > 0) writer.newPage();
      if (header_) {
        const Block h = header_();
        h.paint(painter, QRectF(kMargin, kMargin, kContentWidth, h.height(kContentWidth)));
      }
      for (const Placed& placed : pages[static_cast<std::size_t>(i)])
        placed.block->paint(painter, QRectF(kMargin, placed.y, kContentWidth, placed.h));
      if (footer_) {
        const Block f = footer_(i + 1, count);
        const double fh = f.height(kContentWidth);
        f.paint(painter, QRectF(kMargin, kPageHeight - kMargin - fh, kContentWidth, fh));
      }
    }
    painter.end();
  }
  return bytes;
}

}  // namespace pdf
