#pragma once
// Shared by the window tests: the one application object of the test run, a message log that
// replaces the message boxes, and one-bit BMP pictures written from ASCII-art rasters.

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "figure/messages.h"
#include "support/pictures.h"

namespace UiTest {

// Created on first use and kept to the end of the run (widgets of every test need it); the
// offscreen platform unless the environment names another.
inline QApplication& Application() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
        // The window's settings (recent files) go to a folder of the test run, never the user's.
        static QTemporaryDir settings;
        QCoreApplication::setOrganizationName(QStringLiteral("skeleton-tests"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

struct Message {
    MessageKind Kind;
    std::string Text;
};

// Writes the raster as a one-bit BMP: palette white, black; figure pixels black.
inline QString WriteBmp(const QTemporaryDir& dir, const QString& name,
                        const TestPictures::Raster& raster) {
    QImage image(raster.Width, raster.Height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < raster.Height; ++y) {
        for (int x = 0; x < raster.Width; ++x) {
            image.setPixel(x, y, raster.IsFigure(x, y) ? 1 : 0);
        }
    }
    const QString path = dir.filePath(name);
    image.save(path, "BMP");
    return path;
}

// A disc with a hole beside a plain rectangle: three outlines, two components, one hole.
inline TestPictures::Raster RingAndBar() {
    TestPictures::Raster raster(60, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const int d = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            raster.Set(x, y, (d >= 36 && d <= 289) || (x >= 44 && x <= 55 && y >= 6 && y <= 33));
        }
    }
    return raster;
}

// A 20 x 10 rectangle in a 30 x 16 picture: one outline, one component.
inline TestPictures::Raster Rectangle() {
    TestPictures::Raster raster(30, 16);
    for (int y = 3; y < 13; ++y) {
        for (int x = 5; x < 25; ++x) {
            raster.Set(x, y, true);
        }
    }
    return raster;
}

}  // namespace UiTest
