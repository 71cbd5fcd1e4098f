// First form: the disposal of partial frames and the GIF's own loop count are still missing.
// The animated-image source of the video stimulus: frames of the display's GIF cache written
// into a frame-buffer surface as their delays pass.
#pragma once

#include "IVideoControl.h"

#include <QElapsedTimer>
#include <QString>

namespace zentrel {

struct BufferedGif;
class VisualStimulus;

class AnimatedGIFPlayer : public IVideoControl
{
public:
    AnimatedGIFPlayer(int monitor, VisualStimulus *owner);
    ~AnimatedGIFPlayer() override;

    // "gif", in any letter case.
    static bool isSupportedExtension(const QString &extension);

    bool load(const QString &path, bool loop) override;
    bool isActive(bool &active) override;
    bool play() override;
    bool stop() override;
    bool isReady() override { return true; }
    bool erase() override;
    bool draw() override;
    bool reset() override;
    bool setLoop(bool loop) override;
    bool frameSize(QSize &size) override;
    bool setRect(const QRect &rect) override;
    bool rect(QRect &rect) override;
    bool position(qint64 &ms) override;
    bool isDraggable() override { return true; }
    bool hasNewFrame() override;

    // The frame the time has reached; -1 when nothing is loaded.
    int currentFrame();

private:
    qint64 elapsed() const;

    int _monitor;
    VisualStimulus *_owner;  // not owned
    QString _path;
    QSize _size;
    QList<int> _delays;
    qint64 _cycle = 0;  // ms of one pass through the frames
    quint64 _surface = 0;
    QRect _rect{0, 0, -1, -1};
    QElapsedTimer _clock;
    qint64 _offset = 0;  // ms played before the clock last started
    int _drawnFrame = -1;
    bool _loop = false;
    bool _playing = false;
};

} // namespace zentrel
