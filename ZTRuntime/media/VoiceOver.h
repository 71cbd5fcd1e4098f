// Voice-over: texts read aloud by the platform's text-to-speech engine, one at a time; texts
// that arrive while one is spoken wait in a queue.
#pragma once

#include <QList>
#include <QLocale>
#include <QMetaObject>
#include <QString>
#include <QVector>

#include <memory>

class QTextToSpeech;
class QVoice;

namespace zentrel {

class Element;

// An element's voice settings from its /voiceover list.
struct VoiceOverSettings
{
    VoiceOverSettings();
    VoiceOverSettings(const VoiceOverSettings &other);
    VoiceOverSettings &operator=(const VoiceOverSettings &other);
    ~VoiceOverSettings();

    QString firstItem;
    QString gender;
    QString age;
    QLocale locale;
    double rate = 0.0; // -1 slowest, 0 normal, 1 fastest
    std::unique_ptr<QVoice> voice; // null until selectVoice chose one
};

class VoiceOver
{
public:
    static VoiceOver *instance();
    virtual ~VoiceOver();

    // Makes the engine when missing and chooses the voice of the settings once.
    void selectVoice(VoiceOverSettings &settings);
    // Speaks now when the engine is idle, else queues the request.
    void sayOrQueue(const VoiceOverSettings &settings, const QString &text);
    void say(const VoiceOverSettings &settings, const QString &text);
    // Stops speaking and drops the queue.
    void stop();

    // The list after the voiceover keyword: locale, gender, age, rate.
    static bool parseSettings(VoiceOverSettings &settings, Element *element, const QString &text);
    // The engine's enumerations: male 0, female 1, unknown 2; child 0 .. other 4.
    static int genderOf(const QString &keyword);
    static int ageOf(const QString &keyword);
    // The index of the voice for the gender and age, -1 for an empty list.
    static int chooseVoice(const QVector<QVoice> &voices, int gender, int age);

    // Null until the first use; an engine that reports an error is replaced by the next one
    // that does not.
    QTextToSpeech *engine() const { return _engine; }
    bool isSpeaking() const { return _speaking; }
    int queuedCount() const { return _queue.size(); }
    // A usable engine exists (made on demand); false when every engine reports an error.
    bool hasWorkingEngine();

private:
    struct Request;
    VoiceOver() = default;
    void ensureEngine();
    void releaseEngine();
    void stateChanged(int state);

    QTextToSpeech *_engine = nullptr;
    std::unique_ptr<QVoice> _defaultVoice;  // the engine's own voice, for texts that chose none
    QMetaObject::Connection _connection;
    QList<Request *> _queue;
    bool _speaking = false;
};

} // namespace zentrel
