#pragma once
// The shell's standard dialogs and services: open and save dialogs, the folder chooser, and opening a path
// with its default program. Each dialog raises the modal depth while it is open.
// User-interface thread only; the folder chooser needs COM on it.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// With the dialogs come the other shell services the pages use: the clipboard and the icons.
#include "app/toolkit/clipboard.h"
#include "app/toolkit/icons.h"

namespace app {

struct FileFilter {
  std::string description;  // "JSON (*.json)"
  std::string pattern;      // "*.json"
};

// The chosen path, or empty when the user cancels. An open dialog requires the file and its folder to
// exist; a save dialog asks before replacing a file. initialFile and defaultExt may be empty.
std::string fileDialog(HWND owner, std::string_view title, const std::vector<FileFilter>& filters,
                       std::string_view initialFile, std::string_view defaultExt, bool save);

// The chosen file-system folder, or empty on cancel or when the item has no file-system path. The chooser
// opens with startIn selected when it is given and exists.
std::string chooseFolder(HWND owner, std::string_view title, std::string_view startIn = {});

// Opens the path with its default program (a folder in the file manager); true when the shell accepted it.
bool shellOpen(std::string_view path);

}  // namespace app
