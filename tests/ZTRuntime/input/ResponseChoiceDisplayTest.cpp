// The automatic responder's pointer responses on the test host's display: a press inside a
// listed stimulus, and listed mouse messages at points of the canvas.
#include "graphics/GraphicsBase.h"
#include "values/RandomGenerator.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "graphics/Graphics.h"
#include "app/RunWindow.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"
#include "support/TestVisualStimulus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>

using namespace zentrel;

namespace {

// Shows a run window on a 640 by 480 canvas and draws automatic pointer responses from prepared
// response sets. Each test parses a list for a device through set(), then picks repeatedly and
// checks the type, button and position of every event. The picks draw on a seed base that SetUp
// fixes and TearDown clears again, so it does not leak into other tests.
class ResponseChoiceDisplay : public CanvasFixture
{
protected:
    ResponseChoiceDisplay() : CanvasFixture(QSize(640, 480)) {}
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so its failure has
        // to be asked for here.
        ASSERT_FALSE(HasFatalFailure());
        script.setBuilding(true);
        RandomGenerator::setSeedBaseForTesting(5);
        auto *layout = new QVBoxLayout(&runWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the widget to the layout makes the window its parent, and the window then deletes
        // it.
        layout->addWidget(runWidget);
        runWindow.setRunWidget(runWidget);
        runWindow.resize(640, 480);
        runWindow.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    ValidResponseValues *set(const char *list, int device)
    {
        auto *made = new ValidResponseValues(&trial);
        EXPECT_TRUE(parseResponseList(&trial, QString::fromLatin1(list), made, device)) << list;
        EXPECT_TRUE(made->prepare(&trial, device)) << list;
        return made;
    }

    NotificationRecorder recorder;
    Script script;
    RunWindow runWindow{0};
    QWidget *runWidget = new QWidget;
    Trial trial{QStringLiteral("pointing")};
};

} // namespace

TEST_F(ResponseChoiceDisplay, TouchPressesInsideTheListedStimulus)
{
    auto *target = new TestVisualStimulus(QStringLiteral("target"), QSize(80, 40));
    // On this canvas the percentages give (160, 360), far enough from the middle that a press at
    // the canvas centre would miss the 80 by 40 stimulus.
    target->configure(QStringLiteral("/position = (25%, 75%)"));
    ASSERT_TRUE(target->prepareAndPlace());
    const QRect rect = target->screenRect();
    ASSERT_TRUE(rect.isValid());
    ValidResponseValues *touch = set("(target)", IN_TOUCHSCREEN);
    // One listed stimulus is one choice, however many points inside it can be pressed.
    EXPECT_EQ(touch->choiceCount(), 1);
    for (int i = 0; i < 30; ++i) {
        std::unique_ptr<QEvent> event(touch->pickResponse());
        const auto *press = dynamic_cast<const QMouseEvent *>(event.get());
        ASSERT_NE(press, nullptr);
        EXPECT_EQ(press->type(), QEvent::MouseButtonPress);
        EXPECT_EQ(press->button(), Qt::LeftButton);
        EXPECT_TRUE(rect.contains(press->localPos().toPoint())) << press->localPos().x() << "," << press->localPos().y();
        // The screen position must be the same point mapped through the run widget, not an
        // independently drawn one.
        EXPECT_EQ(press->screenPos(), QPointF(runWidget->mapToGlobal(press->localPos().toPoint())));
    }
    EXPECT_EQ(recorder.count(), 0);
}

TEST_F(ResponseChoiceDisplay, ListedMouseMessagesLandOnTheCanvas)
{
    ValidResponseValues *mouse = set("(lbuttondown, rbuttondown)", IN_MOUSE);
    bool left = false;
    bool right = false;
    // Both buttons have to turn up within the 60 picks, and each press must also match the set it
    // came from.
    for (int i = 0; i < 60; ++i) {
        std::unique_ptr<QEvent> event(mouse->pickResponse());
        const auto *press = dynamic_cast<const QMouseEvent *>(event.get());
        ASSERT_NE(press, nullptr);
        left = left || press->button() == Qt::LeftButton;
        right = right || press->button() == Qt::RightButton;
        EXPECT_TRUE(QRect(0, 0, 640, 480).contains(press->localPos().toPoint()));
        EXPECT_TRUE(mouse->matches(press));
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
}
