// Reads the lines of the native debug report ("Label: value").
export interface ReportLine {
  label: string;
  value: string;
}

export function parseDebugReport(report: string): ReportLine[] {
  return report
    .split("\n")
    .filter((line) => line.length > 0)
    .map((line) => {
      const colon = line.indexOf(": ");
      return colon < 0 ? { label: line, value: "" } : { label: line.slice(0, colon), value: line.slice(colon + 2) };
    });
}
