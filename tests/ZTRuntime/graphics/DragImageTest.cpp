// The drag image of drag and drop on a shown run widget: a drag shows the dragged stimulus's
// staged sprite, follows the pointer and goes away with the release or the end of the trial.
#include "input/InputManager.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "model/ZTKeywords.h"

#include "support/DisplayFixture.h"
#include "support/TestVisualStimulus.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

class DragImageTest : public DisplayFixture
{
protected:
    // Stages the stimulus as a drag source (motion kind 2) with a surface of the size.
    void stageDragSource(TestVisualStimulus &stimulus, const QSize &size)
    {
        quint64 handle = 0;
        ASSERT_TRUE(display->createFramebufferSurface(size, handle, nullptr, 0, GraphicsBase::NoMultisample));
        const QRect rect(QPoint(0, 0), size);
        ASSERT_TRUE(display->stage(rect, handle, rect, 0, 1, false, 0, 0, 2, &stimulus));
    }
    QMouseEvent mouse(QEvent::Type type, const QPoint &local, Qt::MouseButton button, Qt::MouseButtons held) const
    {
        const QPoint global = widget->mapToGlobal(local);
        return QMouseEvent(type, QPointF(local), QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    }
    // Where the display places a screen point of the widget: the centre the image must take.
    QPointF displayPoint(const QPoint &local) const
    {
        QPoint point;
        display->monitorAtGlobalPoint(widget->mapToGlobal(local), point);
        return QPointF(point);
    }
};

} // namespace

TEST_F(DragImageTest, ADragShowsTheStagedSpriteUntilTheRelease)
{
    Script script;
    InputManager manager;
    // The script owns what is made while it is current.
    auto *trial = new Trial(QStringLiteral("t"));
    ASSERT_TRUE(manager.beginTrial(trial));
    TestVisualStimulus &source = *new TestVisualStimulus(QStringLiteral("source"));
    TestVisualStimulus &unstaged = *new TestVisualStimulus(QStringLiteral("unstaged"));
    stageDragSource(source, QSize(40, 30));

    const QMouseEvent start = mouse(QEvent::MouseMove, QPoint(100, 80), Qt::NoButton, Qt::LeftButton);
    // Nothing staged of a stimulus: no drag begins and no image appears.
    EXPECT_FALSE(manager.beginDrag(&unstaged, const_cast<QMouseEvent *>(&start)));
    EXPECT_FALSE(manager.isDragging());
    EXPECT_FALSE(widget->isDragShown());

    ASSERT_TRUE(manager.beginDrag(&source, const_cast<QMouseEvent *>(&start)));
    EXPECT_TRUE(manager.isDragging());
    EXPECT_EQ(manager.dragSource(), &source);
    ASSERT_TRUE(widget->isDragShown());
    EXPECT_EQ(widget->dragRect().size(), QSizeF(40, 30));
    EXPECT_EQ(widget->dragRect().center(), displayPoint(QPoint(100, 80)));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);

    // A move without a drop target keeps the drag and the image, centred on the new point.
    std::unique_ptr<QEvent> slot;
    QMouseEvent move = mouse(QEvent::MouseMove, QPoint(150, 120), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(manager.handleDragEvent(&move, slot));
    EXPECT_TRUE(widget->isDragShown());
    EXPECT_EQ(widget->dragRect().center(), displayPoint(QPoint(150, 120)));
    EXPECT_EQ(widget->dragRect().size(), QSizeF(40, 30));

    // The release ends the drag: no target, no response event, no image, the cursor restored.
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, QPoint(150, 120), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(manager.handleDragEvent(&release, slot));
    EXPECT_FALSE(slot);
    EXPECT_FALSE(manager.isDragging());
    EXPECT_FALSE(widget->isDragShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    manager.endTrial();
}

TEST_F(DragImageTest, TheEndOfTheTrialDropsTheImage)
{
    Script script;
    InputManager manager;
    // The script owns what is made while it is current.
    auto *trial = new Trial(QStringLiteral("t"));
    ASSERT_TRUE(manager.beginTrial(trial));
    TestVisualStimulus &source = *new TestVisualStimulus(QStringLiteral("source"));
    stageDragSource(source, QSize(20, 20));
    const QMouseEvent start = mouse(QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(manager.beginDrag(&source, const_cast<QMouseEvent *>(&start)));
    ASSERT_TRUE(widget->isDragShown());
    EXPECT_TRUE(manager.endTrial());
    EXPECT_FALSE(widget->isDragShown());
    EXPECT_FALSE(manager.isDragging());
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
