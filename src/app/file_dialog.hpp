// The native file dialogs: what a dialog is asked (open or save, its filters, the
// folder it starts in and the name it offers) and GTK 3's file chooser that answers
// it. The App holds the dialog as a function, so tests put one of their own in its place.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tintaver::app {

// A dialog filter: its name and the extensions it shows (without the dot).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

enum class DialogMode { Open, Save };

struct FileDialogRequest {
  DialogMode mode = DialogMode::Open;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;  // where the dialog starts
  std::optional<std::string> name;              // the file name it offers
  bool operator==(const FileDialogRequest&) const = default;
};

// Shows a dialog modally; the chosen path, or none when it was cancelled.
using FileDialog = std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)>;

// The open dialog of a picture: "RAW" (26 camera-raw extensions, each in lower and in
// upper case) then "Image", starting in `folder` and offering the open picture's name.
FileDialogRequest open_picture_request(const std::optional<std::filesystem::path>& folder,
                                       const std::optional<std::filesystem::path>& picture);
// The preset dialogs: one filter, "Tintaver preset", for "json"; a save offers `name`.
FileDialogRequest preset_request(DialogMode mode, std::optional<std::string> name = std::nullopt);

// GTK 3's file chooser. GTK starts on the first call; when it finds no display it can
// use, the dialog says so on standard error and answers none, as if cancelled.
std::optional<std::filesystem::path> gtk_file_dialog(const FileDialogRequest& request);

}  // namespace tintaver::app
