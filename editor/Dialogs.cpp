/*
 * Builds in-window dialogs for the plug-in editor. GenericDialog attaches itself to the editor's
 * root control, covers it, and centres a background image loaded from its Style. Its addLabel and
 * addButton helpers place children on that image, offset from the style's content origin.
 * AboutContent gathers the About box's strings from a VersionInfo record and this library's
 * compile date. AboutDialog lays those strings out as labels and closes itself on a click by
 * posting a message to the editor's UI queue instead of acting inside the click handler.
 */
#include "editor/Dialogs.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "editor/GenericPluginInterfaceBase.h"
#include "foundation/VersionInfo.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/Shape.h"

GenericDialog::GenericDialog(GenericPluginInterfaceBase* editor, Style* style)
    : gui::Dialog(editor->getUserInterface()), editor(editor), style(style) {
    gui::UserInterface* ui = editor->getUserInterface();
    gui::Control* root = ui->rootControl();
    // The root control becomes the parent, and the frame is set to the root's own local rectangle,
    // so the dialog covers the whole editor.
    setParent(root);
    frame = root->localRect();
    anchors = 15;

    image = new gui::Image(ui, nullptr);
    image->setParent(this);
    try {
        // Loading can throw, for example when the resource is missing. The catch below keeps
        // construction going, and the bitmap's width and height are then read as they were left.
        image->bitmap()->loadResource(style->backgroundImage.get());
    } catch (const std::exception&) {
        // Without its image the dialog still covers the root and closes on a click there.
    }
    const gui::Rect local = localRect();
    // The image is centred in the dialog's local rectangle. For example, an 800-wide dialog with a
    // 400-wide image puts the image at x = (800 - 400) / 2 = 200.
    const float w = image->bitmap()->width.get(), h = image->bitmap()->height.get();
    image->setBounds((local.width() - w) / 2, (local.height() - h) / 2, w, h);
    image->anchors = 0;
}

gui::Label* GenericDialog::addLabel(float x, float y, const std::string& text) {
    auto* label = new gui::Label(editor->getUserInterface());
    label->setParent(image);
    // Coordinates are relative to the image, because the label is its child. The caller's (x, y)
    // is shifted by the style's content origin, so callers place text within the content area
    // only.
    const gui::Point origin = style->contentOrigin.get();
    label->setX(origin.x + x);
    label->setY(origin.y + y);
    label->line(0)->text = text;
    label->hitThreshold = 255;
    return label;
}

gui::Button* GenericDialog::addButton(float y, const std::string& text) {
    auto* button = new gui::Button(editor->getUserInterface(), style->buttonStyle.get());
    button->animator = editor->getAnimator();
    button->setParent(image);
    button->textLine(0)->text = text;
    const gui::Point origin = style->contentOrigin.get();
    // Only x, y and the fixed width of 110 are chosen here. The height is kept from the frame the
    // button already has after construction with its style.
    button->setBounds(origin.x, y + origin.y, 110, button->frame.get().height());
    return button;
}

AboutContent AboutContent::fromVersion(const VersionInfo& version) {
    AboutContent content;
    // The product name and the major-version suffix are joined with no separator, so any spacing
    // must come from the suffix itself.
    content.productName = version.productName() + version.majorVersionSuffix();
    content.versionText = version.version().toString();
    content.email = "support@quorvanta.com";
    content.webAddress = "www.quorvanta.com";
    // The build date is this library's compile date from libraryBuildDate, not a value carried by
    // the VersionInfo record.
    content.buildDate = AboutDialog::libraryBuildDate();
    content.copyright = version.legalNotice();
    return content;
}

AboutDialog::AboutDialog(GenericPluginInterfaceBase* editor, Style* style, const AboutContent& content)
    : GenericDialog(editor, style) {
    // Clicks on the background image close the dialog. Labels sit on the image and let clicks
    // through, so a click on text also closes it.
    image->clickedEvent.setHandler(this, &AboutDialog::imageClicked);
    addLabel(0, 0, content.productName)->line(0)->bold = true;
    gui::Label* version = addLabel(0, 16, "version " + content.versionText);
    // The "(64-bit)" note goes on the same row as the version label, 6 units to its right. It is
    // measured from the version label's frame width, so it follows any version string length.
    gui::Label* bits = addLabel(version->frame.get().width() + 6, 16, "(64-bit)");
    bits->alpha = 160;
    addLabel(0, 42, content.email);
    addLabel(0, 58, content.webAddress);
    addLabel(0, 84, formatDate(content.buildDate));
    addLabel(0, 142, content.copyright);
    addLabel(0, 168, content.formatText.empty() ? std::string("CLAP plug-in format") : content.formatText);
}

void AboutDialog::imageClicked(void* /*sender*/) {
    // The dialog records itself as the editor's openDialog and only posts MessageCloseDialog, with
    // value 0, on the UI queue. The close is then handled after this click handler has returned.
    editor->openDialog = this;
    editor->getUserInterface()->postQueueItem(gui::UserInterface::UIQueue, GenericPluginInterfaceBase::MessageCloseDialog,
                                              0);
}

namespace {
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
} // namespace

std::string AboutDialog::formatDate(const std::tm& date) {
    // The month is clamped to 0..11 before it indexes kMonths, so a malformed tm can never read
    // outside the table.
    const int month = date.tm_mon < 0 ? 0 : (date.tm_mon > 11 ? 11 : date.tm_mon);
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d", kMonths[month], date.tm_mday, date.tm_year + 1900);
    return text;
}

std::tm AboutDialog::libraryBuildDate() {
    // The compiler's "Mmm dd yyyy" for this file.
    static const char* const abbreviations = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* built = __DATE__;
    std::tm date{};
    // The first three characters of __DATE__ are copied into a NUL-terminated buffer, so strstr
    // can look them up in the joined abbreviation string.
    char name[4] = {built[0], built[1], built[2], 0};
    const char* at = std::strstr(abbreviations, name);
    // Each abbreviation is three characters long, so the match offset divided by 3 gives the month
    // index. For example, "Mar" is found at offset 6, giving tm_mon 2. An unmatched name falls
    // back to January.
    date.tm_mon = at != nullptr ? static_cast<int>(at - abbreviations) / 3 : 0;
    int day = 1, year = 1970;
    // %d skips the padding space that __DATE__ puts before a one-digit day. Any field sscanf fails
    // to read keeps its default of 1 or 1970.
    std::sscanf(built + 4, "%d %d", &day, &year);
    date.tm_mday = day;
    date.tm_year = year - 1900;
    return date;
}
