/*
 * Builds the two XML parts behind a sheet's bar chart by appending to one string, with no I/O and
 * no shared state. ChartPartXML writes the labels and values into the chart as literal points, so
 * nothing in it refers to worksheet cells. DrawingPartXML places a frame on the sheet and reaches
 * the chart only through relationship rId1, which writeChart in xlsx_writer.cpp stores beside the
 * drawing. Caller text goes through appendXMLEsc in both.
 */
#include "mx/export/xlsx_chart.h"

#include <cstdio>
#include <string_view>

#include "mx/export/xlsx_writer.h"

namespace mx {
namespace {

// XML readers match namespaces by exact string, so a changed character here makes the elements
// unknown to them.
constexpr std::string_view kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kSheetDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Only text is escaped; tag goes out as it is and must be a valid element name, prefix included.
void appendText(std::string& out, std::string_view tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  appendXMLEsc(out, text);
  out += "</";
  out += tag;
  out += '>';
}

// "<c:ptCount val=\"n\"/>" and the points, each value as text.
template <typename Points, typename Text>
void appendPoints(std::string& out, const Points& points, Text text) {
  out += "<c:ptCount val=\"" + std::to_string(points.size()) + "\"/>";
  for (size_t i = 0; i < points.size(); ++i) {
    out += "<c:pt idx=\"" + std::to_string(i) + "\">";
    appendText(out, "c:v", text(points[i]));
    out += "</c:pt>";
  }
}

// 42.0 gives "42", while 0.1 gives "0.10000000000000001": 17 significant digits identify a double
// exactly.
std::string number(double v) {
  // Counts are whole; anything else keeps enough digits to read back the same.
  if (v == static_cast<double>(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Zero offsets put the marker on the cell's top-left corner: column 4, row 1 is the corner of E2,
// as both count from 0. The schema fixes the order col, colOff, row, rowOff.
void appendMarker(std::string& out, std::string_view tag, int column, int row) {
  out += "<xdr:" + std::string(tag) + "><xdr:col>" + std::to_string(column) + "</xdr:col><xdr:colOff>0</xdr:colOff>";
  out += "<xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + std::string(tag) + ">";
}

}  // namespace

std::string ChartPartXML(const BarChart& chart) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  s += "<c:chartSpace xmlns:c=\"" + std::string(kChartNs) + "\" xmlns:a=\"" + std::string(kDrawingNs) +
       "\" xmlns:r=\"" + std::string(kRelNs) + "\"><c:roundedCorners val=\"0\"/><c:chart>";
  s += "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r>";
  appendText(s, "a:t", chart.Title);
  s += "</a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title><c:autoTitleDeleted val=\"0\"/>";
  s += "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"clustered\"/>"
       "<c:varyColors val=\"0\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx>";
  appendText(s, "c:v", chart.SeriesName);
  s += "</c:tx><c:invertIfNegative val=\"0\"/>"
       "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/><c:showCatName val=\"0\"/>"
       "<c:showSerName val=\"0\"/><c:showPercent val=\"0\"/><c:showBubbleSize val=\"0\"/></c:dLbls>";
  s += "<c:cat><c:strLit>";
  // Labels and values are joined by idx alone, so Labels[i] names the bar of Values[i] and both
  // lists must keep the same order.
  appendPoints(s, chart.Labels, [](const std::string& label) { return label; });
  s += "</c:strLit></c:cat><c:val><c:numLit><c:formatCode>General</c:formatCode>";
  appendPoints(s, chart.Values, number);
  // Ids 1 and 2 tie the bars to the axes below; each axis repeats its own id and names the other
  // in crossAx, so they change together.
  s += "</c:numLit></c:val></c:ser><c:gapWidth val=\"60\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>";
  // The categories run top to bottom in list order; the value axis then sits at the bottom.
  s += "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"maxMin\"/></c:scaling><c:delete val=\"0\"/>"
       "<c:axPos val=\"l\"/><c:majorTickMark val=\"none\"/><c:minorTickMark val=\"none\"/>"
       "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"2\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/>"
       "<c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:noMultiLvlLbl val=\"0\"/></c:catAx>";
  // Crossing at "max" means at the last category, which the reversed category axis puts at the
  // bottom; "autoZero" would move this axis to the top.
  s += "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
       "<c:axPos val=\"b\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" sourceLinked=\"0\"/>"
       "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>"
       "<c:crossAx val=\"1\"/><c:crosses val=\"max\"/><c:crossBetween val=\"between\"/></c:valAx>";
  s += "</c:plotArea><c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
  return s;
}

std::string DrawingPartXML(const BarChart& chart) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  s += "<xdr:wsDr xmlns:xdr=\"" + std::string(kSheetDrawingNs) + "\" xmlns:a=\"" + std::string(kDrawingNs) +
       "\"><xdr:twoCellAnchor>";
  appendMarker(s, "from", chart.FromColumn, chart.FromRow);
  appendMarker(s, "to", chart.ToColumn, chart.ToRow);
  s += "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"";
  // The title stands inside a quoted attribute here, which works because appendXMLEsc also escapes
  // double quotes.
  appendXMLEsc(s, chart.Title);
  // The zero offset and extent are placeholders, as the two anchor markers give the frame its
  // place and size.
  s += "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
       "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
       "<a:graphic><a:graphicData uri=\"" +
       std::string(kChartNs) + "\"><c:chart xmlns:c=\"" + std::string(kChartNs) + "\" xmlns:r=\"" +
       std::string(kRelNs) + "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
  s += "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  return s;
}

}  // namespace mx
