#include "view/view_geometry.h"

#include <algorithm>
#include <cmath>

void pane_view::updateRecord()
{
    orthoLeft = 0;
    orthoRight = std::max(viewportWidth, 1);
    orthoBottom = 0;
    orthoTop = std::max(viewportHeight, 1);
    if (!initialised()) {
        quadX0 = quadX1 = quadY0 = quadY1 = 0;
        texS0 = texS1 = texT0 = texT1 = 0;
        return;
    }
    // Visible part of the image: the viewport mapped back, clipped to the image.
    const double halfW = viewportWidth / 2.0 / scale, halfH = viewportHeight / 2.0 / scale;
    texS0 = std::clamp(centreX - halfW, 0.0, double(imageWidth));
    texS1 = std::clamp(centreX + halfW, 0.0, double(imageWidth));
    texT1 = std::clamp(centreY - halfH, 0.0, double(imageHeight));  // top row
    texT0 = std::clamp(centreY + halfH, 0.0, double(imageHeight));  // bottom row
    texToScreenCoo(texS0, texT0, &quadX0, &quadY0);
    texToScreenCoo(texS1, texT1, &quadX1, &quadY1);
}

bool pane_view::viewportToPixelCoo(double x, double y, double* px, double* py) const
{
    *px = centreX + (x - viewportWidth / 2.0) / scale;
    *py = centreY - (y - viewportHeight / 2.0) / scale;
    return *px >= 0 && *py >= 0 && *px < imageWidth && *py < imageHeight;
}

void pane_view::texToScreenCoo(double x, double y, double* sx, double* sy) const
{
    *sx = viewportWidth / 2.0 + (x - centreX) * scale;
    *sy = viewportHeight / 2.0 - (y - centreY) * scale;
}

void pane_view::texToScreenCoo(int x, int y, int* sx, int* sy) const
{
    double fx, fy;
    texToScreenCoo(x + 0.5, y + 0.5, &fx, &fy);
    *sx = int(std::lround(fx));
    *sy = int(std::lround(fy));
}

void pane_view::viewportToScreenY(int y, double* sy) const
{
    // A pointer row y covers [y - 1, y] in the projection; its centre is where a line
    // through that row must lie to land on exactly one row of pixels.
    *sy = y - 0.5;
}

namespace {
double fit_scale(int imageW, int imageH, int viewW, int viewH)
{
    if (imageW <= 0 || imageH <= 0 || viewW <= 0 || viewH <= 0) return 1.0;
    return std::min(double(viewW) / imageW, double(viewH) / imageH);
}
}  // namespace

void image_view::setFlipRatio(int type, QSize paneSize)
{
    areaType = type;
    pane = paneSize;
}

void image_view::initFlip(int width, int height)
{
    leftPane.imageWidth = std::max(width, 0);
    leftPane.imageHeight = std::max(height, 0);
    flipRecenter();
}

void image_view::setSingleViewports()
{
    leftPane.viewportWidth = pane.width();
    leftPane.viewportHeight = pane.height();
    sync();
}

void image_view::setSingleConversion()
{
    sync();
}

void image_view::switchAreaType(int type, QSize paneSize)
{
    areaType = type;
    resizeWindow(paneSize);
}

void image_view::resizeWindow(QSize paneSize)
{
    pane = paneSize;
    if (fitted)
        flipRecenter();
    else
        setSingleViewports();
}

void image_view::deInit()
{
    leftPane = pane_view();
    rightPane = pane_view();
    pane = QSize();
    fitted = false;
}

void image_view::zViewShift(int steps)
{
    fitted = false;
    leftPane.scale = std::clamp(leftPane.scale * std::pow(2.0, -double(steps) / steps_per_octave), min_scale,
                                max_scale);
    sync();
}

void image_view::xyViewShift(int dx, int dy)
{
    scroll_by(-dx * leftPane.viewportWidth / 8.0 / leftPane.scale, dy * leftPane.viewportHeight / 8.0 / leftPane.scale);
}

void image_view::xyViewStep(int dx, int dy)
{
    scroll_by(dx / leftPane.scale, -dy / leftPane.scale);
}

void image_view::scroll_by(double dx, double dy)
{
    fitted = false;
    // Scrolling stops where an edge of the image meets the pane's (an image smaller than the
    // pane does not scroll); a view already beyond, as after a jump to a point near the edge,
    // is not pulled back, only kept from going further out.
    const auto axis = [](double centre, double delta, int image, int viewport, double scale) {
        const double half = viewport / 2.0 / scale;
        double low = image / 2.0, high = image / 2.0;
        if (2.0 * half < image) {
            low = half;
            high = image - half;
        }
        return std::clamp(centre + delta, std::min(low, centre), std::max(high, centre));
    };
    leftPane.centreX = axis(leftPane.centreX, dx, leftPane.imageWidth, leftPane.viewportWidth, leftPane.scale);
    leftPane.centreY = axis(leftPane.centreY, dy, leftPane.imageHeight, leftPane.viewportHeight, leftPane.scale);
    sync();
}

void image_view::viewOneToOne()
{
    fitted = false;
    leftPane.scale = 1.0;
    sync();
}

void image_view::flipRecenter()
{
    fitted = true;
    leftPane.viewportWidth = pane.width();
    leftPane.viewportHeight = pane.height();
    leftPane.scale = std::clamp(fit_scale(leftPane.imageWidth, leftPane.imageHeight, pane.width(), pane.height()),
                                min_scale, max_scale);
    leftPane.centreX = leftPane.imageWidth / 2.0;
    leftPane.centreY = leftPane.imageHeight / 2.0;
    sync();
}

void image_view::jumpToPoint(int x, int y)
{
    fitted = false;
    leftPane.centreX = x + 0.5;
    leftPane.centreY = y + 0.5;
    sync();
}

void image_view::clampCentre()
{
    // Keep the view centre on the image so that the image can never be scrolled out of sight.
    leftPane.centreX = std::clamp(leftPane.centreX, 0.0, double(leftPane.imageWidth));
    leftPane.centreY = std::clamp(leftPane.centreY, 0.0, double(leftPane.imageHeight));
}

void image_view::sync()
{
    clampCentre();
    leftPane.updateRecord();
    rightPane = leftPane;
}

void overview_view::setFlipRatio(QSize paneSize)
{
    viewportWidth = paneSize.width();
    viewportHeight = paneSize.height();
}

void overview_view::initFlip(int width, int height, int viewWidth, int viewHeight)
{
    // The index pane always shows the whole image; the view size is that same image.
    imageWidth = std::max(width, 0);
    imageHeight = std::max(height, 0);
    (void)viewWidth;
    (void)viewHeight;
    fit();
}

void overview_view::setSingleViewports(QSize paneSize)
{
    setFlipRatio(paneSize);
    fit();
}

void overview_view::setSingleConversion()
{
    fit();
}

void overview_view::resizeWindow(QSize paneSize)
{
    setSingleViewports(paneSize);
}

void overview_view::deInit()
{
    static_cast<pane_view&>(*this) = pane_view();
}

void overview_view::fit()
{
    scale = fit_scale(imageWidth, imageHeight, viewportWidth, viewportHeight);
    centreX = imageWidth / 2.0;
    centreY = imageHeight / 2.0;
    updateRecord();
}
