// An element's size, followed 10 ms after it or the window changes size.
import { useEffect, useState, type RefObject } from "react";

const RESIZE_DELAY_MS = 10;

export function useElementSize(ref: RefObject<HTMLElement | null>, active = true): { width: number; height: number } | null {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element || !active) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const measure = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const { clientWidth: width, clientHeight: height } = element;
        setSize((now) => (now && now.width === width && now.height === height ? now : { width, height }));
      }, RESIZE_DELAY_MS);
    };
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      clearTimeout(timer);
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [ref, active]);
  return size;
}
