// A frame size of the given sides in millimetres, as the frame tables hold one.
import type { FrameSize } from "../lib/types";

export const frameOfMm = (width_mm: number, height_mm: number): FrameSize => ({
  name: "f",
  width_inches: width_mm / 25.4,
  height_inches: height_mm / 25.4,
  width_mm,
  height_mm,
  description: "",
});
