#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "foundation/GuiTypes.h"
#include "gui/Component.h"

namespace gui {

class Control;
class Text;

// Types a value in place over a label or value display: opens a platform text field at a
// rectangle of the window, keeps the typed text in a text object, commits on Enter, Tab or
// focus loss, cancels on Escape, reports arrow keys on request and can hand over to the
// next field on Tab. A component, not a control: the field lies above the control tree.
// The platform delegate makes the platform form. UI thread only; frame changes from other
// threads are posted.
class TextEditor : public Component {
public:
    enum TabAction : int { TabForward = 0, TabBackward = 1, ContinueEditing = 2 };
    // Notices of the field (platformNotice).
    enum Notice : int { EscapeNotice = 1, TabNotice = 2, ShiftTabNotice = 3 };
    // Posted messages.
    enum Message : int { CloseMessage = 0, DeleteCatchersMessage = 1, UpdateBoundsMessage = 2 };

    explicit TextEditor(UserInterface* ui);
    ~TextEditor() override;

    Property<Alignment> alignment{nullptr, AlignLeft};
    // Root coordinates.
    Property<Rect> frame{this, Rect()};
    // True: the field keeps the system's colours; false: text in the text object's colour on
    // the colour found under the field.
    Property<bool> systemColors{this, true};
    // Set by every commit before textChangedEvent; a handler clears it to reject the text.
    Property<bool> accepted{nullptr, false};
    Property<bool> reportNavigationKeys{nullptr, false};
    // Set by a navigation-key handler to swallow the key.
    Property<bool> keyHandled{nullptr, false};
    // Enter and Tab end editing, Escape cancels, a catcher covers the root while editing.
    Property<bool> endsOnCommit{nullptr, true};
    // The key code of the last navigation key: 2 up, 3 down, 4 left, 5 right, 9 escape, 0 other.
    int exitKey = 0;
    // No owner of its own; one may be attached (setOwner) to hear of changes.
    Property<TabAction> tabAction{nullptr, TabForward};

    NotifyEvent closedEvent;
    // A commit found the text different from startText.
    NotifyEvent textChangedEvent;
    NotifyEvent navigationKeyEvent;
    // Tab or Shift+Tab after an accepted commit.
    NotifyEvent tabEvent;
    // The field's text changed while typing.
    NotifyEvent editedEvent;

    // The edited string and the font, colour and line style of the field (line style 2 makes
    // a multi-line field).
    Text* textObject() const { return textObject_.get(); }
    // The text when editing began or was continued.
    std::string startText;

    bool isEditing() const { return editing_; }
    bool isClosing() const { return closing_; }
    Control* catcher() const { return catcher_; }
    const std::vector<Control*>& parkedCatchers() const { return parked_; }

    void beginEditing();
    void endEditing();
    // Reads the field; accepted becomes true; textChangedEvent fires when the text differs
    // from startText.
    void commit();
    // The field's Escape (1), Tab (2) and Shift+Tab (3).
    void platformNotice(int kind);
    // A click outside the field: commits (accepted or not) and closes.
    void catcherClicked(void* sender);
    void deleteParkedCatchers();

    void propertyChanged(AbstractProperty* property) override;
    void handleMessage(int message, int parameter) override;
    // A catcher deleted by someone else (the root deleting its children) is forgotten.
    void componentDeleted(Component* other) override;

    // The platform field.
    virtual void openField() = 0;
    virtual void closeField() = 0;
    virtual void setFieldText(const std::string& text) = 0;
    virtual void selectAll() = 0;
    virtual void updateFieldBounds() = 0;
    // Closes the field first when a close is under way, then opens it again.
    virtual void reopenField();
    // Copies the field's text into the text object when it differs (line breaks compared as
    // CR LF).
    virtual void fetchFieldText() = 0;

protected:
    bool onUIThread() const;
    bool interfaceDestroying() const;
    // Sets the closing flag and posts the close.
    void postClose();
    // After an accepted commit by Enter or Tab: continue editing (tab action 2) or close.
    void continueOrClose();
    void deleteCatcher();

    bool editing_ = false;
    bool closing_ = false;
    Control* catcher_ = nullptr;
    std::vector<Control*> parked_;
    std::unique_ptr<Text> textObject_;
};

// The colour the control tree paints at the middle of `frame` (root units), with straight
// alpha; transparent when nothing can be painted. A platform's field takes it as its
// background so that it looks like the control it stands on. UI thread, under the tree lock.
Color colorUnderRect(UserInterface& ui, const Rect& frame);

} // namespace gui
