// The red corner marks on the Print tab's paper: drawn exactly when the printed page gets them
// (the composition's own decision), at the frame's outline turned as the page turns it, in bars of
// the size they print at.
import { MARK_ARM_MM, MARK_THICKNESS_MM, markBars, pageMarkDecision, type MarkFrame } from "./print";
import type { PrintSettings } from "../types";
import { isEmptyRect } from "./layout";
import { px, toStage, type Scale, type Size, type StagePixels, type StageRect } from "./units";

export function canvasMarkBars(
  settings: PrintSettings,
  chosenFrame: MarkFrame | null | undefined,
  stage: Size<StagePixels>,
  scale: Scale,
  window: StageRect,
): StageRect[] {
  if (isEmptyRect(window)) return [];
  let decision;
  try {
    decision = pageMarkDecision(settings, chosenFrame);
  } catch {
    return []; // no paper: the canvas says so itself
  }
  if (!decision.draw) return [];
  const width = toStage(decision.frameMm.width, scale);
  const height = toStage(decision.frameMm.height, scale);
  const frame = { x: px((stage.width - width) / 2), y: px((stage.height - height) / 2), width, height };
  const arm = toStage(MARK_ARM_MM, scale);
  const thickness = toStage(MARK_THICKNESS_MM, scale);
  return markBars(frame, { armX: arm, armY: arm, thicknessX: thickness, thicknessY: thickness });
}
