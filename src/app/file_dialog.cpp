#include "app/file_dialog.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace tintaver::app {
namespace {

constexpr const char* kRawExtensions[] = {"raw", "nef", "cr2", "dng", "arw", "orf", "rw2", "pef", "srw",
                                          "cr3", "raf", "3fr", "dcr", "mef", "mrw", "nrw", "rwl", "kdc",
                                          "x3f", "erf", "sr2", "gpr", "fff", "iiq", "rwz", "crw"};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// GTK is started once, on the first dialog, without touching the process's locale:
// the numbers of the settings and presets are read and written in the C locale.
bool gtk_ready() {
  static const bool ready = [] {
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

// Lets GTK finish what the closed dialog left (unmapping it) before the window draws again.
void settle_gtk() {
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

FileDialogRequest open_picture_request(const std::optional<std::filesystem::path>& folder,
                                       const std::optional<std::filesystem::path>& picture) {
  FileFilter raw{"RAW", {}};
  for (const char* ext : kRawExtensions) {
    raw.extensions.emplace_back(ext);
    raw.extensions.push_back(upper(ext));
  }
  FileFilter image{"Image", {"png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF"}};
  FileDialogRequest request;
  request.filters = {std::move(raw), std::move(image)};
  request.folder = folder;
  if (picture) request.name = picture->filename().string();
  return request;
}

FileDialogRequest preset_request(DialogMode mode, std::optional<std::string> name) {
  FileDialogRequest request;
  request.mode = mode;
  request.filters = {FileFilter{"Tintaver preset", {"json"}}};
  request.name = std::move(name);
  return request;
}

std::optional<std::filesystem::path> gtk_file_dialog(const FileDialogRequest& request) {
  if (!gtk_ready()) {
    std::fputs("The file dialog cannot open: GTK found no display to use\n", stderr);
    return std::nullopt;
  }
  const bool save = request.mode == DialogMode::Save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      save ? "Save" : "Open", nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, fmt::format("*.{}", ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  }
  if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
  if (request.name) {
    if (save) gtk_file_chooser_set_current_name(chooser, request.name->c_str());
    else if (request.folder) gtk_file_chooser_set_filename(chooser, (*request.folder / *request.name).c_str());
  }
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<char, decltype(&g_free)> name(gtk_file_chooser_get_filename(chooser), &g_free);
    if (name) chosen = std::filesystem::path(name.get());
  }
  gtk_widget_destroy(dialog);
  settle_gtk();
  return chosen;
}

}  // namespace tintaver::app
