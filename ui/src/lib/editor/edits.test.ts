import { describe, expect, it } from "vitest";

import { withAutoEnhance } from "./edits";
import { freshOperationState, type LibraryPhoto } from "../types";

const photo = (dataUrl: string, thumbnail_path: string): LibraryPhoto =>
  ({ id: "p1", name: "a.jpg", dataUrl, thumbnail_path, operationState: freshOperationState() }) as LibraryPhoto;

describe("withAutoEnhance", () => {
  const decided = { gain: 1.2, offset: 8, saturationFactor: null, sharpen: true, denoise: false, normaliseFrom: { low: 20, high: 230 } };

  it("keeps what the enhancement decided while it is on, and drops it with Restore", () => {
    const enhanced = withAutoEnhance(photo("", "/t.jpg"), true, decided);
    expect(enhanced.operationState).toMatchObject({ autoEnhance: true, enhancement: decided });
    const restored = withAutoEnhance(enhanced, false);
    expect(restored.operationState.autoEnhance).toBe(false);
    expect("enhancement" in restored.operationState).toBe(false);
    // Enhancing again without decisions (an older caller) measures again: no stale record is kept.
    expect("enhancement" in withAutoEnhance(enhanced, true).operationState).toBe(false);
  });
});
