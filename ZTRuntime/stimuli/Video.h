// The video stimulus: video files and animated images played from the frame that presents them,
// by the media player or the animated-image player, restaged by the display at each new frame.
// Remote items are downloaded to a local copy while the script is built, unless streamed.
#pragma once

#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <memory>

namespace zentrel {

class AnimatedGIFPlayer;
class IVideoControl;
class ZTMediaPlayer;

class Video : public VisualStimulus
{
public:
    explicit Video(const QString &name);
    ~Video() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool isMediaStimulus() const override { return true; }
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool prepare() override;
    void unprepare() override;
    bool stage() override;
    bool erase() override;
    bool isPlaying() const override;
    void preloadItems() override;
    bool resetLayout() override;
    void updateLayout() override;
    bool isDragSource() const override;
    bool isRestagePending() const override;

    IVideoControl *player() const { return _player; }
    bool loops() const { return _loop; }
    bool streams() const { return _stream; }

    // Where a remote address is copied: its decoded file name, made safe, inside a folder
    // named by a short hash of the whole address, so equal names of different addresses part.
    static QString localCopyPath(const QString &address);

private:
    IVideoControl *_player = nullptr;  // one of the two below
    std::unique_ptr<AnimatedGIFPlayer> _gifPlayer;
    std::unique_ptr<ZTMediaPlayer> _mediaPlayer;
    bool _loop = false;
    bool _stream = false;
};

} // namespace zentrel
