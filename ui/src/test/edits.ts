// A photo's edits for the tests: none, with the values given laid over.
import type { CropRect, OperationState } from "../lib/types";

export const testEdits = (values: Partial<OperationState> = {}): OperationState => ({
  adjustments: { brightness: 0, contrast: 0, saturation: 0 },
  rotation: 0,
  autoEnhance: false,
  ...values,
});

// The whole photo, unturned, with the values given laid over.
export const testCrop = (values: Partial<CropRect> = {}): CropRect => ({ x: 0, y: 0, width: 1, height: 1, rotate: 0, rotated: false, ...values });
