// The workbook package: fixed parts, then one streamed worksheet per sheet, each a Deflate entry.

#include "mx/export/xlsx_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include "mx/export/chunk_deflater.h"
#include "mx/text/json.h"
#include "mx/text/utf8.h"

namespace mx {
namespace {

// The fastest Deflate level: result workbooks are written once at the end of every run, where the default
// level spent most of the export time in compression for files less than a tenth smaller.
constexpr int kDeflateLevel = Z_BEST_SPEED;

// Worksheet XML is compressed in chunks of this size, each on its own thread; half a mebibyte was as fast
// as larger chunks and keeps the export's peak memory down.
constexpr size_t kSheetChunk = 512 * 1024;

constexpr std::string_view kXMLDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kDocRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kRelDrawing = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr std::string_view kRelChart = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
// The one font, fill and border every cell style uses; number formats come before them, cell styles after.
constexpr std::string_view kStylesLook =
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
constexpr std::string_view kDefaultXf = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";

void appendInt(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Bytes XML text holds as they are: printable ASCII but the markup characters, and tab, LF and CR. Control
// characters cannot be in XML at all; bytes from 0x80 start UTF-8 sequences.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> t{};
  for (size_t b = 0x20; b < 0x80; ++b) t[b] = true;
  for (char b : {'&', '<', '>', '"'}) t[static_cast<unsigned char>(b)] = false;
  for (char b : {'\t', '\n', '\r'}) t[static_cast<unsigned char>(b)] = true;
  return t;
}();

std::string str(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// ---- minizip's file functions over the temporary file's buffered writer ----

voidpf ZCALLBACK zOpen(voidpf opaque, const void*, int) {
  return opaque;
}
uLong ZCALLBACK zRead(voidpf, voidpf, void*, uLong) {
  return 0;
}
uLong ZCALLBACK zWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* w = static_cast<BufferedWriter*>(stream);
  w->write(std::string_view(static_cast<const char*>(buf), size));
  return w->ok() ? size : 0;
}
ZPOS64_T ZCALLBACK zTell(voidpf, voidpf stream) {
  return static_cast<BufferedWriter*>(stream)->position();
}
long ZCALLBACK zSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* w = static_cast<BufferedWriter*>(stream);
  uint64_t target = offset;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    target += w->position();
  else if (origin != ZLIB_FILEFUNC_SEEK_SET)
    return -1;  // the writer never seeks from the end
  return w->seek(target) ? 0 : -1;
}
int ZCALLBACK zClose(voidpf, voidpf) {
  return 0;
}
int ZCALLBACK zError(voidpf, voidpf stream) {
  return static_cast<BufferedWriter*>(stream)->ok() ? 0 : 1;
}

// The archive; closed on every path (if writing stops early the caller discards the file).
class archive {
 public:
  explicit archive(BufferedWriter& out) : out_(out) {
    zlib_filefunc64_def ff{};
    ff.zopen64_file = zOpen;
    ff.zread_file = zRead;
    ff.zwrite_file = zWrite;
    ff.ztell64_file = zTell;
    ff.zseek64_file = zSeek;
    ff.zclose_file = zClose;
    ff.zerror_file = zError;
    ff.opaque = &out;
    zf_ = zipOpen2_64("workbook", APPEND_STATUS_CREATE, nullptr, &ff);
  }
  archive(const archive&) = delete;
  archive& operator=(const archive&) = delete;
  ~archive() {
    if (zf_) zipClose(zf_, nullptr);
  }

  Result<void> opened() { return zf_ ? Result<void>{} : failure("open archive", ZIP_ERRNO); }

  // An entry compressed here (raw off) or handed over already compressed as raw Deflate (raw on).
  Result<void> begin(const std::string& name, bool large, bool raw = false) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 1980;  // a fixed time: the same rows give the same bytes
    info.tmz_date.tm_mday = 1;
    int rc =
        zipOpenNewFileInZip3_64(zf_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, kDeflateLevel,
                                raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, large ? 1 : 0);
    if (rc != ZIP_OK) return failure("create entry " + name, rc);
    entry_ = name;
    return {};
  }

  Result<void> write(std::string_view data) {
    if (data.empty()) return {};
    int rc = zipWriteInFileInZip(zf_, data.data(), static_cast<unsigned>(data.size()));
    if (rc != ZIP_OK) return failure("write entry " + entry_, rc);
    return {};
  }

  Result<void> end() {
    int rc = zipCloseFileInZip(zf_);
    if (rc != ZIP_OK) return failure("finish entry " + entry_, rc);
    return {};
  }

  // Ends a raw entry with the size and CRC-32 of what was compressed.
  Result<void> endRaw(const DeflateSum& sum) {
    int rc = zipCloseFileInZipRaw64(zf_, sum.size, sum.crc);
    if (rc != ZIP_OK) return failure("finish entry " + entry_, rc);
    return {};
  }

  // A write of the current entry that failed with code rc (minizip's or zlib's).
  Result<void> writeFailed(int rc) { return failure("write entry " + entry_, rc); }

  Result<void> part(const std::string& name, std::string_view content) {
    if (auto r = begin(name, false); !r) return r;
    if (auto r = write(content); !r) return r;
    return end();
  }

  Result<void> close() {
    int rc = zipClose(zf_, nullptr);
    zf_ = nullptr;
    if (rc != ZIP_OK) return failure("close archive", rc);
    return {};
  }

 private:
  // The file's own error says most; minizip's code is the fallback.
  Result<void> failure(const std::string& what, int rc) {
    if (auto s = out_.status(); !s) return s;
    return fail("xlsx: " + what + " failed (zip error " + std::to_string(rc) + ")");
  }

  BufferedWriter& out_;
  zipFile zf_ = nullptr;
  std::string entry_;
};

// One worksheet part: rows are escaped into chunks that are compressed on several threads and written
// in order as the entry's raw Deflate data.
class sheetWriter {
 public:
  explicit sheetWriter(archive& zip)
      : zip_(zip), deflater_(kDeflateLevel, ChunkDeflater::defaultThreads(), [&zip](std::string_view compressed) {
          return zip.write(compressed);
        }) {
    buf_.reserve(kSheetChunk + 4096);
  }

  void put(std::string_view s) {
    buf_.append(s);
    pushIfFull();
  }

  void row(std::span<const xcell> cells) {
    if (!deflater_.ok()) return;  // the part has failed; the rest is not written
    ++row_;
    std::string rowNum;
    appendInt(rowNum, row_);
    buf_ += "<row r=\"";
    buf_ += rowNum;
    buf_ += "\">";
    size_t col = 0;
    for (const xcell& c : cells) {
      col = c.col != 0 ? c.col : col + 1;
      if (!c.isNum && c.s.empty()) continue;  // the position still counts
      buf_ += "<c r=\"";
      buf_ += column(col);
      buf_ += rowNum;
      if (c.style != 0) {
        buf_ += "\" s=\"";
        appendInt(buf_, c.style);
      }
      if (c.isNum) {
        buf_ += "\"><v>";
        buf_ += formatFixed(c.n);
        buf_ += "</v></c>";
      } else {
        buf_ += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
        appendXMLEsc(buf_, fitCell(c.s, cut_));
        buf_ += "</t></is></c>";
      }
      pushIfFull();
    }
    buf_ += "</row>";
    pushIfFull();
  }

  // Compresses the rest and ends the entry.
  Result<void> finish() {
    auto sum = deflater_.finish(buf_);
    if (!sum)
      return deflater_.zlibError() != 0 ? zip_.writeFailed(deflater_.zlibError()) : std::unexpected(sum.error());
    return zip_.endRaw(*sum);
  }

 private:
  void pushIfFull() {
    if (buf_.size() < kSheetChunk) return;
    deflater_.push(buf_);
    buf_.reserve(kSheetChunk + 4096);  // the buffer handed back may be a new one
  }

  const std::string& column(size_t col) {
    while (cols_.size() < col) cols_.push_back(colName(static_cast<int>(cols_.size() + 1)));
    return cols_[col - 1];
  }

  archive& zip_;
  ChunkDeflater deflater_;
  std::string buf_;
  std::vector<std::string> cols_;
  std::string cut_;  // a cell text too long for a cell, cut to size
  uint64_t row_ = 0;
};

Result<void> writeSheet(archive& zip, const sheetSrc& sheet) {
  sheetWriter w(zip);
  w.put(kXMLDecl);
  if (sheet.chart)
    w.put(str({"<worksheet xmlns=\"", kMainNs, "\" xmlns:r=\"", kDocRelNs, "\"><sheetData>"}));
  else
    w.put(str({"<worksheet xmlns=\"", kMainNs, "\"><sheetData>"}));
  if (sheet.rows) sheet.rows([&](std::span<const xcell> cells) { w.row(cells); });
  w.put(sheet.chart ? "</sheetData><drawing r:id=\"rId1\"/></worksheet>" : "</sheetData></worksheet>");
  return w.finish();
}

std::string contentTypes(size_t n, size_t charts) {
  std::string s = str({kXMLDecl, "<Types xmlns=\"", kContentTypesNs, "\">",
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                       "relationships+xml\"/>",
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
                       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
                       "officedocument.spreadsheetml.sheet.main+xml\"/>",
                       "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-"
                       "officedocument.spreadsheetml.styles+xml\"/>"});
  for (size_t i = 1; i <= n; ++i) {
    s += "<Override PartName=\"/xl/worksheets/sheet";
    appendInt(s, i);
    s += ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  for (size_t k = 1; k <= charts; ++k) {
    const std::string num = std::to_string(k);
    s += str({"<Override PartName=\"/xl/drawings/drawing", num,
              ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>",
              "<Override PartName=\"/xl/charts/chart", num,
              ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>"});
  }
  s += "</Types>";
  return s;
}

std::string rootRels() {
  return str({kXMLDecl, "<Relationships xmlns=\"", kPkgRelNs, "\"><Relationship Id=\"rId1\" Type=\"",
              kRelOfficeDocument, "\" Target=\"xl/workbook.xml\"/></Relationships>"});
}

std::string workbook(std::span<const sheetSrc> sheets, bool date1904) {
  std::string s = str({kXMLDecl, "<workbook xmlns=\"", kMainNs, "\" xmlns:r=\"", kDocRelNs, "\">"});
  if (date1904) s += "<workbookPr date1904=\"1\"/>";
  s += "<sheets>";
  for (size_t i = 0; i < sheets.size(); ++i) {
    s += "<sheet name=\"";
    appendXMLEsc(s, sheets[i].name);
    s += "\" sheetId=\"";
    appendInt(s, i + 1);
    s += "\" r:id=\"rId";
    appendInt(s, i + 1);
    s += "\"/>";
  }
  s += "</sheets></workbook>";
  return s;
}

std::string workbookRels(size_t n) {
  std::string s = str({kXMLDecl, "<Relationships xmlns=\"", kPkgRelNs, "\">"});
  for (size_t i = 1; i <= n; ++i) {
    s += "<Relationship Id=\"rId";
    appendInt(s, i);
    s += str({"\" Type=\"", kRelWorksheet, "\" Target=\"worksheets/sheet"});
    appendInt(s, i);
    s += ".xml\"/>";
  }
  s += "<Relationship Id=\"rId";
  appendInt(s, n + 1);
  s += str({"\" Type=\"", kRelStyles, "\" Target=\"styles.xml\"/></Relationships>"});
  return s;
}

// A part's relationships file of one relationship, rId1.
std::string singleRel(std::string_view type, std::string_view target) {
  return str({kXMLDecl, "<Relationships xmlns=\"", kPkgRelNs, "\"><Relationship Id=\"rId1\" Type=\"", type,
              "\" Target=\"", target, "\"/></Relationships>"});
}

// The drawing and chart parts of a sheet's chart, the k-th of the workbook, and the relationships that
// tie sheet to drawing and drawing to chart.
Result<void> writeChart(archive& zip, size_t sheet, size_t k, const BarChart& chart) {
  const std::string num = std::to_string(k);
  const std::string drawing = "drawing" + num + ".xml", part = "chart" + num + ".xml";
  if (auto r = zip.part("xl/worksheets/_rels/sheet" + std::to_string(sheet) + ".xml.rels",
                        singleRel(kRelDrawing, "../drawings/" + drawing));
      !r)
    return r;
  if (auto r = zip.part("xl/drawings/" + drawing, DrawingPartXML(chart)); !r) return r;
  if (auto r = zip.part("xl/drawings/_rels/" + drawing + ".rels", singleRel(kRelChart, "../charts/" + part)); !r)
    return r;
  return zip.part("xl/charts/" + part, ChartPartXML(chart));
}

std::string styles(std::span<const NumberFormat> formats) {
  std::string s = str({kXMLDecl, "<styleSheet xmlns=\"", kMainNs, "\">"});
  std::string custom;
  size_t customCount = 0;
  for (const NumberFormat& f : formats) {
    if (f.Id < kFirstCustomFormatID) continue;
    ++customCount;
    custom += "<numFmt numFmtId=\"";
    appendInt(custom, f.Id);
    custom += "\" formatCode=\"";
    appendXMLEsc(custom, f.Code);
    custom += "\"/>";
  }
  if (customCount > 0) {
    s += "<numFmts count=\"";
    appendInt(s, customCount);
    s += str({"\">", custom, "</numFmts>"});
  }
  s += kStylesLook;
  s += "<cellXfs count=\"";
  appendInt(s, formats.size() + 1);
  s += str({"\">", kDefaultXf});
  for (const NumberFormat& f : formats) {
    s += "<xf numFmtId=\"";
    appendInt(s, f.Id);
    s += "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  }
  s += "</cellXfs></styleSheet>";
  return s;
}

}  // namespace

std::string_view fitCell(std::string_view s, std::string& cut) {
  // Bytes are at least units; only a text of more bytes than a cell holds needs counting.
  if (s.size() <= kMaxCellUnits || utf16Length(s) <= kMaxCellUnits) return s;
  size_t units = 0, end = 0;
  while (end < s.size()) {
    const DecodedRune r = decodeRune(s, end);
    const size_t width = r.cp >= 0x10000 ? 2 : 1;
    if (units + width > kMaxCellUnits - 1) break;
    units += width;
    end += r.len;
  }
  cut.assign(s.substr(0, end));
  cut += kCellCutMark;
  return cut;
}

std::string colName(int col) {
  std::string out;
  for (int n = col; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

void appendXMLEsc(std::string& out, std::string_view s) {
  size_t run = 0;  // start of the pending stretch of bytes copied as they are
  auto flushRun = [&](size_t end) { out.append(s.substr(run, end - run)); };
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (kPlainByte[b]) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      flushRun(i);
      out += b == '&' ? "&amp;" : b == '<' ? "&lt;" : b == '>' ? "&gt;" : b == '"' ? "&quot;" : "";  // "" for controls
      run = ++i;
      continue;
    }
    DecodedRune r = decodeRune(s, i);
    if (!r.valid) {
      flushRun(i);
      appendRune(out, kReplacementChar);
      run = i + r.len;
    } else if (r.cp == 0xFFFE || r.cp == 0xFFFF) {
      flushRun(i);
      run = i + r.len;
    }
    i += r.len;
  }
  flushRun(s.size());
}

std::string xmlEsc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendXMLEsc(out, text);
  return out;
}

Result<void> writeXLSX(BufferedWriter& out, std::span<const sheetSrc> sheets, const WorkbookLook& look) {
  archive zip(out);
  if (auto r = zip.opened(); !r) return r;
  const size_t n = sheets.size();
  const size_t charts =
      static_cast<size_t>(std::ranges::count_if(sheets, [](const sheetSrc& s) { return s.chart.has_value(); }));
  if (auto r = zip.part("[Content_Types].xml", contentTypes(n, charts)); !r) return r;
  if (auto r = zip.part("_rels/.rels", rootRels()); !r) return r;
  if (auto r = zip.part("xl/workbook.xml", workbook(sheets, look.Date1904)); !r) return r;
  if (auto r = zip.part("xl/_rels/workbook.xml.rels", workbookRels(n)); !r) return r;
  if (auto r = zip.part("xl/styles.xml", styles(look.Formats)); !r) return r;
  for (size_t i = 0; i < n; ++i) {
    const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    if (auto r = zip.begin(name, sheets[i].large, true); !r) return r;
    if (auto r = writeSheet(zip, sheets[i]); !r) return r;
  }
  for (size_t i = 0, k = 0; i < n; ++i)
    if (sheets[i].chart)
      if (auto r = writeChart(zip, i + 1, ++k, *sheets[i].chart); !r) return r;
  return zip.close();
}

}  // namespace mx
