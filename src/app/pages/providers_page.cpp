// The Providers page: the one-domain test, the custom providers with their buttons, import and export,
// and the built-in providers that can be switched off and on.
#include <cstddef>
#include <memory>
#include <optional>

#include "app/model/domain_lookup.h"
#include "app/model/provider_files.h"
#include "app/model/provider_form.h"
#include "app/model/provider_lists.h"
#include "app/model/sort_view.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/pages/provider_editor.h"
#include "app/shell/app_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/dialog_keys.h"
#include "app/toolkit/dialogs.h"
#include "app/toolkit/vlist.h"
#include "apperr/apperr.h"
#include "frame/app_log.h"
#include "frame/tasks.h"
#include "mx/config/store.h"
#include "mx/rules/custom.h"
#include "mx/text/jsstr.h"

namespace app {

namespace {

constexpr Page kPage = Page::Providers;
struct ProvidersPage {
  HWND testLabel = nullptr, input = nullptr, lookUp = nullptr, output = nullptr, customLabel = nullptr;
  HWND buttons[7] = {};
  HWND builtinLabel = nullptr, builtinToggle = nullptr;
  vlist* custom = nullptr;
  vlist* builtin = nullptr;
  bool testRunning = false;
  bool transferRunning = false;  // an import or export task runs
};
ProvidersPage page;

// Unscaled widths, in the same order as the button texts in createProvidersPage; layoutProviders
// scales them.
constexpr int kButtonWidths[7] = {110, 70, 70, 120, 100, 120, 100};

HWND add(HWND h) {
  pageControls(kPage).push_back(h);
  return h;
}

// A reference into the live settings: a change through it takes effect in memory at once but is
// stored only by saveSettings.
std::vector<mx::Provider>& customProviders() {
  return settings().CustomProviders;
}

void showBox(std::string_view text) {
  msgBoxFlags(kAppTitle, text, MB_OK);
}

// The position of the selected custom provider, or none.
std::optional<size_t> selectedCustom() {
  // The list's row count is set separately by refreshProviderLists and may lag behind the vector,
  // so the row is checked against the vector as well as for "nothing selected", which is negative.
  const int row = page.custom->selected();
  if (row < 0 || static_cast<size_t>(row) >= customProviders().size()) return std::nullopt;
  return static_cast<size_t>(row);
}

void editSelected() {
  const auto row = selectedCustom();
  if (!row) {
    showBox(kSelectCustomFirst);
    return;
  }
  EditedProvider r = editProvider(false, customProviders()[*row], page.custom->h);
  // The editor runs a message loop of its own; the row is looked up again before it is replaced.
  if (!r.saved || *row >= customProviders().size()) return;
  customProviders()[*row] = std::move(r.provider);
  saveSettings();
  refreshProviderLists();
}

void deleteSelected() {
  const auto row = selectedCustom();
  if (!row) {
    showBox(kSelectCustomFirst);
    return;
  }
  const std::string question = deleteQuestion(customProviders()[*row].Name);
  // Any answer but Yes keeps the provider. The box handles messages while it is open, so the size
  // is tested again before the erase.
  if (msgBoxFlags(kAppTitle, question, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  if (*row >= customProviders().size()) return;
  customProviders().erase(customProviders().begin() + static_cast<std::ptrdiff_t>(*row));
  saveSettings();
  refreshProviderLists();
}

void toggleSelectedCustom() {
  const auto row = selectedCustom();
  // With no selection this does nothing, where editing and deleting show a message.
  if (!row) return;
  toggleCustom(customProviders()[*row]);
  saveSettings();
  refreshProviderLists();
}

void toggleSelectedBuiltin() {
  const int row = page.builtin->selected();
  // The pointer is kept for the whole function, so the row is checked against the same list it is
  // then taken from. A null list means there is nothing to toggle.
  auto list = mx::builtinProviders();
  if (!list || row < 0 || static_cast<size_t>(row) >= list->size()) return;
  // Built-in providers are not changed themselves; the settings hold the ids of those switched
  // off. When toggleBuiltin reports no change, nothing is saved or redrawn.
  if (!toggleBuiltin(settings().DisabledBuiltinIDs, (*list)[static_cast<size_t>(row)])) return;
  saveSettings();
  // The number of rows stays the same, so a repaint is enough to show the new state, and
  // RDW_UPDATENOW does it before the function returns.
  RedrawWindow(page.builtin->h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// The buttons an import or export keeps off while it runs: one file at a time.
constexpr int kTransferButtons[] = {4, 5, 6};

void beginTransfer(std::string_view activity, std::string_view fileName) {
  page.transferRunning = true;
  for (int i : kTransferButtons) {
    if (GetFocus() == page.buttons[i]) SetFocus(page.custom->h);  // a disabled button would leave the keyboard
    EnableWindow(page.buttons[i], FALSE);
  }
  setText(page.customLabel, customLabelWhile(activity, fileName));
}

void endTransfer() {
  page.transferRunning = false;
  for (int i : kTransferButtons) EnableWindow(page.buttons[i], TRUE);
  setText(page.customLabel, kCustomTitle);
}

// Ends the transfer on the user-interface thread when its task fails before handing back a result.
struct TransferGuard {
  TransferGuard() = default;
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;
  ~TransferGuard() {
    if (!handedBack) frame::ui(endTransfer);
  }
  bool handedBack = false;
};

void finishImport(ImportRead& read, const std::string& name, const std::vector<mx::Provider>& given, bool replace) {
  endTransfer();
  if (!read.readError.empty()) {
    apperr::Report(mx::kListUnreadable, read.readError, "import providers");
    msgBoxFlags(kAppTitle, unreadableProviderFileText(read.readError), MB_OK | MB_ICONERROR);
    return;
  }
  if (read.accepted.empty()) {
    if (const std::string record = importRecord(read); !record.empty())
      apperr::Report(mx::kBadProviderList, record, "import providers");
    showError(mx::kBadProviderList, importRefusal(read));
    return;
  }
  if (replace && !customProviders().empty() &&
      msgBoxFlags(kAppTitle, replaceQuestion(customProviders().size(), read.accepted.size(), name),
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;
  // A list the settings file cannot hold (past what is read back) is refused whole: nothing changes.
  mx::Settings next = settings();
  next.CustomProviders = importedList(read, given, customProviders(), replace);
  if (!saveSettingsAs(next)) return;
  refreshProviderLists();
  for (const std::string& line : skippedLogLines(name, read.skipped)) frame::appLog("warn", line);
  frame::appLog("info", mx::ImportSummary(read.accepted.size(), customProviders().size(), read.skipped.size()));
  showBox(importMessage(read, customProviders().size()));
}

// The file is read and merged on a task: a list of tens of thousands takes a while.
void importFile(bool replace) {
  if (page.transferRunning) return;
  const std::string path = fileDialog(mainWindow(), "Import custom providers",
                                      {{"JSON (*.json)", "*.json"}, {"All files", "*.*"}}, "", "", false);
  if (path.empty()) return;
  const std::string name = baseName(path);
  auto given = std::make_shared<const std::vector<mx::Provider>>(customProviders());
  beginTransfer("importing", name);
  frame::goSafe("import providers", [path, name, given, replace] {
    TransferGuard guard;
    auto read = std::make_shared<ImportRead>(readImport(path, *given, replace));
    guard.handedBack = true;
    frame::ui([read, name, given, replace] { finishImport(*read, name, *given, replace); });
  });
}

void exportFile() {
  if (page.transferRunning) return;
  const std::string path = fileDialog(mainWindow(), "Export custom providers", {{"JSON (*.json)", "*.json"}},
                                      std::string(kCustomExportName), "json", true);
  if (path.empty()) return;
  auto list = std::make_shared<const std::vector<mx::Provider>>(customProviders());
  beginTransfer("exporting", baseName(path));
  frame::goSafe("export providers", [path, list] {
    TransferGuard guard;
    const base::Result<void> written = writeExport(path, *list);
    std::string error = written ? std::string() : written.error().message;
    guard.handedBack = true;
    frame::ui([error = std::move(error), count = list->size()] {
      endTransfer();
      if (!error.empty()) {
        apperr::Report(mx::kExportFailed, error, "export providers");
        showError(mx::kExportFailed, error);
        return;
      }
      frame::appLog("info", exportedMessage(count));
    });
  });
}

// Reached through the destructor of TestEnd, on the user-interface thread; it undoes the two steps
// runDomainTest takes before it starts the task.
void testFinished() {
  page.testRunning = false;
  EnableWindow(page.lookUp, TRUE);
}

// Hands the end of a test back to the user-interface thread on every way out of the task.
struct TestEnd {
  TestEnd() = default;
  TestEnd(const TestEnd&) = delete;
  TestEnd& operator=(const TestEnd&) = delete;
  ~TestEnd() { frame::ui(testFinished); }
};

void runDomainTest() {
  if (page.testRunning) return;
  const std::string input(mx::jsTrim(getText(page.input)));
  if (input.empty()) {
    setText(page.output, apperr::UserText(mx::kNoDomainGiven));
    return;
  }
  page.testRunning = true;
  EnableWindow(page.lookUp, FALSE);
  setText(page.output, kLookingUp);
  // Copies: later edits of the settings or the rules do not reach a test in progress.
  auto copy = std::make_shared<const mx::Settings>(settings());
  auto active = mx::builtinProviders();
  auto rules = std::make_shared<const mx::ClassifyOptions>(
      mx::OptionsFor(active ? std::span<const mx::Provider>(*active) : std::span<const mx::Provider>(), *copy));
  frame::goSafe("test", [input, copy, rules] {
    TestEnd end;
    std::string text = runDomainLookup(input, *rules, *copy);
    frame::ui([text = std::move(text)] { setText(page.output, text); });
  });
}

}  // namespace

void createProvidersPage() {
  HWND w = mainWindow();
  HINSTANCE inst = appInstance();
  page.testLabel = add(createCtrl(L"STATIC", "Test a domain", 0, 0, 0, 10, 10, w, 0, inst));
  page.input = add(createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10, 10, w,
                                ids::kDomainInput, inst));
  page.lookUp = add(createCtrl(L"BUTTON", "Look up", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, w, ids::kLookUp, inst));
  pressOnEnter(page.input, ids::kLookUp);
  page.output = add(createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", kTestPrompt,
                                 ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10, w,
                                 ids::kTestOutput, inst));
  page.customLabel = add(createCtrl(L"STATIC", kCustomTitle, 0, 0, 0, 10, 10, w, ids::kCustomLabel, inst));
  const char* texts[7] = {"Add provider",     "Edit",       "Delete", "Enable / disable", "Import JSON",
                          "Import (replace)", "Export JSON"};
  for (int i = 0; i < 7; ++i)
    page.buttons[i] =
        add(createCtrl(L"BUTTON", texts[i], WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, w, ids::kAddProvider + i, inst));

  page.custom = &newVList(w, inst, ids::kCustomList,
                          {{"Name", 220, false, true},
                           {"Category", 140},
                           {"Domain rules", 110, true},
                           {"MX rules", 90, true},
                           {"Enabled", 80}},
                          [](int row, int col) { return customCell(settings().CustomProviders, row, col); });
  page.custom->dbl = [](int) { onProvidersCommand(ids::kEditProvider, 0); };
  add(page.custom->h);

  page.builtinLabel = add(createCtrl(L"STATIC", "Built-in providers", 0, 0, 0, 10, 10, w, ids::kBuiltinLabel, inst));
  page.builtinToggle = add(createCtrl(L"BUTTON", "Enable / disable", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, w,
                                      ids::kToggleBuiltin, inst));
  page.builtin = &newVList(w, inst, ids::kBuiltinList,
                           {{"Name", 220, false, true},
                            {"Category", 140},
                            {"MX patterns", 100, true},
                            {"Domains", 90, true},
                            {"Enabled", 80}},
                           [](int row, int col) {
                             auto list = mx::builtinProviders();
                             if (!list) return std::string();
                             return builtinCell(*list, settings().DisabledBuiltinIDs, row, col);
                           });
  page.builtin->dbl = [](int) { onProvidersCommand(ids::kToggleBuiltin, 0); };
  add(page.builtin->h);
}

void layoutProviders(int width, int height, int top) {
  if (!page.custom) return;
  const int m = scaled(14), L = width - 2 * m;
  int y = top;
  move(page.testLabel, m, y + scaled(4), scaled(90), scaled(20));
  move(page.input, m + scaled(92), y, scaled(300), scaled(24));
  move(page.lookUp, m + scaled(400), y, scaled(100), scaled(26));
  y += scaled(32);
  move(page.output, m, y, L, scaled(110));
  y += scaled(118);
  move(page.customLabel, m, y, L, scaled(20));
  y += scaled(22);
  int x = m;
  for (int i = 0; i < 7; ++i) {
    move(page.buttons[i], x, y, scaled(kButtonWidths[i]), scaled(26));
    // At a scale of 1 the first button starts at 14 and is 110 wide, so the second starts at 14 +
    // 116 = 130.
    x += scaled(kButtonWidths[i] + 6);
  }
  y += scaled(32);
  // The height the two lists share, less 60 for the strip between them; the custom list gets two
  // fifths and the built-in list whatever is left below the strip. At a scale of 1 with height 700
  // and top 50, y is 254 here, R is 372, the custom list is 148 high and the built-in list starts
  // at 442 with a height of 244.
  const int R = height - y - m - scaled(60);
  move(page.custom->h, m, y, L, R * 2 / 5);
  page.custom->fitFill(L);
  y += R * 2 / 5 + scaled(8);
  move(page.builtinLabel, m, y + scaled(4), L - scaled(140), scaled(20));
  move(page.builtinToggle, width - m - scaled(130), y, scaled(130), scaled(26));
  y += scaled(32);
  move(page.builtin->h, m, y, L, height - y - m);
  page.builtin->fitFill(L);
}

void refreshProviderLists() {
  if (!page.custom) return;
  // Both counts are read afresh, so callers need not say what changed.
  page.custom->setCount(static_cast<int>(customProviders().size()), true);
  page.builtin->setCount(static_cast<int>(mx::providerCount()), true);
  setText(page.builtinLabel, builtinLabel(mx::providerCount(), mx::providerSource()));
}

void onProvidersCommand(int id, int) {
  switch (id) {
    case ids::kLookUp:
      runDomainTest();
      break;
    case ids::kAddProvider:
      addCustomProvider(NewCustomProvider(), page.custom->h);
      break;
    case ids::kEditProvider:
      editSelected();
      break;
    case ids::kDeleteProvider:
      deleteSelected();
      break;
    case ids::kToggleCustom:
      toggleSelectedCustom();
      break;
    case ids::kImport:
      importFile(false);
      break;
    case ids::kImportReplace:
      importFile(true);
      break;
    case ids::kExport:
      exportFile();
      break;
    case ids::kToggleBuiltin:
      toggleSelectedBuiltin();
      break;
    default:
      break;
  }
}

}  // namespace app
