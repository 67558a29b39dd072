// The rail at the page's left edge: the three tabs, then the About box.
import { Aperture, Info, Printer, Ratio, type LucideIcon } from "lucide-react";

export type Tab = "library" | "preview" | "print";

const TABS: { tab: Tab; label: string; Icon: LucideIcon }[] = [
  { tab: "library", label: "Library", Icon: Aperture },
  { tab: "preview", label: "Preview", Icon: Ratio },
  { tab: "print", label: "Print", Icon: Printer },
];

function RailButton({ label, Icon, active, onClick }: { label: string; Icon: LucideIcon; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      title={label}
      aria-pressed={active}
      onClick={onClick}
      className={`flex h-12 w-12 flex-col items-center justify-center gap-0.5 rounded-lg border transition-colors ${
        active ? "border-accent bg-blue-50 text-accent" : "border-transparent text-secondary hover:bg-gray-100"
      }`}
    >
      <Icon aria-hidden size={18} />
      <span className="text-[10px] leading-none font-medium">{label}</span>
    </button>
  );
}

export function NavigationRail({ activeTab, onSelect, onAbout }: { activeTab: Tab; onSelect: (tab: Tab) => void; onAbout: () => void }) {
  return (
    <nav aria-label="Main" className="flex w-16 shrink-0 flex-col items-center gap-2 border-r border-divider bg-white py-3">
      {TABS.map(({ tab, label, Icon }) => (
        <RailButton key={tab} label={label} Icon={Icon} active={tab === activeTab} onClick={() => onSelect(tab)} />
      ))}
      <div aria-hidden className="my-1 h-px w-8 bg-divider" />
      <RailButton label="About" Icon={Info} active={false} onClick={onAbout} />
    </nav>
  );
}
