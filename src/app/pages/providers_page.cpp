// The Providers page: the one-domain test, the custom providers with their buttons, import and export,
// and the built-in providers that can be switched off and on.
#include <cstddef>
#include <memory>
#include <optional>

#include "app/model/domain_lookup.h"
#include "app/model/provider_form.h"
#include "app/model/provider_lists.h"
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
#include "platform/fs.h"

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
};
ProvidersPage page;

constexpr int kButtonWidths[7] = {110, 70, 70, 120, 100, 120, 100};

HWND add(HWND h) {
  pageControls(kPage).push_back(h);
  return h;
}

std::vector<mx::Provider>& customProviders() {
  return settings().CustomProviders;
}

void showBox(std::string_view text) {
  msgBoxFlags(kAppTitle, text, MB_OK);
}

// The position of the selected custom provider, or none.
std::optional<size_t> selectedCustom() {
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
  if (msgBoxFlags(kAppTitle, question, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  if (*row >= customProviders().size()) return;
  customProviders().erase(customProviders().begin() + static_cast<std::ptrdiff_t>(*row));
  saveSettings();
  refreshProviderLists();
}

void toggleSelectedCustom() {
  const auto row = selectedCustom();
  if (!row) return;
  toggleCustom(customProviders()[*row]);
  saveSettings();
  refreshProviderLists();
}

void toggleSelectedBuiltin() {
  const int row = page.builtin->selected();
  auto list = mx::builtinProviders();
  if (!list || row < 0 || static_cast<size_t>(row) >= list->size()) return;
  if (!toggleBuiltin(settings().DisabledBuiltinIDs, (*list)[static_cast<size_t>(row)])) return;
  saveSettings();
  RedrawWindow(page.builtin->h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void importFile(bool replace) {
  const std::string path = fileDialog(mainWindow(), "Import custom providers",
                                      {{"JSON (*.json)", "*.json"}, {"All files", "*.*"}}, "", "", false);
  if (path.empty()) return;
  auto text = platform::readWholeFile(path);
  if (!text) {
    apperr::Report(mx::kListUnreadable, text.error().message, "import providers");
    showError(mx::kListUnreadable, text.error().message);
    return;
  }
  ImportOutcome r = importProviders(customProviders(), *text, replace);
  if (!r.imported) {
    if (!r.reportDetail.empty()) apperr::Report(mx::kBadProviderList, r.reportDetail, "import providers");
    showError(mx::kBadProviderList, r.reportDetail);
    return;
  }
  // A list the settings file cannot hold (past what is read back) is refused whole: nothing changes.
  mx::Settings next = settings();
  next.CustomProviders = std::move(r.custom);
  if (!saveSettingsAs(next)) return;
  refreshProviderLists();
  frame::appLog("info", r.message);
  showBox(r.message);
}

void exportFile() {
  const std::string path = fileDialog(mainWindow(), "Export custom providers", {{"JSON (*.json)", "*.json"}},
                                      kCustomExportName, "json", true);
  if (path.empty()) return;
  auto payload = mx::ExportPayload(customProviders());
  // Through a temporary file, so a failed write never leaves half a file in place of an older export.
  base::Result<void> written =
      payload ? platform::writeFileAtomic(path, path + ".tmp", [&](platform::File& f) { return f.write(*payload); })
              : base::Result<void>(std::unexpected(payload.error()));
  if (!written) {
    apperr::Report(mx::kExportFailed, written.error().message, "export providers");
    showError(mx::kExportFailed, written.error().message);
    return;
  }
  frame::appLog("info", exportedMessage(customProviders().size()));
}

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
  page.customLabel =
      add(createCtrl(L"STATIC", "Custom providers (checked before the built-in rules)", 0, 0, 0, 10, 10, w, 0, inst));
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
    x += scaled(kButtonWidths[i] + 6);
  }
  y += scaled(32);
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
