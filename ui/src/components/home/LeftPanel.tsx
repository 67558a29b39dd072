// The left panel's column: it scrolls with the thin panel scrollbar, which stays hidden until the
// pointer is over it, so while more of the panel lies below its bottom edge (the Mat Width choices
// under a long list of frames) the edge fades out over a downward chevron instead of cutting the
// panel off unannounced.
import { ChevronDown } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";

// Whether the element's content goes on below what it shows, followed as it scrolls and as it or
// its content (the panel, its first child) changes size.
function useMoreBelow(element: RefObject<HTMLElement | null>): boolean {
  const [more, setMore] = useState(false);
  useEffect(() => {
    const box = element.current;
    if (!box) return;
    const measure = () => setMore(box.scrollTop + box.clientHeight < box.scrollHeight - 1);
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(box);
    if (box.firstElementChild) observer?.observe(box.firstElementChild);
    box.addEventListener("scroll", measure, { passive: true });
    return () => {
      observer?.disconnect();
      box.removeEventListener("scroll", measure);
    };
  }, [element]);
  return more;
}

export function LeftPanel({ tab, children }: { tab: string; children: ReactNode }) {
  const column = useRef<HTMLElement>(null);
  const more = useMoreBelow(column);
  return (
    <aside ref={column} data-left-panel={tab} className="panel-scrollbar relative w-60 shrink-0 overflow-y-auto border-r border-divider bg-white">
      {children}
      {more && (
        <div aria-hidden data-more-below="" className="pointer-events-none sticky bottom-0 -mt-10 flex h-10 items-end justify-center bg-gradient-to-t from-white to-transparent pb-1">
          <ChevronDown className="h-4 w-4 text-secondary" />
        </div>
      )}
    </aside>
  );
}
