// Test clips made at test time with gst-launch-1.0 (never committed): raw video of a chosen
// GStreamer format and size in an AVI file, so that playback hands over frames of that format.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace video_clips {

// format: a GStreamer raw format name ("I420", "YUY2", "UYVY", ...); pattern: a videotestsrc
// pattern ("checkers-8", "smpte", ...). Returns the clip's path, or empty with the reason.
inline QString makeVideoClip(const QString &folder, const QString &format, const QSize &size, int frames,
                             const QString &pattern, QString &reason)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty()) {
        reason = QStringLiteral("gst-launch-1.0 is missing (package gstreamer1.0-tools)");
        return QString();
    }
    const QString path = QDir(folder).filePath(QStringLiteral("clip-%1-%2x%3.avi")
                                                   .arg(format).arg(size.width()).arg(size.height()));
    const QStringList arguments = {
        QStringLiteral("-q"),
        QStringLiteral("videotestsrc"),
        QStringLiteral("num-buffers=%1").arg(frames),
        QStringLiteral("pattern=%1").arg(pattern),
        QStringLiteral("!"),
        QStringLiteral("video/x-raw,format=%1,width=%2,height=%3,framerate=10/1")
            .arg(format).arg(size.width()).arg(size.height()),
        QStringLiteral("!"),
        QStringLiteral("avimux"),
        QStringLiteral("!"),
        QStringLiteral("filesink"),
        QStringLiteral("location=%1").arg(path),
    };
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        reason = QStringLiteral("gst-launch-1.0 failed: %1").arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        return QString();
    }
    if (QFileInfo(path).size() <= 0) {
        reason = QStringLiteral("gst-launch-1.0 wrote no clip");
        return QString();
    }
    return path;
}

} // namespace video_clips
