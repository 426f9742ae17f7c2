/*
 * Builds line icons as painter paths on a 24 x 24 grid and strokes them in one colour, for a
 * caller's painter, a QIcon or the widget itself. figure() assembles each drawing from the small
 * path helpers and paint() maps the grid onto a target rectangle; icon() and paintEvent() both go
 * through paint(). The widget keeps its last rendering in a pixmap. Its setters only mark that
 * pixmap stale, and the next paint event renders it anew.
 */
#include "app/core/widgets/app_icon.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <initializer_list>

namespace ondrel {
namespace {

// In grid units, not pixels: the pen is scaled together with the figure, so a 20 pixel icon gets a
// line of 1.65 * 20 / 24 = 1.375 pixels.
constexpr double kStroke = 1.65;

// The first point needs moveTo, since a new path starts at (0, 0) and lineTo would draw a line
// from there. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& p : points) {
    if (first) {
      path.moveTo(p);
      first = false;
    } else {
      path.lineTo(p);
    }
  }
  // Closing, rather than repeating the first point, gives the starting corner a line join instead
  // of two overlapping caps.
  if (closed) {
    path.closeSubpath();
  }
  return path;
}

QPainterPath circle(QPointF center, double radius) {
  QPainterPath path;
  path.addEllipse(center, radius, radius);
  return path;
}

QPainterPath roundedRect(double x, double y, double w, double h, double r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  return path;
}

// Angles are in degrees from three o'clock, counter-clockwise when positive and clockwise when
// negative. arcMoveTo puts the pen on the arc's start; arcTo alone would first draw a line there
// from (0, 0).
QPainterPath arc(QPointF center, double radius, double startDegrees, double sweepDegrees) {
  QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path;
  path.arcMoveTo(box, startDegrees);
  path.arcTo(box, startDegrees, sweepDegrees);
  return path;
}

// Each part is added as a subpath of its own, so no line joins one part to the next. Many outlines
// are open and only make sense when stroked; a brush would fill them.
QPainterPath figure(AppIconId identity) {
  QPainterPath p;
  switch (identity) {
    case AppIconId::home:
    case AppIconId::homeFilled:
      p.addPath(polyline({{3, 10}, {12, 3}, {21, 10}}));
      p.addPath(polyline({{5, 9}, {5, 21}, {10, 21}, {10, 14}, {14, 14}, {14, 21}, {19, 21}, {19, 9}}));
      break;
    case AppIconId::layers:
      p.addPath(polyline({{3, 8}, {12, 3.5}, {21, 8}, {12, 12.5}}, true));
      p.addPath(polyline({{3, 12}, {12, 16.5}, {21, 12}}));
      p.addPath(polyline({{3, 16}, {12, 20.5}, {21, 16}}));
      break;
    case AppIconId::tune:
      p.addPath(polyline({{4, 7}, {7, 7}}));
      p.addPath(circle({9, 7}, 2));
      p.addPath(polyline({{11, 7}, {20, 7}}));
      p.addPath(polyline({{4, 12}, {13, 12}}));
      p.addPath(circle({15, 12}, 2));
      p.addPath(polyline({{17, 12}, {20, 12}}));
      p.addPath(polyline({{4, 17}, {7, 17}}));
      p.addPath(circle({9, 17}, 2));
      p.addPath(polyline({{11, 17}, {20, 17}}));
      break;
    case AppIconId::copy:
      p.addPath(roundedRect(8.5, 8.5, 12, 12, 2));
      // The rear sheet is left open: its line ends at (15.5, 8.5) and (8.5, 15.5), both on the
      // edge of the front sheet, so the covered corner is not drawn.
      p.addPath(polyline({{15.5, 8.5}, {15.5, 5}, {15, 3.5}, {5, 3.5}, {3.5, 5}, {3.5, 15}, {5, 15.5}, {8.5, 15.5}}));
      break;
    case AppIconId::apps:
      p.addPath(roundedRect(4, 4, 6.5, 6.5, 1.5));
      p.addPath(roundedRect(13.5, 4, 6.5, 6.5, 1.5));
      p.addPath(roundedRect(4, 13.5, 6.5, 6.5, 1.5));
      p.addPath(roundedRect(13.5, 13.5, 6.5, 6.5, 1.5));
      break;
    case AppIconId::folder:
    case AppIconId::folderOpen:
      p.addPath(polyline({{3, 6}, {9.5, 6}, {11.5, 8.5}, {21, 8.5}, {21, 19}, {3, 19}}, true));
      break;
    case AppIconId::document:
      p.addPath(polyline({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}, true));
      p.addPath(polyline({{14, 3}, {14, 8}, {19, 8}}));
      p.addPath(polyline({{9, 13}, {16, 13}}));
      p.addPath(polyline({{9, 17}, {16, 17}}));
      break;
    case AppIconId::history:
      // Runs clockwise from 160 to -140 degrees and so leaves a gap of 60 degrees on the left,
      // beside the arrowhead.
      p.addPath(arc({12, 12}, 8.5, 160, -300));
      p.addPath(polyline({{2.8, 7.5}, {4, 11}, {7.4, 9.6}}));
      p.addPath(polyline({{12, 7.5}, {12, 12}, {15, 14}}));
      break;
    case AppIconId::computer:
    case AppIconId::laptop:
      p.addPath(roundedRect(3, 4, 18, 12, 1.5));
      p.addPath(polyline({{12, 16}, {12, 20}}));
      p.addPath(polyline({{8, 20}, {16, 20}}));
      break;
    case AppIconId::construction: {
      // A wrench: open jaw at the top right, the handle down to the left.
      QPainterPath wrench;
      wrench.addPath(arc({15.5, 8.5}, 4.5, 70, 290));
      wrench.addPath(polyline({{17.1, 4.3}, {15.5, 8.5}, {19.7, 10.1}}));
      wrench.addPath(polyline({{12.4, 11.9}, {5, 19.3}, {4.7, 20.3}, {5.7, 20}, {13.1, 12.6}}));
      p.addPath(wrench);
      break;
    }
    case AppIconId::search:
    case AppIconId::searchOff:
      p.addPath(circle({10.5, 10.5}, 6.5));
      p.addPath(polyline({{15.5, 15.5}, {21, 21}}));
      break;
    case AppIconId::refresh:
      // Starts near (18.5, 8.25), close to the arrowhead's corner, and sweeps 300 degrees
      // counter-clockwise, which leaves a gap of 60 degrees on the right.
      p.addPath(arc({12, 12}, 7.5, 30, 300));
      p.addPath(polyline({{19.5, 4}, {18.8, 8.4}, {14.5, 7.6}}));
      break;
    case AppIconId::chevronLeft:
      p.addPath(polyline({{15, 5}, {8, 12}, {15, 19}}));
      break;
    case AppIconId::chevronRight:
      p.addPath(polyline({{9, 5}, {16, 12}, {9, 19}}));
      break;
    case AppIconId::close:
      p.addPath(polyline({{6, 6}, {18, 18}}));
      p.addPath(polyline({{18, 6}, {6, 18}}));
      break;
    case AppIconId::check:
      p.addPath(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 7}}));
      break;
    case AppIconId::checkCircle:
      p.addPath(circle({12, 12}, 9));
      p.addPath(polyline({{8, 12.5}, {11, 15.5}, {16.5, 9.5}}));
      break;
    case AppIconId::information:
      p.addPath(circle({12, 12}, 9));
      p.addPath(polyline({{12, 11}, {12, 16.5}}));
      // A line of a tenth of a unit: the round caps turn it into a dot about as wide as the
      // stroke. The storage drawing makes its dots the same way.
      p.addPath(polyline({{12, 7.6}, {12, 7.7}}));
      break;
    case AppIconId::lock:
      p.addPath(roundedRect(5, 10.5, 14, 10.5, 2));
      p.addPath(polyline({{8, 10.5}, {8, 7.5}}));
      // Half a circle clockwise over the top, from (8, 7.5) to (16, 7.5), where the two side lines
      // end.
      p.addPath(arc({12, 7.5}, 4, 180, -180));
      p.addPath(polyline({{16, 7.5}, {16, 10.5}}));
      p.addPath(polyline({{12, 14.5}, {12, 17}}));
      break;
    case AppIconId::shield:
    case AppIconId::shieldOutlined: {
      QPainterPath shield;
      shield.moveTo(12, 3);
      shield.lineTo(19.5, 6);
      shield.lineTo(19.5, 11.5);
      // The two curves mirror each other about x = 12 and meet in the tip at (12, 21).
      shield.cubicTo(19.5, 16, 16.5, 19.5, 12, 21);
      shield.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
      shield.lineTo(4.5, 6);
      shield.closeSubpath();
      p.addPath(shield);
      break;
    }
    case AppIconId::deleteItem:
      p.addPath(polyline({{4, 7}, {20, 7}}));
      p.addPath(polyline({{9, 7}, {9, 4}, {15, 4}, {15, 7}}));
      p.addPath(polyline({{6, 7}, {7, 20}, {17, 20}, {18, 7}}));
      p.addPath(polyline({{10, 11}, {10, 16}}));
      p.addPath(polyline({{14, 11}, {14, 16}}));
      break;
    case AppIconId::download:
      p.addPath(polyline({{12, 4}, {12, 15}}));
      p.addPath(polyline({{7, 10.5}, {12, 15.5}, {17, 10.5}}));
      p.addPath(polyline({{4, 16}, {4, 20}, {20, 20}, {20, 16}}));
      break;
    case AppIconId::undo: {
      p.addPath(polyline({{9, 5}, {4, 10}, {9, 15}}));
      QPainterPath back;
      back.moveTo(4, 10);
      back.lineTo(14.5, 10);
      back.cubicTo(17.5, 10, 20, 12.5, 20, 15);
      back.cubicTo(20, 17.5, 17.5, 20, 14.5, 20);
      back.lineTo(10, 20);
      p.addPath(back);
      break;
    }
    case AppIconId::storage:
      p.addPath(roundedRect(4, 4, 16, 4.5, 1.5));
      p.addPath(roundedRect(4, 9.75, 16, 4.5, 1.5));
      p.addPath(roundedRect(4, 15.5, 16, 4.5, 1.5));
      p.addPath(polyline({{7, 6.25}, {7.1, 6.25}}));
      p.addPath(polyline({{7, 12}, {7.1, 12}}));
      p.addPath(polyline({{7, 17.75}, {7.1, 17.75}}));
      break;
    // The declared identities all have a case above. A new one without a case ends up here and
    // still shows something, and because of this label the compiler may not warn about it.
    default:
      // An identity without a drawing of its own.
      p.addPath(circle({12, 12}, 8));
      p.addPath(polyline({{8, 12}, {16, 12}}));
      break;
  }
  return p;
}

}  // namespace

AppIcon::AppIcon(std::optional<AppIconId> identity, int size, QColor color, QWidget* parent)
    : QWidget(parent), identity_(identity), size_(size), color_(color) {
  // The size never changes after this, so paintEvent() can reuse its pixmap without watching for
  // resizes.
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AppIcon::setIdentity(std::optional<AppIconId> identity) {
  if (identity == identity_) {
    return;
  }
  identity_ = identity;
  // update() only schedules a paint event, so an identity and a colour set one after the other
  // normally cost one redraw.
  stale_ = true;
  update();
}

void AppIcon::setColor(const QColor& color) {
  if (color == color_) {
    return;
  }
  color_ = color;
  stale_ = true;
  update();
}

// Leaves the painter's state as it found it. Width and height are scaled separately, so a
// rectangle that is not square would stretch the figure and its stroke.
void AppIcon::paint(QPainter& painter, const QRectF& rect, AppIconId identity, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.topLeft());
  // For a 20 x 20 rectangle the factor is 20 / 24, and the grid's centre (12, 12) lands on (10,
  // 10).
  painter.scale(rect.width() / 24.0, rect.height() / 24.0);
  QPen pen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(figure(identity));
  painter.restore();
}

// Renders the figure for normal and for double pixel density, so that QIcon can pick a sharp
// pixmap on either screen. A size of 18 gives pixmaps of 18 and 36 pixels.
QIcon AppIcon::icon(AppIconId identity, int size, const QColor& color) {
  QIcon result;
  for (qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap(QSize(size, size) * ratio);
    // Must come before the painter is opened: painting then uses logical coordinates, and the same
    // rectangle fills both pixmaps.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it is cleared before the strokes go on.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size), identity, color);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

void AppIcon::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // The ratio changes when the window moves to a screen of another density. An empty pixmap
  // reports a ratio of 1, so on an ordinary screen only the initial stale_ triggers the first
  // rendering.
  if (stale_ || cache_.devicePixelRatio() != ratio) {
    cache_ = QPixmap(QSize(size_, size_) * ratio);
    cache_.setDevicePixelRatio(ratio);
    cache_.fill(Qt::transparent);
    // Without an identity the cleared pixmap stays transparent, which also wipes an earlier
    // figure, and drawCount_ does not rise.
    if (identity_) {
      QPainter painter(&cache_);
      paint(painter, QRectF(0, 0, size_, size_), *identity_, color_);
      ++drawCount_;
    }
    stale_ = false;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, cache_);
}

}  // namespace ondrel
