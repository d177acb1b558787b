#pragma once

#include <ctime>
#include <string>

#include "gui/Component.h"
#include "gui/Control.h"
#include "gui/widgets/Button.h"

class GenericPluginInterfaceBase;
class VersionInfo;

namespace gui {
class Image;
class Label;
} // namespace gui

// An in-window dialog: a panel over the whole root control (it stretches with the root) with a
// background image centred in it; labels and buttons are children of the image, placed from
// the style's content origin. UI thread only.
class GenericDialog : public gui::Dialog {
public:
    // The look of an editor's dialogs; a component of the user interface.
    class Style : public gui::Component {
    public:
        explicit Style(gui::UserInterface* ui) : Component(ui) {}

        Property<std::string> backgroundImage{nullptr, std::string()};
        Property<gui::Button::Style*> buttonStyle{nullptr, nullptr};
        Property<gui::Point> contentOrigin{nullptr, gui::Point()};
        Property<int> value{nullptr, 192};
    };

    // Parented to the editor's root control, which owns it. A missing background image
    // leaves the image empty (and the dialog without content area).
    GenericDialog(GenericPluginInterfaceBase* editor, Style* style);

    // A one-line label at the content origin + (x, y) that lets clicks through.
    gui::Label* addLabel(float x, float y, const std::string& text);
    // A 110-wide button with the style's button style at (content origin x, content origin y + y).
    gui::Button* addButton(float y, const std::string& text);

    gui::Image* image = nullptr;
    GenericPluginInterfaceBase* editor;
    Style* style;
};

// What the About box shows, taken from the library's version record.
struct AboutContent {
    std::string productName;     // with the major-version suffix
    std::string versionText;
    std::string email;
    std::string webAddress;
    std::tm buildDate{};
    std::string copyright;
    std::string formatText;      // empty: the CLAP format line

    static AboutContent fromVersion(const VersionInfo& version);
};

// The About box: name, version, contact lines, build date and copyright; a click anywhere on
// its image closes it (through the editor's UI message -3, so it is deleted outside the click).
class AboutDialog : public GenericDialog {
public:
    AboutDialog(GenericPluginInterfaceBase* editor, Style* style, const AboutContent& content);

    // "%s %d, %d": the English month name (indices below 0 read as January, above 11 as
    // December), the day and the year (tm_year + 1900).
    static std::string formatDate(const std::tm& date);
    // The date this library was built.
    static std::tm libraryBuildDate();

private:
    void imageClicked(void* sender);
};
