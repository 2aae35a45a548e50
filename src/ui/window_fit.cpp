/*
 * Two sizing helpers: a header column width that fits its caption, and placement that keeps a
 * whole top-level window, frame included, inside the screen's available area.
 */
#include "ui/window_fit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace telvanto {

int HeaderFitWidth(const QHeaderView* header, const QString& caption, int wanted) {
    const QStyle* style = header->style();
    const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int arrow = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int text = QFontMetrics(header->font()).horizontalAdvance(caption);
    // E.g. caption 60 px, margin 4, arrow 10: 60 + 16 + 10 = 86, so wanted 80 becomes 86.
    return std::max(wanted, text + 4 * margin + arrow);
}

void KeepOnScreen(QWidget* window, bool centre) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame is only known once the window is shown; before that, the
    // window manager's decorations are guessed as nothing.
    const QRect frame = window->frameGeometry();
    const QSize extra = frame.size() - window->geometry().size();
    QSize size = window->size().boundedTo(area.size() - extra);
    if (size != window->size()) window->resize(size);
    const QSize whole = size + extra;
    QPoint topLeft =
        centre ? area.center() - QPoint(whole.width() / 2, whole.height() / 2) : frame.topLeft();
    // QRect::right() is left + width - 1, hence the +1: on a 1920-wide area a 600-wide window may
    // start at x 1320 at most, ending at 1919.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), area.right() - whole.width() + 1));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), area.bottom() - whole.height() + 1));
    window->move(topLeft);
}

}  // namespace telvanto
