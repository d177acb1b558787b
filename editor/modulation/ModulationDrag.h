#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Property.h"
#include "gui/Animation.h"
#include "gui/Overlay.h"
#include "gui/widgets/Button.h"

class AbstractSlotController;
class ModulationMatrixPluginInterface;
class SourceInterface;

// The handle of one output of a source panel: pressing it drags the source onto targets. It
// glows with the live value of its source and shows a ring while a slot uses the source; a
// press that never became a drag shows the panel's own slots (or all slots again).
class SourceDragButton : public gui::Button, public gui::AnimatedObject {
public:
    static const char* const kHelp;

    SourceDragButton(SourceInterface* panel, int output, Style* style);
    ~SourceDragButton() override;

    Property<bool> inUse{this, false};
    // Whether the drag waits for the pointer to move (true beside a controller that is not
    // the section's).
    Property<bool> dragOnMove{this, false};

    // The source's value as 0..255; repaints on change.
    void step() override;
    void cancel() override {}

    void startDrag();
    // The source index this button drags.
    int sourceIndex() const;

    void propertyChanged(AbstractProperty* property) override;
    void dragNotification(int phase) override;
    void paint(gui::Canvas& canvas) override;
    void paintInOverlay(gui::Canvas& canvas, int state) override;
    int opacityAt(gui::Point local) const override;
    void mouseDown(int button, gui::Point point, int flags) override;
    void mouseMoved(gui::Point point, int flags) override;
    void mouseUp(int button, gui::Point point, int flags) override;

    SourceInterface* panel;
    std::int32_t output;
    bool pending = false;
    std::int32_t level = 0;
    gui::Point pressPoint;

private:
    bool registeredAnimation = false;
    bool registeredTarget = false;
};

// The payload of a source drag: the source index.
class ModulationDragObject : public gui::DragObject {
public:
    explicit ModulationDragObject(int source) : source(source) {}
    std::int32_t source;
};

// The overlay of one source drag: dims the editor, shows the drop targets on top, draws a line
// from the source to the pointer (or to the hovered target's centre) and, on a release over a
// target, creates one slot per target. The line then bends to the new slot's panel while the
// stage fades out. UI thread.
class ModulationDragStage : public gui::DragStage {
public:
    static const char* const kHoverOnlyMessage;

    ModulationDragStage(ModulationMatrixPluginInterface* editor, AbstractSlotController* slotController);
    ~ModulationDragStage() override;

    Property<gui::Color> lineColor{this, gui::Color(255, 255, 255, 255)};
    Property<int> lineWidth{this, 3};

    void beginDrag(gui::Control* source, gui::DragObject* object) override;
    bool hoverChanged(int phase, gui::Point point) override;
    // The release: over a target it connects the source (the drop), otherwise it ends at once.
    void finished() override;
    void addTargets() override;
    void paint(gui::Canvas& canvas) override;

    gui::Point lineEnd() const { return lineEnd_; }
    gui::Point lineStart() const { return lineStart_; }
    int createdPanel() const { return createdPanel_; }
    float progress = 0.0f;

private:
    void drop();
    // The box of the line from the start to `end`, grown by half the dot and one pixel, in
    // the stage's coordinates.
    gui::Rect lineBox(gui::Point end) const;
    // Root coordinates to the stage's own.
    gui::Point toLocal(gui::Point rootPoint) const;

    gui::Bitmap* dotImage;
    ModulationMatrixPluginInterface* editor;
    AbstractSlotController* slotController;
    int createdPanel_ = -1;
    gui::Point lineEnd_;
    gui::Point lineStart_;
};
