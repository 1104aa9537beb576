/*
 * Builds and runs the certificate open-file dialog. NewCertFilter adds one case-folded pattern per
 * certificate suffix. PickCertificateFile creates a native chooser for a single local file, adds
 * that filter and a catch-all "*" filter, preselects the certificate one, runs it modally and
 * returns the chosen path or empty text.
 */
#include "ui/gtk_file_dialog.h"

#include <gtk/gtk.h>

#include "ui/cert_filter.h"

namespace tarvolin::ui {

GtkFileFilter* NewCertFilter() {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, std::string(kCertFilterLabel).c_str());
  for (std::string_view suffix : kCertSuffixes) {
    gtk_file_filter_add_pattern(filter, CaseFoldPattern(suffix).c_str());
  }
  return filter;
}

std::string PickCertificateFile(GtkWindow* owner, std::string_view title) {
  std::string titleText(title);
  // Both checks gate only the title; a rejected title passes null, so the dialog still opens.
  const bool usable =
      titleText.find('\0') == std::string::npos &&
      g_utf8_validate(titleText.data(), static_cast<gssize>(titleText.size()), nullptr);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      usable ? titleText.c_str() : nullptr, owner, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  gtk_file_chooser_set_select_multiple(files, FALSE);

  GtkFileFilter* certs = NewCertFilter();
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, std::string(kAllFilesLabel).c_str());
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(files, certs);  // takes the floating reference
  gtk_file_chooser_add_filter(files, all);
  gtk_file_chooser_set_filter(files, certs);

  std::string path;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // May return null even after Accept, leaving the path empty; a returned name is a fresh copy,
    // freed once copied.
    if (char* name = gtk_file_chooser_get_filename(files)) {
      path = name;
      g_free(name);
    }
  }
  // Dropping the only reference destroys the dialog and its filters.
  g_object_unref(chooser);
  return path;
}

}  // namespace tarvolin::ui
