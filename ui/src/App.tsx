import { useEffect, useState } from "react";

import { TitleBar } from "./components/TitleBar";
import { parseDebugReport, type ReportLine } from "./lib/debugReport";
import { errorText, invoke } from "./lib/native";

export function App() {
  const [platform, setPlatform] = useState<string>();
  const [report, setReport] = useState<ReportLine[]>([]);
  const [error, setError] = useState<string>();

  useEffect(() => {
    void (async () => {
      try {
        const name = await invoke("get_platform_info");
        setPlatform(name);
        if (name !== "macos") await invoke("set_window_decorations", { decorations: false });
        const text = await invoke("get_debug_info");
        console.log("App: Debug info:\n" + text);
        setReport(parseDebugReport(text));
      } catch (e) {
        setError(errorText(e));
      }
    })();
  }, []);

  return (
    <div className="flex h-dvh flex-col bg-[#F5F5F7] text-neutral-900">
      <TitleBar />
      <main className="flex flex-1 flex-col items-center justify-center gap-6 overflow-hidden p-8">
        <img src="/logo.png" alt="" className="h-28 w-28" />
        <div className="text-center">
          <h1 className="text-2xl font-semibold">Velmora</h1>
          <p className="text-sm text-neutral-500" id="status">
            {error ? `Native side unavailable: ${error}` : platform ? `Ready on ${platform}` : "Starting…"}
          </p>
        </div>
        {report.length > 0 && (
          <dl id="debug-report" className="grid max-w-3xl grid-cols-[auto_1fr] gap-x-4 gap-y-1 rounded-xl bg-white p-4 text-xs shadow-sm">
            {report.map((line) => (
              <div key={line.label} className="contents">
                <dt className="font-medium text-neutral-500">{line.label}</dt>
                <dd className="truncate font-mono">{line.value}</dd>
              </div>
            ))}
          </dl>
        )}
      </main>
    </div>
  );
}
