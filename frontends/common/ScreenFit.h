// Windows that fit the operator's screen.
//
// The programs' windows have the size their pages were laid out for. On a
// smaller screen (a laptop at 150% scaling shows a 1400 x 900 panel as
// 933 x 600) such a window would reach past the screen's edge with its top or
// bottom controls out of reach. So each page sits in a scroll area of its own
// (ScrollingPage) that asks for the page's whole size while there is room and
// scrolls the page when there is not, and the window takes at most the room
// its screen has (ClientRoomOnScreen).
#pragma once

#include <QSize>

class QScrollArea;
class QWidget;

namespace kiv {

// Room for a window's client area on its screen (the primary screen before
// the window has one): the screen's available area less an allowance for the
// window manager's title bar and borders.
QSize ClientRoomOnScreen(const QWidget* window);

// A borderless scroll area holding the page, stretched over it while there is
// room; its size hint is the page's own, so a window laid out around it gets
// the page's full size where the screen allows.
QScrollArea* ScrollingPage(QWidget* page, QWidget* parent = nullptr);

}  // namespace kiv
