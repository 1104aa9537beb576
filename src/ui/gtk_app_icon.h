// The application icon of the desktop window, drawn at run time in every
// size a desktop asks for (16 to 256 pixels square), so the program carries
// no image files. Used by the window host only.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace tarvolin::ui {

// Sets the icon on `window` and as the default of the program's other
// windows (the file chooser).
void SetAppIcon(GtkWindow* window);

}  // namespace tarvolin::ui
