#pragma once
// What the control-point table needs of the window that owns it.
#include <QString>

class control_points;

class table_owner {
public:
    virtual ~table_owner() = default;
    virtual QString lookup_label(const QString& class_id, const QString& label_id) const = 0;
    virtual control_points* point_set() const = 0;
    virtual void update_action_state() = 0;
    virtual void redraw_panes() = 0;
    virtual bool recompute_rectification(bool iterate) = 0;
    virtual void jump_to_control_point(int index) = 0;
    // True while control points are being matched: the table's clicks then change nothing
    // (the owner tells the user why).
    virtual bool edits_refused() = 0;
};
