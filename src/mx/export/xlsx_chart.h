#pragma once
// A bar chart on a worksheet: the DrawingML parts a workbook package holds for it. The figures live in
// the chart itself rather than as references to cells, so a chart can show a digest of its sheet (the
// largest rows and the rest summed) while the sheet's cells stay as they are.
//
// Free functions without state; any thread.

#include <string>
#include <vector>

namespace mx {

// Horizontal bars, one per label, the first at the top, each marked with its value.
struct BarChart {
  std::string Title;
  std::string SeriesName;
  std::vector<std::string> Labels = {};
  std::vector<double> Values = {};  // one per label
  // Where it sits on the sheet: from the top-left corner of the cell at (FromColumn, FromRow) to that of
  // the cell at (ToColumn, ToRow), both counted from 0.
  int FromColumn = 0, FromRow = 0, ToColumn = 0, ToRow = 0;
};

// The chart part (xl/charts/chartN.xml).
std::string ChartPartXML(const BarChart& chart);
// The drawing part (xl/drawings/drawingN.xml) that anchors the chart on its sheet; the drawing's
// relationship rId1 must name the chart part.
std::string DrawingPartXML(const BarChart& chart);

}  // namespace mx
