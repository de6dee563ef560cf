// Catalogue texts of menus, actions, docks and status fonts.
#include "app/rectify_dock.h"
#include "app/rectify_window.h"
#include "app/window_form.h"
#include "gui/dialogs.h"
#include "pipeline/failure_words.h"
#include "support/catalogue.h"
#include "support/settings_store.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

// The label methods below all come through here. The language is read at each call and no text is
// kept, so a lookup after a language change gives the new words, while texts already on widgets
// stay until the apply methods run again.
QString rectify_window::read_catalogue_label(const QString& class_id, const QString& label_id,
                                             const QString& fallback) const
{
    return catalogue_text_from(QString::fromLatin1(catalogue_resource_path), class_id, label_id, fallback, language());
}

// The label id is passed as its own fallback, which spares callers an English text. Where the id
// is shorter than the wanted English words, as in status_placeholder, read_catalogue_label is
// called directly.
QString rectify_window::lookup_label(const QString& class_id, const QString& label_id) const
{
    return read_catalogue_label(class_id, label_id, label_id);
}

int rectify_window::language() const
{
    // The constructor sets up the form before it makes the settings store; a call in that time
    // gets English rather than a read through a null pointer.
    return properties ? properties->item(setting::language).as_int() : int(setting::language_english);
}

bool rectify_window::japanese() const
{
    return language() == setting::language_japanese;
}

// The words are made in the language of the moment; a caller that keeps the string keeps that
// language.
QString rectify_window::user_text(const reason& why) const
{
    return reason_text(why, language());
}

// Translates the names in a Qt file dialog filter and leaves the patterns alone. For "Images
// (*.jpg *.png);;All files (*)" the names looked up are "Images" and "All files"; " (*.jpg *.png)"
// and " (*)" are put back as they were.
QString rectify_window::filter_text(const QString& filters) const
{
    QStringList entries = filters.split(";;");
    for (QString& entry : entries) {
        const int open = entry.indexOf(" (");
        // The English name is both key and fallback, so rewording a filter in the code also
        // changes the key it is looked up by. An entry with no " (", or with nothing before it,
        // stays unchanged.
        if (open > 0) entry = read_catalogue_label("Filter", entry.left(open), entry.left(open)) + entry.mid(open);
    }
    // Joined with the separator it was split by, so the entries keep their number and order, which
    // a file dialog needs to read them.
    return entries.join(";;");
}

// The text a status field stands for when it has nothing else to show: index 1 looks up "First"
// and falls back to "First Image". The two arrays run in parallel with status_labels, so their
// order must match.
QString rectify_window::status_placeholder(int index) const
{
    static const char* const ids[4] = {"Coordinate", "First", "Second", "Frame"};
    static const char* const english[4] = {"Coordinate and Color", "First Image", "Second Image", "Frame Position"};
    // Guards both arrays, which hold indexes 0 to 3; others give an empty string.
    if (index < 0 || index > 3) return QString();
    return read_catalogue_label("Status", ids[index], english[index]);
}

// Can be run again at any time, since it only overwrites texts: the constructor calls it once and
// edit_options after a language change.
void rectify_window::apply_menu_texts()
{
    struct menu_text {
        const char* class_id;
        const char* label_id;
        QMenu* menu;
        QAction* action;
    };
    window_form& f = *ui;
    // Called for either language, so that a change back to English is passed on as well.
    dialogs::use_japanese_qt_texts(japanese());
    // Each row names a menu or an action and leaves the other pointer null. An action added to the
    // form needs a row here, or its text will not follow the language. menuRectifyAnalyze has a
    // label id of its own because "Header" in that class already names menuRectify.
    const menu_text rows[] = {
        {"MenuFile", "Header", f.menuFile, nullptr},
        {"MenuFile", "Image", nullptr, f.action_file_select_image_pair},
        {"MenuFile", "Swap", nullptr, f.action_file_swap_images},
        {"MenuFile", "Save", nullptr, f.action_file_save_image_pair},
        {"MenuFile", "Anaglyph", nullptr, f.action_file_save_anaglyph},
        {"MenuFile", "StereoPair", nullptr, f.action_file_save_stereo_pair},
        {"MenuFile", "Convert", nullptr, f.action_file_convert},
        {"MenuFile", "Option", nullptr, f.action_file_properties},
        {"MenuFile", "Exit", nullptr, f.action_file_exit},
        {"MenuView", "Header", f.menuView, nullptr},
        {"MenuView", "Original", nullptr, f.action_view_original_image},
        {"MenuView", "Rectified", nullptr, f.action_view_rectified_images},
        {"MenuView", "Preview", nullptr, f.action_view_stereo_preview},
        {"MenuZoom", "Header", f.menuZoom, nullptr},
        {"MenuZoom", "Recenter", nullptr, f.action_zoom_recneter},
        {"MenuZoom", "Real", nullptr, f.action_zoom_real_size},
        {"MenuZoom", "Zoom+", nullptr, f.action_zoom_zoom_up},
        {"MenuZoom", "Zoom-", nullptr, f.action_zoom_zoom_down},
        {"MenuZoom", "Up", nullptr, f.action_zoom_scroll_up},
        {"MenuZoom", "Down", nullptr, f.action_zoom_scroll_down},
        {"MenuZoom", "Left", nullptr, f.action_zoom_scroll_left},
        {"MenuZoom", "Right", nullptr, f.action_zoom_scroll_right},
        {"MenuRectify", "Header", f.menuRectify, nullptr},
        {"MenuRectify", "All", nullptr, f.action_rectify_all_rectification},
        {"MenuRectify", "Points", nullptr, f.action_rectify_show_control_points},
        {"MenuRectify", "Epipolar", nullptr, f.action_rectify_horizontal_check_line},
        {"MenuRectify", "menuRectifyAnalyze", f.menuRectifyAnalyze, nullptr},
        {"MenuRectify", "Control", nullptr, f.action_rectify_generate_control_points},
        {"MenuRectify", "Rectify", nullptr, f.action_rectify_stereo_rectification},
        {"MenuRectify", "HitMatch", nullptr, f.action_rectify_hit_and_match},
        {"MenuControl", "Header", f.menuControl, nullptr},
        {"MenuHelp", "Header", f.menuHelp, nullptr},
        {"MenuHelp", "About", nullptr, f.action_help_about},
        {"MenuHelp", "Help", nullptr, f.action_help_help},
    };
    // The three bars share one title.
    for (QToolBar* bar : {f.mainToolBar, f.viewToolBar, f.zoomFrameToolBar})
        bar->setWindowTitle(lookup_label("Status", "ToolBar"));
    for (const auto& row : rows) {
        const QString text = lookup_label(row.class_id, row.label_id);
        if (row.menu) row.menu->setTitle(text);
        if (row.action) {
            row.action->setText(text);
            // Set along with the text, so that the tooltip changes language too.
            row.action->setToolTip(text);
        }
    }
}

// Also run by show_figures whenever the summary changes, not just for a new language, so it must
// stay safe to repeat. Title and widths are worked out afresh each time rather than added to.
void rectify_window::apply_dock_titles_and_fonts()
{
    const bool japanese = properties->item(setting::language).as_int() == setting::language_japanese;
    if (index_dock) index_dock->setWindowTitle(lookup_label("View", "Index"));
    // The figures of the last rectification stand beside the title, where they are in view.
    if (points_dock) {
        // With an empty summary the title is the bare name, with no " - " left hanging.
        points_dock->setWindowTitle(lookup_label("View", "Points") +
                                    (result_summary.isEmpty() ? QString() : " - " + result_summary));
        // The Control menu names the dock, without the figures (the dock follows its title
        // otherwise).
        points_dock->toggleViewAction()->setText(lookup_label("View", "Points"));
    }
    // The dock titles above can be set before the status fields exist; the rest needs them. The
    // four are made together, so testing the first is enough.
    if (!status_labels[0]) return;
    // Fonts go first, because the widths below are measured with the font each label then has.
    status_labels[0]->setFont(japanese ? font_jp_bold : font_en_bold);
    for (int i = 1; i < 4; ++i) status_labels[i]->setFont(japanese ? font_jp_normal : font_en_normal);
    // The pointer read-out keeps room for its longest text, so that it is never cut.
    const QString widest = "Coo(99999.99,99999.99): Color[65535,65535,65535]/[65535,65535,65535]";
    // The constructor gives these labels an Ignored width policy, so their size hint reserves
    // nothing and this minimum alone holds the room. The frame is counted on both sides, with 8
    // pixels to spare.
    status_labels[0]->setMinimumWidth(QFontMetrics(status_labels[0]->font()).horizontalAdvance(widest) +
                                      2 * status_labels[0]->frameWidth() + 8);
    // The message keeps room for the one a rectification leaves with a large pair's figures,
    // so that what a run ended with is read whole; longer ones end in an ellipsis.
    if (message_room) {
        // A sample with four-digit numbers is measured in the current language, as the wording and
        // so its width differ between languages.
        const QString typical = lookup_label("Status", "Rectified").arg(1999).arg(2016).arg("0.99");
        message_room->setMinimumWidth(QFontMetrics(message_room->font()).horizontalAdvance(typical) +
                                      2 * message_room->frameWidth() + 8);
    }
    // The pair's position ("Pair 1/1") is short; its label keeps room for its placeholder.
    status_labels[3]->setMinimumWidth(QFontMetrics(status_labels[3]->font()).horizontalAdvance(status_placeholder(3)) +
                                      2 * status_labels[3]->frameWidth() + 8);
}
