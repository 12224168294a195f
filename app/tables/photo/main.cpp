// Writes the program's default background photo "foto1.jpg" (a drawn landscape) into a folder,
// only when the folder has none: a photo the user put there is never replaced.
//   vermana-photo <folder>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage Landscape() {
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 380);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(245, 205, 150));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 225, 120));
    p.drawEllipse(QPointF(700, 250), 55, 55);
    // Three ranges of hills, the nearest darkest.
    const QColor greens[3] = {QColor(110, 150, 110), QColor(70, 125, 70), QColor(40, 95, 50)};
    for (int range = 0; range < 3; ++range) {
        QPainterPath hills;
        const int base = 330 + range * 80;
        hills.moveTo(0, 600);
        hills.lineTo(0, base);
        for (int x = 0; x <= 960; x += 160)
            hills.quadTo(x + 80, base - 70 + range * 15 - (x / 160 % 2) * 40, x + 160, base);
        hills.lineTo(960, 600);
        hills.closeSubpath();
        p.setBrush(greens[range]);
        p.drawPath(hills);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vermana-photo <folder>\n");
        return 2;
    }
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).filePath("foto1.jpg");
    if (QFileInfo::exists(file)) return 0;
    QImageWriter writer(file, "jpeg");
    writer.setQuality(80);
    if (!writer.write(Landscape())) {
        std::fprintf(stderr, "vermana-photo: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
