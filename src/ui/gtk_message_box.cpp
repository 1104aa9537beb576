#include <gtk/gtk.h>

#include <iostream>
#include <string>

#include "ui/message_box.h"

namespace tarvolin::ui {

void ShowErrorBox(std::string_view title, std::string_view text) {
  // Standard error always carries it, so a run under a script keeps it.
  std::cerr << title << ": " << text << "\n";
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string message(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  const std::string caption(title);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace tarvolin::ui
