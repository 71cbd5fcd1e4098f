// The animated-image source of the video stimulus: the display's buffered frames of a GIF
// composed into one frame-buffer surface of the image's size, moving to the next frame when the
// current frame's delay has passed. The animation advances when the display asks whether the
// stimulus must be restaged and then stages it.
#pragma once

#include "media/IVideoControl.h"
#include "app/PrecisionTimer.h"
#include "app/ZTRunLoop.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace zentrel {

struct BufferedGif;
class VisualStimulus;

class AnimatedGIFPlayer : public IVideoControl, public IUpdatable
{
public:
    AnimatedGIFPlayer(int monitor, VisualStimulus *owner);
    ~AnimatedGIFPlayer() override;

    // An image format whose reader can animate, in any letter case.
    static bool isSupportedExtension(const QString &extension);

    bool load(const QString &path, bool loop) override;
    // Playing.
    bool isActive(bool &active) override;
    bool play() override;
    bool stop() override;
    bool isReady() override { return true; }
    // The stimulus's own erase removes the picture.
    bool erase() override { return true; }
    // Advances with a redraw.
    bool draw() override;
    bool reset() override;
    bool setLoop(bool loop) override;
    bool frameSize(QSize &size) override;
    bool setRect(const QRect &rect) override;
    bool rect(QRect &rect) override;
    // The time accumulated at the frame changes.
    bool position(qint64 &ms) override;
    bool isDraggable() override { return true; }
    // Playing, and the current frame's delay has passed.
    bool hasNewFrame() override;
    // Advances without a redraw.
    bool update() override { return advance(false); }

    int currentFrame() const { return _current; }
    bool isFinished() const { return _finished; }
    quint64 surface() const { return _surface; }

private:
    bool showFrame(int index, bool presentNow);
    bool advance(bool redraw);
    int currentDelay() const;

    QString _path;
    PrecisionTimer _frameClock;
    quint64 _surface = 0;
    QRect _rect{0, 0, -1, -1};
    std::shared_ptr<BufferedGif> _gif;
    int _current = -1;
    bool _loop = false;
    bool _playing = false;
    bool _finished = false;
    qint64 _totalTime = 0;
    int _monitor;
    VisualStimulus *_owner;  // not owned
};

} // namespace zentrel
