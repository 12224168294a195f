#include "app/shell/actions/button_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace app::shell {
namespace {

constexpr int kSide = 32;  // drawn at 32 x 32; the button scales it to its icon size

QIcon Draw(const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return QIcon(pixmap);
}

}  // namespace

QIcon SkinPicture() {
    return Draw([](QPainter& p) {
        // The palette: a rounded board with its thumb hole.
        QPainterPath board;
        board.addEllipse(QRectF(2, 5, 28, 22));
        QPainterPath hole;
        hole.addEllipse(QRectF(17, 17, 6, 5));
        p.setPen(QPen(QColor(110, 75, 40), 1.5));
        p.setBrush(QColor(222, 184, 135));
        p.drawPath(board.subtracted(hole));
        const QColor dabs[] = {QColor(210, 40, 40), QColor(40, 110, 210), QColor(40, 160, 60), QColor(240, 190, 30)};
        const QPointF at[] = {{9, 12}, {15, 9}, {22, 11}, {8, 19}};
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            p.setBrush(dabs[i]);
            p.drawEllipse(at[i], 3, 3);
        }
    });
}

QIcon ReordenaPicture() {
    return Draw([](QPainter& p) {
        // Four lines growing in length, as a list sorted.
        p.setPen(QPen(QColor(40, 70, 140), 3, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(3, 6 + 7 * i), QPointF(8 + 4 * i, 6 + 7 * i));
        // A circling arrow beside them.
        p.setPen(QPen(QColor(30, 140, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF circle(17, 9, 12, 14);
        p.drawArc(circle, 60 * 16, 270 * 16);
        p.setBrush(QColor(30, 140, 60));
        p.setPen(Qt::NoPen);
        const QPointF tip(27.5, 9.5);
        p.drawPolygon(QPolygonF({tip + QPointF(-5, -3), tip + QPointF(1, 3), tip + QPointF(-6, 4)}));
    });
}

}  // namespace app::shell
