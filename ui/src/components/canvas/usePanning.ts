// Panning a scrolled container by pressing and dragging in it, while it is larger than its room:
// anywhere but on a control, or on what `skip` claims (a photo being dragged).
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";

const CONTROLS = "button, input, select, textarea";

export function usePanning(ref: RefObject<HTMLElement | null>, skip: (event: ReactMouseEvent) => boolean) {
  const [pannable, setPannable] = useState(false);
  const [panning, setPanning] = useState(false);
  const start = useRef({ x: 0, y: 0, left: 0, top: 0 });

  // Whether there is anything to pan, checked whenever the content may have changed size.
  const measure = useCallback(() => {
    const element = ref.current;
    setPannable(!!element && (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1));
  }, [ref]);

  const onMouseDown = (event: ReactMouseEvent) => {
    const element = ref.current;
    if (!element || !pannable || event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest(CONTROLS)) return;
    if (skip(event)) return;
    start.current = { x: event.clientX, y: event.clientY, left: element.scrollLeft, top: element.scrollTop };
    event.preventDefault();
    setPanning(true);
  };

  useEffect(() => {
    if (!panning) return;
    const element = ref.current;
    const body = document.body.style;
    const selectionBefore = body.userSelect;
    body.userSelect = "none";
    const move = (event: MouseEvent) => {
      if (!element) return;
      element.scrollLeft = start.current.left - (event.clientX - start.current.x);
      element.scrollTop = start.current.top - (event.clientY - start.current.y);
    };
    const stop = () => setPanning(false);
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", stop);
    return () => {
      body.userSelect = selectionBefore;
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", stop);
    };
  }, [panning, ref]);

  return { pannable, panning, measure, onMouseDown, cursor: panning ? "grabbing" : pannable ? "grab" : undefined };
}
