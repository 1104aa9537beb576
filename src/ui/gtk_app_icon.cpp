/*
 * Draws the window icon with cairo at seven sizes. The set goes to GTK for this window and as the
 * default for windows made later.
 */
#include "ui/gtk_app_icon.h"

#include <gtk/gtk.h>

#include <array>

namespace tarvolin::ui {
namespace {

constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

void SetColour(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// The console's mark: a dark tile in the navigation colour with a load
// balancer above three proxy nodes in the theme's green.
GdkPixbuf* DrawIcon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // All drawing uses a 64-unit square scaled to the target size, so at 16 pixels one unit is a
  // quarter pixel.
  cairo_scale(cr, size / 64.0, size / 64.0);

  const double r = 12;
  cairo_new_sub_path(cr);
  // Four quarter arcs of radius 12, drawn clockwise from the top-right corner, trace the rounded
  // tile.
  cairo_arc(cr, 64 - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, 64 - r, 64 - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, 64 - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  SetColour(cr, 0x2f4050);
  cairo_fill(cr);

  SetColour(cr, 0xa7b1c2);
  cairo_set_line_width(cr, 3);
  for (double x : {16.0, 32.0, 48.0}) {
    cairo_move_to(cr, 32, 20);
    cairo_line_to(cr, x, 44);
  }
  // One stroke draws all three lines. It comes before the discs, so the discs cover the line ends
  // at (32, 20) and y = 44.
  cairo_stroke(cr);

  SetColour(cr, 0x1ab394);
  cairo_arc(cr, 32, 18, 8, 0, 2 * G_PI);
  cairo_fill(cr);
  for (double x : {16.0, 32.0, 48.0}) {
    cairo_arc(cr, x, 46, 6, 0, 2 * G_PI);
    cairo_fill(cr);
  }

  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace

void SetAppIcon(GtkWindow* window) {
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    if (GdkPixbuf* icon = DrawIcon(size)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(window, icons);
  gtk_window_set_default_icon_list(icons);
  // Once GTK has been given the list, the list and this function's pixbuf references are released.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace tarvolin::ui
