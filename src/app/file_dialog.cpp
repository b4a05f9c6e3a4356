#include "app/file_dialog.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "util/shared_library.hpp"

namespace tintaver::app {
namespace {

constexpr const char* kRawExtensions[] = {"raw", "nef", "cr2", "dng", "arw", "orf", "rw2", "pef", "srw",
                                          "cr3", "raf", "3fr", "dcr", "mef", "mrw", "nrw", "rwl", "kdc",
                                          "x3f", "erf", "sr2", "gpr", "fff", "iiq", "rwz", "crw"};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// GTK 3, opened on the first dialog: a command-line run shows none and does not load
// it (it brings half the program's libraries).
#define GTK_FUNCTIONS(X)                                                           \
  X(disable_setlocale, gtk_disable_setlocale)                                      \
  X(init_check, gtk_init_check)                                                    \
  X(events_pending, gtk_events_pending)                                            \
  X(main_iteration, gtk_main_iteration)                                            \
  X(chooser_dialog_new, gtk_file_chooser_dialog_new)                               \
  X(set_do_overwrite_confirmation, gtk_file_chooser_set_do_overwrite_confirmation) \
  X(filter_new, gtk_file_filter_new)                                               \
  X(filter_set_name, gtk_file_filter_set_name)                                     \
  X(filter_add_pattern, gtk_file_filter_add_pattern)                               \
  X(add_filter, gtk_file_chooser_add_filter)                                       \
  X(set_current_folder, gtk_file_chooser_set_current_folder)                       \
  X(set_current_name, gtk_file_chooser_set_current_name)                           \
  X(set_filename, gtk_file_chooser_set_filename)                                   \
  X(get_filename, gtk_file_chooser_get_filename)                                   \
  X(dialog_run, gtk_dialog_run)                                                    \
  X(widget_destroy, gtk_widget_destroy)
TINTAVER_FUNCTION_TABLE(Gtk, GTK_FUNCTIONS);

// GTK is opened and started once, on the first dialog, without touching the process's
// locale: the numbers of the settings and presets are read and written in the C locale.
// Null, with the reason on the standard error, when it cannot be had.
const Gtk* gtk_ready() {
  static const std::optional<Gtk> ready = []() -> std::optional<Gtk> {
    auto g = open_function_table<Gtk>("libgtk-3.so.0");
    if (!g) {
      std::fprintf(stderr, "The file dialog cannot open: %s\n", g.message().c_str());
      return std::nullopt;
    }
    g->disable_setlocale();
    if (g->init_check(nullptr, nullptr) != TRUE) {
      std::fputs("The file dialog cannot open: GTK found no display to use\n", stderr);
      return std::nullopt;
    }
    return *g;
  }();
  return ready ? &*ready : nullptr;
}

// Lets GTK finish what the closed dialog left (unmapping it) before the window draws again.
void settle_gtk(const Gtk& g) {
  while (g.events_pending()) g.main_iteration();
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
  const Gtk* g = gtk_ready();
  if (g == nullptr) return std::nullopt;
  const bool save = request.mode == DialogMode::Save;
  GtkWidget* dialog = g->chooser_dialog_new(
      save ? "Save" : "Open", nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  // The dialog is a file chooser dialog: GObject's checked casts would call into GTK for
  // its type, which the plain casts of C need not.
  auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
  if (save) g->set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = g->filter_new();
    g->filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions)
      g->filter_add_pattern(filter, fmt::format("*.{}", ext).c_str());
    g->add_filter(chooser, filter);  // the chooser takes the filter
  }
  if (request.folder) g->set_current_folder(chooser, request.folder->c_str());
  if (request.name) {
    if (save)
      g->set_current_name(chooser, request.name->c_str());
    else if (request.folder)
      g->set_filename(chooser, (*request.folder / *request.name).c_str());
  }
  std::optional<std::filesystem::path> chosen;
  if (g->dialog_run(reinterpret_cast<GtkDialog*>(dialog)) == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<char, decltype(&g_free)> name(g->get_filename(chooser), &g_free);
    if (name) chosen = std::filesystem::path(name.get());
  }
  g->widget_destroy(dialog);
  settle_gtk(*g);
  return chosen;
}

}  // namespace tintaver::app
