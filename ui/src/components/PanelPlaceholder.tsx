// What a left panel shows until its content is built: its tab's name.
export function PanelPlaceholder({ name }: { name: string }) {
  return (
    <div data-panel={name} className="p-3">
      <h2 className="text-sm font-semibold text-ink">{name}</h2>
    </div>
  );
}
