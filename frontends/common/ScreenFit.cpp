#include "frontends/common/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace kiv {
namespace {

// What a window manager adds around a client area, in device-independent
// pixels: a title bar and thin borders.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 40;

class PageScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

    // The page's whole size: a plain QScrollArea caps its hint at a few
    // dozen lines of text, which would make pages scroll on any screen.
    QSize sizeHint() const override {
        const QWidget* page = widget();
        if (!page) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return page->sizeHint().expandedTo(page->minimumSizeHint()) + QSize(frame, frame);
    }
};

}  // namespace

QSize ClientRoomOnScreen(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize available = screen->availableGeometry().size();
    return QSize(std::max(1, available.width() - kFrameWidth),
                 std::max(1, available.height() - kFrameHeight));
}

QScrollArea* ScrollingPage(QWidget* page, QWidget* parent) {
    auto* area = new PageScrollArea(parent);
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    return area;
}

}  // namespace kiv
