// The provider editor window and its modal loop.
#include "app/pages/provider_editor.h"

#include <mutex>

#include "app/model/provider_form.h"
#include "app/model/provider_lists.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/control_theme.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/dialog_keys.h"
#include "app/toolkit/dialogs.h"
#include "app/toolkit/theme.h"
#include "frame/app_log.h"
#include "frame/startup_log.h"
#include "mx/error_codes.h"
#include "mx/rules/custom.h"
#include "platform/winhandles.h"

namespace app {

namespace {

// Set by the editor's window procedure, read by its loop.
std::mutex editorMutex;
// Both flags are reset at the start of each pass; editorSave has a meaning only once editorDone is
// true.
bool editorDone = false;
bool editorSave = false;

// Only records the decision. The window stays open, because editProvider must still read its
// controls and may send the user back to correct them.
void finish(bool save) {
  std::lock_guard lock(editorMutex);
  editorDone = true;
  editorSave = save;
}

LRESULT CALLBACK edWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  frame::beat();
  switch (message) {
    case WM_DESTROY: {
      std::lock_guard lock(editorMutex);
      if (!editorDone) {
        editorDone = true;
        editorSave = false;
      }
      break;
    }
    case WM_CLOSE:
      finish(false);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == ids::kEditorCancel) {
        finish(false);
        return 0;
      }
      if (LOWORD(wParam) == ids::kEditorSave) {
        finish(true);
        return 0;
      }
      break;
    // The class brush is made once, but a theme switch replaces the brushes: paint with the current one.
    case WM_ERASEBKGND:
      return handleEraseBkgnd(window, reinterpret_cast<HDC>(wParam));
    case DM_GETDEFID:  // Enter on a focused button presses it; in a box it saves nothing
      return defaultButtonReply(window);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (auto brush = handleCtlColor(message, reinterpret_cast<HDC>(wParam))) return reinterpret_cast<LRESULT>(*brush);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerEditorClass(HINSTANCE instance) {
  // A window class can be registered only once under its name in a module, so success is
  // remembered. After a failure the flag stays false and the next call tries again.
  static bool registered = false;
  if (registered) return true;
  const AppIcons icons = loadAppIcons(instance);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = edWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = icons.large;
  wc.hIconSm = icons.small;
  // Without a theme brush a system colour is used; Win32 expects such a colour index plus one in
  // this field.
  wc.hbrBackground = windowBrush() ? windowBrush() : reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kEditorClass;
  registered = RegisterClassExW(&wc) != 0;
  return registered;
}

// The controls whose contents are read back. They are child windows and go when the editor is
// destroyed, so the handles are useful only until then.
struct EditorControls {
  HWND name, category, color, enabled, domains, mx;
};

EditorControls createEditorControls(HWND ed, HINSTANCE instance, const ProviderForm& f) {
  const int g = scaled(16), F = scaled(510), labelW = scaled(120), labelH = scaled(20), fieldX = g + scaled(130);
  const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
  const DWORD lines = ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP;
  EditorControls c{};
  int y = scaled(14);
  createCtrl(L"STATIC", "Name", 0, g, y, labelW, labelH, ed, 0, instance);
  c.name = createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", f.name, edit, fieldX, y - scaled(2), F - scaled(130), scaled(24), ed,
                        ids::kEditorName, instance);
  y += scaled(32);
  createCtrl(L"STATIC", "Category", 0, g, y, labelW, labelH, ed, 0, instance);
  c.category = createCtrl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, fieldX, y - scaled(2),
                          scaled(240), scaled(240), ed, ids::kEditorCategory, instance);
  for (const auto& cat : mx::categories()) comboAdd(c.category, cat.label);
  SendMessageW(c.category, CB_SETCURSEL, static_cast<WPARAM>(f.categoryIndex), 0);
  y += scaled(32);
  createCtrl(L"STATIC", "Color", 0, g, y, labelW, labelH, ed, 0, instance);
  c.color = createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", f.color, edit, fieldX, y - scaled(2), scaled(120), scaled(24), ed,
                         ids::kEditorColor, instance);
  c.enabled = createCtrl(L"BUTTON", "Enabled", BS_AUTOCHECKBOX | WS_TABSTOP, g + scaled(270), y - scaled(2),
                         scaled(120), scaled(24), ed, ids::kEditorEnabled, instance);
  SendMessageW(c.enabled, BM_SETCHECK, f.enabled ? BST_CHECKED : BST_UNCHECKED, 0);
  y += scaled(34);
  createCtrl(L"STATIC", "Domain patterns (one per line; default exact; prefix ends-with:, contains: or regex:)", 0, g,
             y, F, labelH, ed, 0, instance);
  y += scaled(22);
  c.domains = createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", f.domains, lines, g, y, F, scaled(110), ed, ids::kEditorDomains,
                           instance);
  y += scaled(118);
  createCtrl(L"STATIC", "MX patterns (one per line; default ends-with; prefix exact:, contains: or regex:)", 0, g, y, F,
             labelH, ed, 0, instance);
  y += scaled(22);
  c.mx = createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", f.mx, lines, g, y, F, scaled(110), ed, ids::kEditorMX, instance);
  // A pasted list of thousands of domains is never cut at the edit control's default limit.
  raiseTextLimit(c.domains);
  raiseTextLimit(c.mx);
  y += scaled(124);
  createCtrl(L"BUTTON", "Save provider", BS_PUSHBUTTON | WS_TABSTOP, g + F - scaled(250), y, scaled(130), scaled(30),
             ed, ids::kEditorSave, instance);
  createCtrl(L"BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, g + F - scaled(110), y, scaled(110), scaled(30), ed,
             ids::kEditorCancel, instance);
  return c;
}

ProviderForm readEditor(const EditorControls& c) {
  ProviderForm f;
  f.name = getText(c.name);
  f.categoryIndex = static_cast<int>(SendMessageW(c.category, CB_GETCURSEL, 0, 0));
  f.color = getText(c.color);
  f.enabled = SendMessageW(c.enabled, BM_GETCHECK, 0, 0) == BST_CHECKED;
  f.domains = getText(c.domains);
  f.mx = getText(c.mx);
  return f;
}

enum class PassEnd { Done, Quit };

// Takes messages until the window procedure sets the done flag, or a quit message (posted again) arrives.
PassEnd editingPass(HWND ed) {
  {
    std::lock_guard lock(editorMutex);
    editorDone = false;
    editorSave = false;
  }
  for (;;) {
    {
      std::lock_guard lock(editorMutex);
      if (editorDone) return PassEnd::Done;
    }
    MSG msg{};
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    frame::beat();
    if (got == 0 || got == -1) {
      PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
      return PassEnd::Quit;
    }
    if (IsWindow(ed) && IsDialogMessageW(ed, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

void msgBoxOwner(HWND owner, std::string_view title, std::string_view text) {
  frame::ModalScope modal;
  const std::wstring t = u16(title).value_or(std::wstring()), m = u16(text).value_or(std::wstring());
  MessageBoxW(owner, m.c_str(), t.c_str(), MB_OK | MB_ICONWARNING);
}

EditedProvider editProvider(bool isNew, const mx::Provider& p, HWND returnFocus) {
  const EditedProvider unchanged{p, false};
  // The main window gives the focus back, when it is active again, to the control that had it last.
  if (returnFocus) SetFocus(returnFocus);
  HINSTANCE instance = appInstance();
  HWND main = mainWindow();
  RECT mainRect{};
  if (main) GetWindowRect(main, &mainRect);
  platform::UniqueWindow made;  // destroyed should building it fail half-way
  if (registerEditorClass(instance)) {
    made.reset(CreateWindowExW(WS_EX_DLGMODALFRAME, kEditorClass, isNew ? L"Add provider" : L"Edit provider",
                               WS_CAPTION | WS_SYSMENU, mainRect.left + scaled(120), mainRect.top + scaled(60),
                               scaled(560), scaled(560), main, nullptr, instance, nullptr));
  }
  if (!made) {
    showError(mx::kStartFailed);
    return unchanged;
  }
  themeTitleBar(made.get());
  const EditorControls controls = createEditorControls(made.get(), instance, ProviderFormFor(p));
  ShowWindow(made.get(), SW_SHOW);
  SetFocus(controls.name);
  const platform::DisabledOwner disabledMain(main);
  const frame::ModalScope modal;
  // From here the editor is held by a wrapper made after the two scopes, so every way out, a throw included,
  // destroys the editor, then lowers the modal depth, then enables the main window and brings it forward.
  const platform::UniqueWindow editor(made.release());

  for (;;) {
    const PassEnd end = editingPass(editor.get());
    bool save = false;
    {
      std::lock_guard lock(editorMutex);
      save = end == PassEnd::Done && editorSave;
    }
    if (!save) return unchanged;
    if (auto edited = ProviderFromForm(p, readEditor(controls))) return {std::move(*edited), true};
    msgBoxOwner(editor.get(), kAppTitle, kEditorInvalidText);
  }
}

void addCustomProvider(const mx::Provider& start, HWND returnFocus) {
  EditedProvider r = editProvider(true, start, returnFocus);
  if (!r.saved) return;
  settings().CustomProviders.push_back(r.provider);
  saveSettings();
  refreshProviderLists();
  frame::appLog("info", addedMessage(r.provider.Name));
}

void addCustomRuleFromClass(const mx::Class& c, HWND returnFocus) {
  addCustomProvider(mx::DraftFromRow(c), returnFocus);
}

}  // namespace app
