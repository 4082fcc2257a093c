/*
 * Turns a dialog request into a native GTK chooser and reports the outcome through a callback,
 * since the user answers long after the call has returned. show_file_dialog sets up the chooser,
 * stores it with the callback in a heap record and shows it. on_response later takes over that
 * record, gathers the paths, releases the chooser and calls back. No paths and an empty error text
 * mean that nothing was chosen; a non-empty error text means that the dialog could not be made.
 */
#include "platform/file_dialog.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

namespace vemo {
namespace {

// Created when the dialog is shown and freed by on_response.
struct Pending {
  GtkFileChooserNative* dialog = nullptr;
  DialogDone done;
};

// "*.vemo" matching any letter case, since GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  // "vemo" becomes "*.[vV][eE][mM][oO]" and "7z" becomes "*.7[zZ]".
  std::string p = "*.";
  // The unsigned type matters: passing a negative char to std::isalpha is undefined.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a wildcard character stand for itself, so "a*" becomes "*.[aA][*]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

bool is_dir(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> picked;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      picked.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    if (!picked.empty()) paths = std::move(picked);
  }
  // Drops the reference that gtk_file_chooser_native_new returned, so pending->dialog must not be
  // used from here on.
  g_object_unref(dialog);
  pending->done(std::move(paths), {});
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const DialogRequest& r, const std::string& documents, DialogDone done) {
  // When both flags are set, save wins over directory.
  const GtkFileChooserAction action = r.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = r.title.empty() ? "Vemo" : r.title;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  if (!dialog) {
    done(std::nullopt, "the file dialog could not be shown");
    return;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple && !r.save);
  if (r.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  if (!r.directory) {
    for (const DialogFilter& f : r.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
      // A filter without extensions accepts every file; with no pattern at all it would match
      // none.
      if (f.extensions.empty()) gtk_file_filter_add_pattern(filter, "*");
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }

  const std::string wanted = r.default_path.value_or("");
  if (r.save) {
    // "/home/u/a.vemo" splits into folder "/home/u" and name "a.vemo", "/a.vemo" into "/" and
    // "a.vemo", while a bare "a.vemo" keeps the documents folder.
    std::string folder = documents, name = wanted;
    const size_t slash = wanted.rfind('/');
    if (slash != std::string::npos) {
      folder = slash == 0 ? "/" : wanted.substr(0, slash);
      name = wanted.substr(slash + 1);
      // An existing folder such as "/home/u/docs" was split as if "docs" were a file name, so the
      // split is undone and no name is suggested.
      if (is_dir(wanted)) {
        folder = wanted;
        name.clear();
      }
    }
    if (is_dir(folder)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  } else if (!wanted.empty()) {
    if (is_dir(wanted)) {
      gtk_file_chooser_set_current_folder(chooser, wanted.c_str());
    } else if (g_file_test(wanted.c_str(), G_FILE_TEST_EXISTS)) {
      gtk_file_chooser_select_filename(chooser, wanted.c_str());
    } else {
      // For a path that does not exist, the dialog opens in its parent folder if that is there.
      gchar* folder = g_path_get_dirname(wanted.c_str());
      if (is_dir(folder)) gtk_file_chooser_set_current_folder(chooser, folder);
      g_free(folder);
    }
  }

  auto* pending = new Pending{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vemo
