/*
 * Paints the mark with cairo onto an in-memory surface and converts the result to a pixbuf. Each
 * shape is a path laid by one helper and consumed by the other, so the two are called in pairs,
 * and later shapes cover earlier ones.
 */
#include "shell/icon.h"

#include <gdk/gdk.h>

#include <cmath>

namespace shell {

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Splits 0xRRGGBB into channels: 0x8cb4f5 gives 140, 180 and 245, each divided by 255. Filling
// also clears the path, so the next shape starts empty.
void fill(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    cairo_fill(cr);
}

}  // namespace

GdkPixbuf* product_mark_icon() {
    constexpr int kSize = 32;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    // Drawn in the mark's own 256-unit grid: three bars with their shadows on a dark square.
    cairo_scale(cr, kSize / 256.0, kSize / 256.0);
    rounded_rect(cr, 0, 0, 256, 256, 56);
    fill(cr, 0x161614);
    struct Bar {
        double y, w;
        unsigned color;
    } bars[] = {{58, 140, 0xefe8d8}, {110, 140, 0x8cb4f5}, {162, 100, 0xefe8d8}};
    for (const auto& b : bars) {
        // The shadow lies 8 units right and down, one pixel at this scale, and is painted before
        // its bar.
        rounded_rect(cr, 62, b.y + 8, b.w, 30, 9);
        fill(cr, 0x050504);
        rounded_rect(cr, 54, b.y, b.w, 30, 9);
        fill(cr, b.color);
    }
    cairo_destroy(cr);
    GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
    cairo_surface_destroy(surface);
    return icon;
}

}  // namespace shell
