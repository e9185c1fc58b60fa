#include "mx/input/xlsx_workbook.h"

#include <unordered_map>
#include <utility>

namespace mx {

void appendCellText(std::string& text, std::string_view piece) {
  if (text.size() < kMaxCellBytes) text.append(piece.substr(0, kMaxCellBytes - text.size()));
}

void finishCellText(std::string& text) {
  if (text.size() < kMaxCellBytes) return;
  size_t lead = text.size();
  while (lead > 0 && text.size() - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return;
  const auto b = static_cast<unsigned char>(text[lead - 1]);
  const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (lead - 1 + len > text.size()) text.resize(lead - 1);
}

ByteSource partSource(PartReader& part) {
  return [&part](char* buf, size_t cap) { return part.Read(buf, cap); };
}

namespace {

// Joins a relative relationship target onto "xl/" and resolves "." and ".." the way a path clean-up does.
std::string resolveTarget(std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
  std::vector<std::string_view> parts{"xl"};
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    const std::string_view seg = target.substr(start, slash - start);
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(seg);
      }
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out.empty() ? std::string(".") : out;
}

class RelsHandler : public XMLHandler {
 public:
  std::unordered_map<std::string, std::string> targets;
  void OnStart(std::string_view local, const XMLAttrs& attrs) override {
    if (local != "Relationship") return;
    const auto id = attrs.Get("Id");
    const auto target = attrs.Get("Target");
    targets[std::string(id.value_or(""))] = resolveTarget(target.value_or(""));
  }
  void OnEnd(std::string_view) override {}
  void OnText(std::string_view) override {}
};

class WorkbookHandler : public XMLHandler {
 public:
  struct Sheet {
    std::string name;
    std::optional<std::string> relID;
  };
  std::vector<Sheet> sheets;
  void OnStart(std::string_view local, const XMLAttrs& attrs) override {
    if (local == "sheets") {
      ++inSheets_;
    } else if (local == "sheet" && inSheets_ > 0) {
      Sheet s{std::string(attrs.Get("name").value_or("")), std::nullopt};
      if (const auto id = attrs.Get("id")) s.relID = std::string(*id);
      sheets.push_back(std::move(s));
    }
  }
  void OnEnd(std::string_view local) override {
    if (local == "sheets" && inSheets_ > 0) --inSheets_;
  }
  void OnText(std::string_view) override {}

 private:
  int inSheets_ = 0;
};

class SharedHandler : public XMLHandler {
 public:
  SharedStrings table;
  void OnStart(std::string_view local, const XMLAttrs&) override {
    if (local == "si") {
      inSi_ = true, inT_ = 0, inPhonetic_ = 0;
      cur_.clear();
    } else if (inSi_ && local == "t") {
      ++inT_;
    } else if (inSi_ && local == "rPh") {
      ++inPhonetic_;
    }
  }
  void OnEnd(std::string_view local) override {
    if (!inSi_) return;
    if (local == "si") {
      finishCellText(cur_);
      table.Append(cur_);
      inSi_ = false;
    } else if (local == "t" && inT_ > 0) {
      --inT_;
    } else if (local == "rPh" && inPhonetic_ > 0) {
      --inPhonetic_;
    }
  }
  void OnText(std::string_view text) override {
    if (inSi_ && inT_ > 0 && inPhonetic_ == 0) appendCellText(cur_, text);
  }

 private:
  bool inSi_ = false;
  int inT_ = 0, inPhonetic_ = 0;
  std::string cur_;
};

}  // namespace

Result<std::vector<SheetRef>> xlsxSheets(ZipArchive& zip) {
  std::unordered_map<std::string, std::string> targets;
  if (Result<PartReader> rels = openPart(zip, "xl/_rels/workbook.xml.rels")) {
    RelsHandler h;
    if (!streamXML(partSource(*rels), h, rels->Name())) targets = std::move(h.targets);
  }
  Result<PartReader> wb = openPart(zip, "xl/workbook.xml");
  if (!wb) return std::unexpected(wb.error());
  WorkbookHandler h;
  if (std::optional<Error> err = streamXML(partSource(*wb), h, wb->Name())) return std::unexpected(*err);
  std::vector<SheetRef> out;
  out.reserve(h.sheets.size());
  for (size_t i = 0; i < h.sheets.size(); ++i) {
    auto& s = h.sheets[i];
    const auto it = s.relID ? targets.find(*s.relID) : targets.end();
    std::string path = it != targets.end() ? it->second : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    out.push_back(SheetRef{std::move(s.name), std::move(path)});
  }
  return out;
}

Result<SharedStrings> xlsxShared(ZipArchive& zip) {
  Result<PartReader> part = openPart(zip, "xl/sharedStrings.xml");
  if (!part) {
    if (part.error().message.starts_with("missing part ")) return SharedStrings{};
    return std::unexpected(part.error());
  }
  SharedHandler h;
  // A damaged XML tail leaves the entries completed before it; damage below the XML is a read error.
  if (const std::optional<Error> err = streamXML(partSource(*part), h, part->Name()); err && isArchiveDamage(*err))
    return std::unexpected(*err);
  return std::move(h.table);
}

}  // namespace mx
