// The value of the latest render in a ref, for callbacks and effects that must read it without
// being made anew or run again when it changes.
import { useRef, type RefObject } from "react";

export function useLatestRef<T>(value: T): Readonly<RefObject<T>> {
  const latest = useRef(value);
  latest.current = value;
  return latest;
}
