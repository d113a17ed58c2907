#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// A small block-and-page layout for the PDF report on QPdfWriter at 72 dpi (one unit is one point).
// A block knows its height for a width and paints itself into a rectangle. Blocks flow down the page;
// one that does not fit the rest of a page starts the next. A page group starts on a new page.
namespace pdf {

struct Block;
// A block cut in two for a width: the first part at most `available` high, the rest after it.
using Split = std::function<std::optional<std::pair<Block, Block>>(double width, double available)>;

struct Block {
  std::function<double(double width)> height;
  std::function<void(QPainter& painter, const QRectF& rect)> paint;
  // Set for a block that may be cut across pages (a paragraph, by lines); a block without it moves
  // whole to the next page.
  Split split;
  // A table row carries its table's header, drawn again above it when the row opens a page.
  std::shared_ptr<const Block> repeatedHeader;
};
using Blocks = std::vector<Block>;

// A0 portrait A4 with 2 cm margins.
inline constexpr double kPageWidth = 595.2756;
inline constexpr double kPageHeight = 841.8898;
inline constexpr double kMargin = 56.6929;
inline constexpr double kContentWidth = kPageWidth - 2 * kMargin;

enum class Align { left, center, right };

struct TextStyle {
  QFont font;
  QColor color = Qt::black;
};

// A font of the given family (empty: the writer's default) at a size in points.
QFont font(const QString& family, double points);

Block empty();
Block spacer(double height);
// One text, wrapped to the width; space above and below; in a box of `boxHeight` when given (the text
// vertically centred in it).
Block text(const QString& text, const TextStyle& style, double above = 0, double below = 0,
           Align align = Align::left, double boxHeight = 0);
// Children side by side from the left, each of a fixed width, at least `height` high: a cell that
// tells the height its content needs makes the whole row that high.
struct Cell {
  double width;
  std::function<void(QPainter&, const QRectF&)> paint;
  std::function<double()> height;
};
Block row(std::vector<Cell> cells, double height);
// Blocks inside side lines (and the top line on the first, the bottom line on the last), with inner space.
struct Frame {
  bool top = true, left = true, right = true, bottom = true;
  double padTop = 0, padLeft = 0, padRight = 0, padBottom = 0;
  double lineWidth = 1;
};
Blocks framed(const Blocks& children, const Frame& frame);
// An image scaled to fit the width and `maxHeight` (0: no limit) keeping its proportions, aligned, and
// centred in the height of a box taller than it.
Block image(const QImage& image, double maxHeight, Align align = Align::center, double above = 0,
            double below = 0, double padLeftRight = 0);
// Space around a block.
Block padded(Block inner, double above, double below, double left = 0, double right = 0);
// Blocks kept on one page: they move to the next page together when they do not fit the rest of this
// one (a run taller than a page stands alone on its page).
Block together(const Blocks& blocks);
// Where a title and its value go in a cell of `width`, every character of both to be seen. On one
// line when they fit, the title at `font`'s size or down to two thirds of it; otherwise the title
// keeps its size at the left (wrapped only when it alone would take more than half the cell) and the
// value wraps, at word boundaries where it can, in the room left at the right.
struct TitleValueFit {
  QFont titleFont;
  QString title;
  double titleWidth = 0;
  double valueWidth = 0;
  QStringList titleLines;
  QStringList valueLines;
  qsizetype lineCount() const { return std::max(titleLines.size(), valueLines.size()); }
};
TitleValueFit fitTitleAndValue(const QString& title, const QFont& titleFont, const QString& value,
                               const QFont& valueFont, double width, double gap = 6);
// `text` broken into the lines it takes at `width`: at word boundaries, inside a word that is wider
// than the width on its own.
QStringList wrapLines(const QString& text, const QFont& font, double width);
double lineHeight(const QFont& font);
// A block placed at the right of the given width.
Block alignedRight(Block inner, double innerWidth);

// Text drawn in a rectangle with flags; for cells.
void drawText(QPainter& p, const QRectF& r, const QString& text, const TextStyle& style, int flags);
void hLine(QPainter& p, double x1, double x2, double y, double width = 1, QColor color = Qt::black);
void vLine(QPainter& p, double x, double y1, double y2, double width = 1, QColor color = Qt::black);
double textHeight(const QString& text, const QFont& font, double width);

class Document {
 public:
  using Header = std::function<Block()>;
  using Footer = std::function<Block(int pageNumber, int pageCount)>;

  void setHeader(Header header) { header_ = std::move(header); }
  void setFooter(Footer footer) { footer_ = std::move(footer); }
  void addGroup(Blocks blocks) { groups_.push_back(std::move(blocks)); }
  std::size_t groupCount() const { return groups_.size(); }

  // Lays out and serialises the whole document; page numbers run over all groups.
  QByteArray save() const;
  // The number of pages save() makes.
  int pageCount() const;

  struct Placed {
    Block block;
    double y;
    double h;
  };
  // The blocks of each page with their places, as save() paints them.
  std::vector<std::vector<Placed>> layout() const;
  // The space between the header and the footer of a page.
  double contentTop() const;
  double contentBottom() const;

 private:
  std::vector<Blocks> groups_;
  Header header_;
  Footer footer_;
};

}  // namespace pdf
