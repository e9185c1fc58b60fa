/*
 * Puts up the system's file, folder and open-with-default services behind functions that take and
 * return narrow strings. Each one widens its arguments into locals that outlive the blocking call,
 * since the structures hold only pointers to them. In the dialogs, text that fails to convert
 * becomes empty, whereas shellOpen gives up. A ModalScope spans each dialog call.
 */
#include "app/toolkit/dialogs.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>

#include "app/toolkit/controls.h"
#include "frame/startup_log.h"
#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace app {

namespace {

constexpr size_t kPathUnits = 4096;
constexpr size_t kFolderUnits = 1024;

// Selects the folder that lpData points to (a wide path) once the chooser is up.
int CALLBACK selectStartFolder(HWND dialog, UINT message, LPARAM, LPARAM data) {
  // TRUE tells the chooser that data is a path string, not an item id list.
  if (message == BFFM_INITIALIZED && data != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

std::string fileDialog(HWND owner, std::string_view title, const std::vector<FileFilter>& filters,
                       std::string_view initialFile, std::string_view defaultExt, bool save) {
  std::wstring filter;
  for (const FileFilter& f : filters) {
    filter += u16(f.description).value_or(std::wstring()) + L'\0';
    filter += u16(f.pattern).value_or(std::wstring()) + L'\0';
  }
  // Each string ends in its own null and one more ends the list: "JSON (*.json)\0*.json\0\0".
  filter += L'\0';
  std::vector<wchar_t> path(kPathUnits, L'\0');
  const std::wstring initial = u16(initialFile).value_or(std::wstring());
  // copy writes no terminator, so at most 4095 units go in and the last zero stays; a longer name
  // is cut.
  initial.copy(path.data(), std::min(initial.size(), kPathUnits - 1));
  const std::wstring caption = u16(title).value_or(std::wstring());
  const std::wstring ext = u16(defaultExt).value_or(std::wstring());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrTitle = caption.c_str();
  if (!ext.empty()) ofn.lpstrDefExt = ext.c_str();
  ofn.Flags = save ? OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                   : OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  const frame::ModalScope modal;
  // FALSE covers failure as well as cancel, and both give an empty string.
  const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  return ok ? platform::narrow(path.data()) : std::string();
}

std::string chooseFolder(HWND owner, std::string_view title, std::string_view startIn) {
  const std::wstring caption = u16(title).value_or(std::wstring());
  const std::wstring start = u16(startIn).value_or(std::wstring());
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  if (!start.empty()) {
    info.lpfn = selectStartFolder;
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  }
  platform::CoTaskMemory<PIDLIST_ABSOLUTE> item;
  {
    const frame::ModalScope modal;
    item.reset(SHBrowseForFolderW(&info));
  }
  if (!item) return {};
  // SHGetPathFromIDListW is told no size and expects room for at least MAX_PATH (260) units.
  std::array<wchar_t, kFolderUnits> path{};
  const bool ok = SHGetPathFromIDListW(item.get(), path.data());
  return ok ? platform::narrow(path.data()) : std::string();
}

bool shellOpen(std::string_view path) {
  const auto wide = u16(path);
  if (!wide) return false;
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number, not a real handle: 32 and below are error codes.
  return result > 32;
}

}  // namespace app
