#pragma once
// What the window's controllers need of the window: its words and messages, its widgets and
// their redrawing. The controllers hold the pair's state and run its steps through the
// pipeline; the window lays out the widgets and shows what they tell it.
#include <QString>

class QWidget;
class rectify_pane;
struct failure;
struct reason;

class window_host {
public:
    virtual ~window_host() = default;

    // The parent of the messages and dialogs the controllers open.
    virtual QWidget* dialog_parent() = 0;
    virtual QString application_name() const = 0;
    virtual QString lookup_label(const QString& class_id, const QString& label_id) const = 0;
    // The words of a reason the libraries give, in the language set.
    virtual QString user_text(const reason& why) const = 0;
    // The words of a failure in the language set, paragraphs apart.
    virtual QString failure_words(const failure& f) const = 0;
    // A ";;"-separated file filter with its descriptions in the language set.
    virtual QString filter_text(const QString& filters) const = 0;
    virtual bool japanese() const = 0;

    // A warning the user answers.
    virtual void warn(const QString& text) = 0;
    // A message in the status bar for a few seconds.
    virtual void tell(const QString& text, int milliseconds = 15000) = 0;

    // The image panes and the overview (a pane_kind).
    virtual rectify_pane* pane(short kind) const = 0;
    virtual void redraw_panes() = 0;
    virtual void refresh_table() = 0;
    // One row of the table again (a point just searched).
    virtual void refresh_table_row(int index) = 0;
    virtual void update_action_state() = 0;
    virtual void set_pointer_mode(short mode) = 0;
    // Busy cursors over the window and its panes while a pair loads (the events so far are
    // handled, so that the cursor shows).
    virtual void show_loading(bool loading) = 0;
    // The panes side by side, as a new pair is shown.
    virtual void arrange_panes() = 0;
    // A new pair has been read in place of the one shown: what belonged to that one (the
    // rectified images, the figures, the table's rows) goes.
    virtual void pair_replaced() = 0;
    // The pair shown changed: the status bar's names and the actions follow.
    virtual void pair_changed() = 0;
    // The figures of the last rectification: beside the table's title (details in its
    // tooltip) and in the quality label; empty texts take them away.
    virtual void show_figures(const QString& summary, const QString& details, const QString& quality) = 0;
};
