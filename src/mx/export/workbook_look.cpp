#include "mx/export/workbook_look.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mx/input/xlsx_workbook.h"
#include "mx/input/xmlstream.h"

namespace mx {
namespace {

std::optional<uint32_t> number(std::optional<std::string_view> text) {
  uint32_t v = 0;
  if (!text) return std::nullopt;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return v;
}

// The custom format codes by id, and the format id of each cell style in order ("xf" inside "cellXfs";
// those of "cellStyleXfs" are the named styles cells inherit from, which give no format of their own
// here).
class StylesHandler : public XMLHandler {
 public:
  std::unordered_map<uint32_t, std::string> codes;
  std::vector<uint32_t> styleFormats;

  void OnStart(std::string_view local, const XMLAttrs& attrs) override {
    if (local == "numFmt") {
      const auto id = number(attrs.Get("numFmtId"));
      if (id && *id >= kFirstCustomFormatID) codes[*id] = std::string(attrs.Get("formatCode").value_or(""));
    } else if (local == "cellXfs") {
      ++inCellXfs_;
    } else if (local == "xf" && inCellXfs_ > 0) {
      styleFormats.push_back(number(attrs.Get("numFmtId")).value_or(0));
    }
  }
  void OnEnd(std::string_view local) override {
    if (local == "cellXfs" && inCellXfs_ > 0) --inCellXfs_;
  }
  void OnText(std::string_view) override {}

 private:
  int inCellXfs_ = 0;
};

class WorkbookPrHandler : public XMLHandler {
 public:
  bool date1904 = false;
  void OnStart(std::string_view local, const XMLAttrs& attrs) override {
    if (local != "workbookPr") return;
    const std::string_view v = attrs.Get("date1904").value_or("");
    date1904 = v == "1" || v == "true";
  }
  void OnEnd(std::string_view) override {}
  void OnText(std::string_view) override {}
};

// Walks a part; a part that is missing or breaks off leaves what was seen.
void walk(ZipArchive& zip, std::string_view name, XMLHandler& handler) {
  Result<PartReader> part = openPart(zip, name);
  if (!part) return;
  (void)streamXML(partSource(*part), handler, name);
}

}  // namespace

SourceLook ReadSourceLook(ZipArchive& zip) {
  SourceLook out;
  WorkbookPrHandler workbook;
  walk(zip, "xl/workbook.xml", workbook);
  out.Look.Date1904 = workbook.date1904;

  StylesHandler styles;
  walk(zip, "xl/styles.xml", styles);
  std::unordered_map<uint32_t, uint32_t> copyStyle;  // format id -> the copy's style
  out.Styles.reserve(styles.styleFormats.size());
  for (const uint32_t id : styles.styleFormats) {
    auto code = styles.codes.find(id);
    // General, or a custom format the workbook does not define, shows as General.
    const bool known = id != 0 && (id < kFirstCustomFormatID || (code != styles.codes.end() && !code->second.empty()));
    if (!known) {
      out.Styles.push_back(0);
      continue;
    }
    auto [at, fresh] = copyStyle.try_emplace(id, static_cast<uint32_t>(out.Look.Formats.size()) + 1);
    if (fresh) out.Look.Formats.push_back(NumberFormat{id, id < kFirstCustomFormatID ? std::string() : code->second});
    out.Styles.push_back(at->second);
  }
  return out;
}

}  // namespace mx
