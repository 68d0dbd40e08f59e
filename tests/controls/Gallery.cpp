// Renders a few buttons at the program's sizes, in both looks, into one PNG
// (scaled up 4× without smoothing so single pixels can be seen).

#include "controls/OfficeButton.h"
#include "controls/Twips.h"

#include <QApplication>
#include <QPainter>
#include <cstdio>

using zumbo::controls::OfficeButton;
using zumbo::controls::placeTwips;

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png [scale]\n", argv[0]);
        // The exit status is 2 for wrong usage, 1 when the picture could not be saved and 0 on
        // success.
        return 2;
    }
    const int scale = argc > 2 ? std::atoi(argv[2]) : 4;

    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    // At 15 twips to a pixel this is 360 × 120 pixels. A button added to the table must fit
    // inside, or the grab cuts it off.
    placeTwips(&window, 0, 0, 5400, 1800);

    struct Spec
    {
        const char *caption;
        float left, top, width, height;
        bool lit;
    };
    const Spec specs[] = {
        {"A", 150, 150, 615, 615, false},
        {"B", 900, 150, 615, 615, true},
        {"1", 1650, 150, 615, 315, false},
        {"2", 1650, 600, 615, 315, true},
        {"Switch soundbank", 2400, 150, 1815, 615, false},
        {"Switch soundbank", 2400, 900, 1815, 615, true},
        {"Okie!", 150, 1050, 1755, 495, false},
        {"Okie!", 4350, 150, 975, 375, true},
    };
    for (const Spec &s : specs) {
        // The window owns the buttons and deletes them when it goes out of scope.
        auto *button = new OfficeButton(&window);
        button->setCaption(QString::fromUtf8(s.caption));
        button->setHighlighted(s.lit);
        placeTwips(button, s.left, s.top, s.width, s.height);
    }
    window.show();
    const QImage shot = window.grab().toImage();
    // Fast transformation repeats pixels instead of blending them, which keeps the colours in the
    // picture exact.
    const QImage big =
        shot.scaled(shot.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return big.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
