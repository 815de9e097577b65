// Shows the instrument-control gallery on the desktop.

#include "tests/panel/ControlsGallery.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tavrel::test::ControlsGallery gallery;
    gallery.show();
    gallery.PlotSampleTrace();
    return app.exec();
}
