// A 64 x 32 picture of four coloured quadrants (red, green above; blue, yellow below) saved as a
// PNG, for the image tests that read a scaled copy back.
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

inline constexpr QRgb kQuadrantColours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// The picture's path in the folder, empty when it could not be saved.
inline QString saveQuadrantsPicture(const QTemporaryDir &dir)
{
    QImage quadrants(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            quadrants.setPixel(x, y, kQuadrantColours[(y >= 16) * 2 + (x >= 32)]);
    const QString path = dir.filePath(QStringLiteral("quadrants.png"));
    return quadrants.save(path) ? path : QString();
}
