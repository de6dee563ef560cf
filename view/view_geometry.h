#pragma once
// Geometry of the image panes: which part of the image a pane shows, at what scale, and
// the mapping between image positions and the pane's projection coordinates.
//
// Image positions are (x = column, y = row) with y growing downwards, in texels: sample
// (i, j) covers [i, i + 1] x [j, j + 1]. Projection coordinates equal viewport pixels with
// the origin at the bottom-left (y upwards), which is also how positions from the pointer
// arrive (pane height - toolkit y). The scale s is screen points per image sample.
#include <QSize>

class pane_view {
public:
    // Record read by the drawing.
    int viewportWidth = 0, viewportHeight = 0;
    double orthoLeft = 0, orthoRight = 1, orthoBottom = 0, orthoTop = 1;
    double quadX0 = 0, quadX1 = 0, quadY0 = 0, quadY1 = 0;
    double texS0 = 0, texS1 = 0, texT0 = 0, texT1 = 0;

    // View state.
    int imageWidth = 0, imageHeight = 0;
    double scale = 1.0;
    double centreX = 0, centreY = 0;

    bool initialised() const { return imageWidth > 0 && imageHeight > 0; }
    // Recomputes the record from the view state and viewport size.
    void updateRecord();

    // Viewport position (y upwards) to image position; true when it lies on the image.
    bool viewportToPixelCoo(double x, double y, double* px, double* py) const;
    // Centre of sample (x, y) to projection coordinates, rounded to whole points.
    void texToScreenCoo(int x, int y, int* sx, int* sy) const;
    // Texel position to projection coordinates.
    void texToScreenCoo(double x, double y, double* sx, double* sy) const;
    // Viewport row (y upwards, as pane height - toolkit y) to the projection's y of the
    // centre of that pixel row.
    void viewportToScreenY(int y, double* sy) const;
};

// The two side-by-side image panes: they share one zoom and one scroll position.
class image_view {
public:
    static constexpr double min_scale = 1.0 / 32.0;  // 32 samples per screen point
    static constexpr double max_scale = 64.0;        // 64 screen points per sample
    static constexpr int steps_per_octave = 12;      // zViewShift(-12) doubles the scale
    // A key press or a wheel notch zooms by a quarter octave (about 19 %).
    static constexpr int steps_per_press = 3;

    pane_view leftPane, rightPane;
    bool updating = false;
    int areaType = 0;
    // True while the view shows the whole image as flipRecenter left it: a resize then fits
    // the image again. Zooming or scrolling ends it; flipRecenter starts it.
    bool fitted = false;

    // Set-up after a pair is loaded.
    void setFlipRatio(int type, QSize paneSize);
    void initFlip(int width, int height);
    void setSingleViewports();
    void setSingleConversion();
    void switchAreaType(int type, QSize paneSize);
    // A new pane size; refits the image while the view is fitted, keeps the scale otherwise.
    void resizeWindow(QSize paneSize);
    void deInit();

    // Navigation. Negative steps zoom in; each step is a factor of 2^(1/12).
    void zViewShift(int steps);
    // One eighth of the visible extent per unit: x +1 shows more to the left, y +1 more below.
    void xyViewShift(int dx, int dy);
    // Drag by screen points: x positive moves the view right, y positive moves it up.
    void xyViewStep(int dx, int dy);
    void viewOneToOne();
    void flipRecenter();
    void jumpToPoint(int x, int y);

private:
    QSize pane;
    void sync();  // copies the left pane's view into the right one and refreshes both
    void clampCentre();
    // Moves the view by (dx, dy) image samples, as far as the image's edges allow.
    void scroll_by(double dx, double dy);
};

// The index pane: always the whole image, centred, aspect kept.
class overview_view : public pane_view {
public:
    void setFlipRatio(QSize paneSize);
    void initFlip(int width, int height, int viewWidth, int viewHeight);
    void setSingleViewports(QSize paneSize);
    void setSingleConversion();
    void resizeWindow(QSize paneSize);
    void deInit();

private:
    void fit();
};
