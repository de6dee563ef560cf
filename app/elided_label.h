#pragma once
// A label for a line of figures that may be longer than its room: what does not fit ends in
// an ellipsis, so that the reader knows there is more (the tooltip holds it all). text()
// stays the whole line.
#include <QLabel>
#include <QPainter>

class elided_label : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        // Indented as a plain label indents its text inside a frame.
        const int inset = indent() >= 0 ? indent() : frameWidth() > 0 ? fontMetrics().horizontalAdvance('x') / 2 : 0;
        const QRect room = contentsRect().adjusted(margin() + inset, margin(), -margin() - inset, -margin());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(room, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};
